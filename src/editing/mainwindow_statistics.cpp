// Layer statistics of the density grid and the mean-density tables by depth
// and by depth and layer (codec in editing/mean_density_tables.h).
#include "app/mainwindow.h"
#include "app/status_text.h"

#include "app/interaction.h"
#include "app/mainwindowform.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "common/path_text.h"
#include "editing/mean_density_tables.h"
#include "editing/statisticsdialog.h"
#include "formats/file_commands.h"
#include "formats/file_io.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTextStream>

namespace {

QString openCaption() { return QStringLiteral("Open file"); }

QString emptyGridText(Language language)
{
    return BilingualText(Russian("3D грид плотности пуст"), English("Density grid is empty")).in(language);
}

}  // namespace

void MainWindow::on_density_stats_triggered()
{
    if (den_grid.empty())
        return;
    // Layer statistics read every horizon at the density grid's rows and
    // columns: horizons on another lattice (after regridding only them) have
    // no layer cells to count, so say so instead of showing zeros.
    if (!horizons.empty() && !horizons_match_grid(horizons, den_grid)) {
        show_error(BilingualText(Russian("Ошибка статистики: горизонты не лежат на узлах 3D грида плотности. "
                                         "Проверьте параметры разбиения горизонтов и куба плотности"),
                                 English("Statistics error: the horizons are not on the nodes of the 3D density grid. "
                                         "Check parameters of horizons and 3D density grid")).in(language));
        return;
    }
    if (!confirmHorizonDepths())
        return;
    std::vector<std::vector<double>> rows;
    const int layers_count = static_cast<int>(horizons.size());
    {
        // The count is the progress of this command only: what the line said
        // before comes back once the layers are counted.
        StatusTextKeeper keep(progress_label);
        for (int n = 0; n < layers_count; ++n) {
            if (progress_label)
                progress_label->setText(QStringLiteral("stats %1/%2").arg(n + 1).arg(layers_count));
            rows.push_back(calcLayerStats(n));
        }
    }
    std::vector<QString> names;
    for (int n = 0; n < layers_count; ++n)
        names.push_back(layers_names.size() < horizons.size() ? QStringLiteral(" ")
                                                             : layers_names[static_cast<std::size_t>(n)]);
    names.push_back(BilingualText(Russian("Все"), English("Total")).in(language));

    // The whole grid: extrema and the mean of levels x rows x columns.
    double sum = 0;
    const std::size_t ny = den_grid.front().size();
    const std::size_t nx = ny ? den_grid.front().front().size() : 0;
    for (const vector2D& level : den_grid)
        for (std::size_t i = 0; i < ny && i < level.size(); ++i)
            for (std::size_t j = 0; j < nx && j < level[i].size(); ++j)
                sum += level[i][j];
    const double cells = double(den_grid.size()) * double(ny) * double(nx);
    const double mean = cells > 0 ? double(static_cast<float>(sum / cells)) : 0.0;
    if (nx > 0)
        rows.push_back({grid_min(den_grid), grid_max(den_grid), mean});
    else
        rows.push_back({0, 0, 0});

    StatisticsDialog dialog;
    dialog.setData(rows, names);
    dialog.setLanguage(language);
    interaction()->runDialog(&dialog);
}

// Builds the table in memory and saves it as a whole through a temporary
// file, so that a failed write leaves any earlier file in place.
template <typename Writer>
static void exportTable(MainWindow& w, Writer write)
{
    if (w.den_grid.empty()) {
        w.show_error(emptyGridText(w.language));
        return;
    }
    const QString path =
        interaction()->saveFileName(&w, QStringLiteral("Save file"), QString(), QStringLiteral("*.txt"));
    if (path.isEmpty())
        return;
    QByteArray bytes;
    mean_density::TableStatus status;
    {
        QTextStream out(&bytes, QIODevice::WriteOnly);
        status = write(out);
        out.flush();
    }
    if (status == mean_density::TableStatus::NoLayers || status == mean_density::TableStatus::LayersMismatch) {
        w.show_error(BilingualText(Russian("Ошибка при экспорте. Проверьте параметры разбиения горизонтов и куба плотности"),
                                   English("Export error. Check parameters of horizons and 3D density grid")).in(w.language));
        return;
    }
    if (status == mean_density::TableStatus::EmptyGrid) {
        w.show_error(emptyGridText(w.language));
        return;
    }
    const CodecStatus saved = status == mean_density::TableStatus::Ok
                                  ? save_whole_file(path, bytes)
                                  : CodecStatus::failure(CodecError::WriteFailed, English(QStringLiteral("Can't write the table")),
                                                         Russian(QStringLiteral("Не удалось записать таблицу")));
    if (!saved) {
        w.show_error(file_failure_text(path, saved, w.language, true));
        return;
    }
    w.show_message(BilingualText(Russian("Средняя плотность экспортирована"),
                                 English("Export finished")).in(w.language));
}

void MainWindow::on_export_total_mean_dens_triggered()
{
    exportTable(*this, [this](QTextStream& out) { return mean_density::write_depth_table(out, den_grid, z_calc); });
}

void MainWindow::on_export_layers_mean_dens_triggered()
{
    if (!den_grid.empty() && horizons.empty()) {
        show_error(BilingualText(Russian("Ошибка при экспорте. Проверьте параметры разбиения горизонтов и куба плотности"),
                                 English("Export error. Check parameters of horizons and 3D density grid")).in(language));
        return;
    }
    if (!confirmHorizonDepths())
        return;
    exportTable(*this, [this](QTextStream& out) {
        return mean_density::write_layer_table(out, den_grid, z_calc, horizons);
    });
}

// Why a table line was refused.
static QString lineFaultText(const mean_density::TableResult& r, Language language)
{
    switch (r.fault) {
    case mean_density::LineFault::NotANumber:
        return BilingualText(Russian("Поле %1 («%2») не является числом."),
                             English("Field %1 (\"%2\") is not a number.")).in(language)
            .arg(r.found)
            .arg(r.field.left(40));
    case mean_density::LineFault::NotTwoFields:
        return BilingualText(Russian("В строке должно быть два поля, глубина и плотность; в ней полей: %1."),
                             English("A line holds two fields, the depth and the density; this one holds %1.")).in(language)
            .arg(r.found);
    case mean_density::LineFault::NotPairs:
        return BilingualText(Russian("В строке должны быть пары из глубины и плотности; в ней нечётное число полей: %1."),
                             English("A line holds pairs of a depth and a density; this one holds an odd number of fields, %1.")).in(language)
            .arg(r.found);
    case mean_density::LineFault::MorePairsThanLayers:
        return BilingualText(Russian("В строке пар глубины и плотности: %1, а слоёв в модели: %2."),
                             English("The line holds %1 pairs of a depth and a density; the model has %2 layers.")).in(language)
            .arg(r.found)
            .arg(r.expected);
    case mean_density::LineFault::Ambiguous:
        return BilingualText(Russian("Числа строки нельзя разделить однозначно: разделитель разрядов или несколько десятичных запятых в одном поле. "
                                     "Запишите числа без разделителя разрядов."),
                             English("The numbers of the line cannot be told apart: a thousands separator, or two decimal commas in one field. "
                                     "Write the numbers without thousands separators.")).in(language);
    case mean_density::LineFault::None:
        break;
    }
    return QString();
}

// No mean-density table comes near this size: a level and a density per
// layer for each of the grid's levels.
constexpr qint64 kLargestTable = qint64(64) << 20;

// Reads a table into the density grid; nothing changes unless the whole
// table reads, and then Undo takes the import back.
template <typename Reader>
static void importTable(MainWindow& w, const QString& filter, Reader read)
{
    if (w.refuseWhileRunning())
        return;
    if (w.den_grid.empty()) {
        w.show_error(emptyGridText(w.language));
        return;
    }
    const QString path = interaction()->openFileName(&w, openCaption(), QString(), filter);
    if (path.isEmpty())
        return;
    // Through the checked open: a pipe, a device or a folder is refused
    // before it is opened, and a file without line breaks after its first
    // megabyte. CR, LF and CR LF end lines alike, and a table from a
    // Russian Windows spreadsheet comes in CP1251.
    QString text;
    if (const CodecStatus status = codec_io::read_text_file(path, text, kLargestTable); !status) {
        w.show_error(status.message(w.language));
        return;
    }
    QTextStream in(&text, QIODevice::ReadOnly);
    mean_density::TableResult r;
    w.editDensityGrid([&](vector3D& grid) {
        r = read(in, grid);
        return r.status == mean_density::TableStatus::Ok;
    });
    switch (r.status) {
    case mean_density::TableStatus::Ok:
        return;
    case mean_density::TableStatus::BadLine:
        w.show_error(BilingualText(Russian("Строка %1 таблицы не читается:\n%2\n%3\nПлотностной грид не изменён."),
                                   English("Line %1 of the table cannot be read:\n%2\n%3\nThe density grid is unchanged.")).in(w.language)
                         .arg(r.line)
                         .arg(r.text.left(200), lineFaultText(r, w.language)));
        return;
    case mean_density::TableStatus::NoLayers:
    case mean_density::TableStatus::LayersMismatch:
        w.show_error(BilingualText(Russian("Ошибка при импорте. Проверьте параметры разбиения горизонтов и куба плотности"),
                                   English("Import error. Check parameters of horizons and 3D density grid")).in(w.language));
        return;
    case mean_density::TableStatus::EmptyGrid:
        w.show_error(emptyGridText(w.language));
        return;
    case mean_density::TableStatus::ReadFailed:
        w.show_error(BilingualText(Russian("Не удалось прочитать файл "),
                                   English("Can't read the file ")).in(w.language) +
                     shown_path(path));
        return;
    case mean_density::TableStatus::OutOfMemory:
        w.show_error(out_of_memory_reading(path).message(w.language));
        return;
    }
}

void MainWindow::on_import_total_mean_dens_triggered()
{
    importTable(*this, QStringLiteral("*.txt"),
                [this](QTextStream& in, vector3D& grid) { return mean_density::read_depth_table(in, grid, z_calc); });
}

void MainWindow::on_import_layers_mean_dens_triggered()
{
    if (!confirmHorizonDepths())
        return;
    importTable(*this, QStringLiteral("Text file (*.txt)"), [this](QTextStream& in, vector3D& grid) {
        return mean_density::read_layer_table(in, grid, z_calc, horizons);
    });
}
