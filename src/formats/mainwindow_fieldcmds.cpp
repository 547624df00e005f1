// File menu commands for the 2D data sets: open horizons and the observed
// field from Surfer grids; save the calculated field, the residual, the
// horizons and the observed field as Surfer 7 binary or Surfer 6 text grids.
#include "app/mainwindow.h"

#include "app/interaction.h"
#include "app/status_text.h"
#include "common/bilingual_text.h"
#include "common/coordinate_limit.h"
#include "common/grid_helpers.h"
#include "editing/layers.h"
#include "editing/regrid.h"
#include "formats/file_commands.h"
#include "formats/file_io.h"
#include "formats/progress_bar_scope.h"
#include "formats/surfer_grid.h"
#include "common/path_text.h"

#include <QFileInfo>
#include <QDir>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString surferOpenFilter() { return QStringLiteral("*.grd"); }

// Writes a map in the kind the selected filter names. False after a message
// naming the file: a name whose suffix is not "grd", or a failed write
// (which leaves any earlier file in place).
bool saveSurferMap(MainWindow& w, const QString& path, const field2D& map, const std::vector<double>& geometry,
                   const QString& selected_filter, const node_mask& blanks)
{
    if (!is_grd_name(path)) {
        w.show_error(BilingualText(Russian("Файл не сохранен: выберите имя с расширением grd (%1)"),
                                   English("Nothing saved: choose a name with the suffix grd (%1)")).in(w.language)
                         .arg(shown_path(path)));
        return false;
    }
    CodecStatus status;
    {
        ProgressBarScope progress(&w.progress_bar);
        status = write_surfer_grid(path, map, geometry, selected_filter, blanks, progress.callback());
    }
    if (!status)
        w.show_error(file_failure_text(path, status, w.language, true));
    return bool(status);
}

// The same for a map with its node geometry and its blank nodes.
bool saveSurferMap(MainWindow& w, const QString& path, const BlankedMap& map, const QString& selected_filter)
{
    return saveSurferMap(w, path, map.unmasked_values(), map.geometry(), selected_filter, map.blanks());
}

QString noGeometryText(Language language)
{
    return BilingualText(Russian("Неизвестны координаты узлов поля: пересчитайте поле для текущей модели"),
                         English("The field's node coordinates are unknown: calculate the field for the current model again")).in(language);
}

QString emptyGridText(Language language, const QString& path)
{
    return BilingualText(Russian("Файл \"%1\" не содержит грида"), English("File \"%1\" holds no grid")).in(language)
        .arg(shown_path(path));
}

// After a read, the status line tells the nodes read without a finite value
// and the blank nodes taken as 0, when there are any.
void showReadNotes(MainWindow& w, long long non_finite, const QStringList& blank_notes)
{
    QStringList notes;
    if (non_finite > 0)
        notes << non_finite_read_text(non_finite, w.language);
    for (const QString& note : blank_notes)
        if (!note.isEmpty())
            notes << note;
    if (!notes.isEmpty() && w.progress_label)
        w.progress_label->setText(status_sentences(notes));
}

}  // namespace

void MainWindow::on_open_horizon_triggered()
{
    if (refuseWhileRunning())
        return;
    const QStringList names = interaction()->openFileNames(this, QStringLiteral("Open file"), QString(),
                                                           surferOpenFilter());
    if (names.isEmpty())
        return;
    long long non_finite = 0;
    QStringList blank_notes;
    for (const QString& name : names) {
        field2D grid;
        std::vector<double> params;
        long long blanks = 0;
        node_mask mask;
        const CodecStatus status = read_surfer_grid(name, grid, params, CodecProgress(), &blanks, &mask);
        if (!status) {
            show_error(file_failure_text(name, status, language, false));
            continue;
        }
        non_finite += non_finite_cells(grid).count;
        if (grid.empty() || grid.front().empty() || params.size() < 6) {
            show_error(emptyGridText(language, name));
            continue;
        }
        // Depths are coordinates of the 3D view and of the project file.
        if (double far = 0; !std::all_of(grid.begin(), grid.end(), [&far](const std::vector<double>& row) {
                return coordinates_fit(row, far);
            })) {
            show_error(file_failure_text(name, codec_io::coordinate_in_file(name, far), language, false));
            continue;
        }
        // Elevations at or below zero become positive depths.
        if (grid_max(grid) <= 0) {
            for (auto& row : grid)
                for (double& v : row)
                    v = -v;
            if (params.size() >= 8) {
                const double low = -params[7];
                params[7] = -params[6];
                params[6] = low;
            }
        }
        if (!den_grid.empty()) {
            std::vector<double> lattice = regrid::cube_lattice(den_grid, x_calc, y_calc);
            if (!lattice.empty()) {
                regridBlankMask(mask, params, lattice);
                regrid2Dgrid(grid, params, lattice);
                params = lattice;
                blanks = blank_count(mask);
                layers::hold_blanks_at_zero(grid, mask);
            }
        }
        const std::size_t before = horizons.size();
        // Ordered by mean depth; another geometry is refused there.
        addHorizon(BlankedMap(std::move(grid), std::move(params), std::move(mask)), QFileInfo(name).fileName());
        if (horizons.size() != before && blanks > 0)
            blank_notes << blank_read_text(name, blanks, language);
    }

    if (!horizons.empty() && minZ == 0 && maxZ == 0) {
        // The depths of the data nodes: a blank node's 0 is no depth.
        double lowest = std::numeric_limits<double>::infinity();
        double highest = -lowest;
        for (std::size_t h = 0; h < horizons.size(); ++h) {
            const DataRange r = data_range(horizons.unmasked(h), horizons.blanks(h));
            if (std::isfinite(r.min) && std::isfinite(r.max)) {
                lowest = std::min(lowest, r.min);
                highest = std::max(highest, r.max);
            }
        }
        if (std::isfinite(lowest) && std::isfinite(highest)) {
            minZ = lowest;
            maxZ = highest;
            dz = (maxZ - minZ) / 50;
        }
    }
    if (!horizons.empty())
        on_view_horizons_triggered();
    showReadNotes(*this, non_finite, blank_notes);
    notePlacement(placement::Placed::Horizons);
}

void MainWindow::on_open_observed_field_triggered()
{
    if (refuseWhileRunning())
        return;
    const QString path = interaction()->openFileName(this, QStringLiteral("Open file"), QString(), surferOpenFilter());
    if (path.isEmpty())
        return;
    setCursor(Qt::WaitCursor);
    field2D grid;
    std::vector<double> params;
    long long blanks = 0;
    node_mask mask;
    const CodecStatus status = read_surfer_grid(path, grid, params, CodecProgress(), &blanks, &mask);
    setCursor(Qt::ArrowCursor);
    if (!status) {
        show_error(file_failure_text(path, status, language, false));
        return;
    }
    if (grid.empty() || grid.front().empty() || params.size() < 6) {
        show_error(emptyGridText(language, path));
        return;
    }
    const long long non_finite = non_finite_cells(grid).count;
    observed_field = BlankedMap(std::move(grid), std::move(params), std::move(mask));
    // What the user agreed to combine was the field this one replaces.
    placement_agreements.forget(placement::Placed::ObservedField);
    // The weight fitted against the field replaced goes by its key.
    dropStaleOperators();
    plotObserved();
    // The calculated map is shown with the observed field's mean.
    if (!Vz_calculated.empty())
        plotCalculated();
    showReadNotes(*this, non_finite, {blank_field_read_text(path, blanks, language)});
    // Told at once, not only at the next run that compares them.
    notePlacement(placement::Placed::ObservedField);
}

void MainWindow::on_save_calc_field_triggered()
{
    if (Vz_calculated.empty() || Vz_calculated.front().empty())
        return;
    QString filter;
    const QString path =
        interaction()->saveFileName(this, QStringLiteral("Save Vz calc"), QString(), surfer_save_filter(), &filter);
    if (path.isEmpty())
        return;
    // Saved as the calculated map shows it: with the observed field's mean.
    field2D field = Vz_calculated;
    if (!observed_field.empty())
        grid_add_scalar(field, data_mean(observed_field)
                                   - data_mean(field, observed_field.blanks()));
    const std::vector<double> geometry =
        map_geometry(field.size(), field.front().size(), x_calc, y_calc, {calculated_params});
    if (geometry.empty()) {
        show_error(noGeometryText(language));
        return;
    }
    if (saveSurferMap(*this, path, field, geometry, filter, kNoBlankNodes))
        show_ok();
}

void MainWindow::on_save_deltaVz_triggered()
{
    const bool match = !Vz_calculated.empty() && !observed_field.empty() &&
                       Vz_calculated.size() == observed_field.rows() &&
                       Vz_calculated.front().size() == observed_field.columns();
    if (!match) {
        show_error(BilingualText(Russian("Размеры полей не совпадают"),
                                 English("Fields sizes does not match")).in(language));
        return;
    }
    if (!confirmPlacement(placement::Placed::ObservedField))
        return;
    // The residual of the data nodes, their mean removed; the observed
    // field's blank nodes are written as blanks.
    field2D residual = observed_field.unmasked_values();
    grid_subtract(residual, Vz_calculated);
    grid_add_scalar(residual, -data_mean(residual, observed_field.blanks()));

    QString filter;
    const QString path =
        interaction()->saveFileName(this, QStringLiteral("Save dVz"), QString(), surfer_save_filter(), &filter);
    if (path.isEmpty())
        return;
    const std::vector<double> geometry = map_geometry(residual.size(), residual.front().size(), x_calc, y_calc,
                                                      {calculated_params, observed_field.geometry()});
    if (geometry.empty()) {
        show_error(noGeometryText(language));
        return;
    }
    if (saveSurferMap(*this, path, residual, geometry, filter, observed_field.blanks()))
        show_ok();
}

void MainWindow::on_save_horizons_triggered()
{
    if (horizons.empty())
        return;
    QString filter;
    const QString path =
        interaction()->saveFileName(this, QStringLiteral("Save"), QString(), surfer_save_filter(), &filter);
    if (path.isEmpty())
        return;
    if (!is_grd_name(path)) {
        saveSurferMap(*this, path, {}, {}, filter, kNoBlankNodes);  // reports the suffix
        return;
    }
    // Horizon 0, the constant top of the model, is never saved.
    for (std::size_t i = 1; i < horizons.size(); ++i) {
        const QString name = i < layers_names.size() ? layers_names[i] : QString();
        const QString file = horizon_file_name(path, static_cast<int>(i), name);
        if (!saveSurferMap(*this, file, horizons.map(i), filter))
            return;
    }
    show_ok();
}

void MainWindow::on_save_obs_field_triggered()
{
    if (observed_field.empty())
        return;
    QString filter;
    const QString path =
        interaction()->saveFileName(this, QStringLiteral("Save Vz obs"), QString(), surfer_save_filter(), &filter);
    if (path.isEmpty())
        return;
    if (saveSurferMap(*this, path, observed_field, filter))
        show_ok();
}
