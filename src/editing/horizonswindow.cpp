/*
 * setLayers builds the rows and their cell buttons, setNames overwrites the first column, and
 * densities, fixedFlags and names read the table back as it stands. Every sending action (OK, the
 * hidden recalculation button, Delete and the cell buttons) first asks the check given to
 * setSendCheck and does nothing when it refuses. The language must be set before setLayers,
 * because the button texts are taken from it then. fitColumns widens the table and the window
 * after each change of contents.
 */
#include "editing/horizonswindow.h"

#include "app/interaction.h"
#include "common/bilingual_text.h"
#include "editing/layers.h"
#include "ui_horizonswindow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidgetItem>

#include <algorithm>

HorizonsWindow::HorizonsWindow(QWidget* parent) : QDialog(parent), ui(new Ui::HorizonsWindow)
{
    ui->setupUi(this);
    // The signal keyPressEvent has the signature of QWidget's virtual key handler, so key presses
    // emit it instead of reaching the default handling; this connection routes them to
    // keyPressSlot.
    connect(this, &HorizonsWindow::keyPressEvent, this, &HorizonsWindow::keyPressSlot);
    ui->recalc_grid->hide();
}

HorizonsWindow::~HorizonsWindow()
{
    delete ui;
}

void HorizonsWindow::setLanguage(Language lang)
{
    language = lang;
    static const BilingualText titles[ColumnCount] = {
        BilingualText(Russian("Имя слоя"), English("Layer's name")),
        BilingualText(Russian("Плотность"), English("Density")),
        BilingualText(Russian("Фиксировать"), English("Fix density")),
        BilingualText(Russian("Заполнить плотностью"), English("Fill density")),
        BilingualText(Russian("Импорт плотности"), English("Import density")),
        BilingualText(Russian("Экспорт плотности\n(кровля)"), English("Export density\n(top)")),
        BilingualText(Russian("Экспорт плотности\n(центр)"), English("Export density\n(center)")),
        BilingualText(Russian("Экспорт плотности\n(верт. среднее)"), English("Export density\n(vertical mean)"))};
    // The loop is also bounded by the form's own column count, so a table with fewer columns gets
    // no header past its end.
    for (int c = 0; c < ColumnCount && c < ui->denTable->columnCount(); ++c) {
        QTableWidgetItem* header = ui->denTable->horizontalHeaderItem(c);
        if (!header) {
            header = new QTableWidgetItem;
            ui->denTable->setHorizontalHeaderItem(c, header);
        }
        header->setText(titles[c].in(language));
    }
    ui->Cancelbutton->setText(BilingualText(Russian("Отмена"), English("Cancel")).in(language));
    setWindowTitle(BilingualText(Russian("Слои"), English("Layers")).in(language));
    ui->denTable->resizeColumnsToContents();
    fitColumns();
}

int HorizonsWindow::columnsWidth() const
{
    const QTableWidget* t = ui->denTable;
    int width = t->verticalHeader()->isHidden() ? 0 : t->verticalHeader()->sizeHint().width();
    for (int c = 0; c < t->columnCount(); ++c)
        width += t->columnWidth(c);
    // The scroll bar's width is counted even while the bar is hidden, so the last column is not
    // covered when it appears.
    return width + 2 * t->frameWidth() + t->verticalScrollBar()->sizeHint().width();
}

void HorizonsWindow::fitColumns()
{
    // The table at least as wide as every column with the vertical scroll
    // bar beside the last, within the screen (a narrower screen scrolls it),
    // and the window at least as wide as the table needs.
    int room = 1366;
    // Without any screen the room stays 1366. Example: a 1920-pixel screen and margins of 9 on
    // each side leave 1366 - 16 - 18 = 1332.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        room = std::min(room, screen->availableGeometry().width());
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    room -= 16 + m.left() + m.right();
    // A table wider than the room gets the room as its minimum and scrolls.
    ui->denTable->setMinimumWidth(std::max(0, std::min(columnsWidth(), room)));
    const int least = minimumSizeHint().width();
    // The window only grows here; a wider window keeps its width.
    if (width() < least)
        resize(least, height());
}

void HorizonsWindow::setLayers(const std::vector<double>& densities, const std::vector<bool>& fixed)
{
    const int rows = static_cast<int>(densities.size());
    // Rows are created first, because setItem and setCellButton drop anything outside the table.
    setRowCount(rows);
    const QString fill = BilingualText(Russian("Заполнить"), English("Fill")).in(language);
    const QString load = BilingualText(Russian("Загрузить"), English("Import")).in(language);
    const QString save = BilingualText(Russian("Сохранить"), English("Export")).in(language);
    for (int i = 0; i < rows; ++i) {
        // Names start as the 1-based layer number until setNames replaces them.
        setItem(i, NameColumn, new QTableWidgetItem(QString::number(i + 1)));
        setItem(i, DensityColumn, new QTableWidgetItem(QString::number(densities[i], 'g', 6)));
        auto* flag = new QTableWidgetItem;
        flag->setCheckState(i < static_cast<int>(fixed.size()) && fixed[i] ? Qt::Checked : Qt::Unchecked);
        setItem(i, FixedColumn, flag);
        // setCellWidget replaces and deletes any earlier widget of the cell, so a repeated
        // setLayers rebuilds every button.
        setCellButton(i, FillColumn, fill);
        setCellButton(i, ImportColumn, load);
        setCellButton(i, ExportTopColumn, save);
        setCellButton(i, ExportCentralColumn, save);
        setCellButton(i, ExportMeanColumn, save);
    }
    // Every density and name shown whole, not only the titles.
    ui->denTable->resizeColumnsToContents();
    fitColumns();
}

void HorizonsWindow::setNames(std::vector<QString> names)
{
    // A longer list is refused whole; a shorter one leaves the later rows as they were.
    if (static_cast<int>(names.size()) > rowCount())
        return;
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        if (QTableWidgetItem* cell = item(i, NameColumn))
            cell->setText(names[i]);
        else
            setItem(i, NameColumn, new QTableWidgetItem(names[i]));
    }
    ui->denTable->resizeColumnToContents(NameColumn);
    fitColumns();
}

void HorizonsWindow::setCellButton(int row, int column, QString text)
{
    if (row < 0 || column < 0 || row >= ui->denTable->rowCount() || column >= ui->denTable->columnCount())
        return;
    // The button sits in a plain widget with a zero-margin layout, so it is centred;
    // onButtonClicked finds the cell again through this parent.
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    auto* button = new QPushButton(text, cell);
    // Without autoDefault, a focused cell button does not become the dialog's default, so Return
    // does not press it.
    button->setAutoDefault(false);
    layout->addWidget(button);
    layout->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(button, &QPushButton::clicked, this, &HorizonsWindow::onButtonClicked);
    ui->denTable->setCellWidget(row, column, cell);
}

void HorizonsWindow::setRowCount(int rows)
{
    ui->denTable->setRowCount(rows < 0 ? 0 : rows);
}

int HorizonsWindow::rowCount() const
{
    return ui->denTable->rowCount();
}

void HorizonsWindow::setItem(int row, int column, QTableWidgetItem* cell)
{
    if (row < 0 || column < 0 || row >= ui->denTable->rowCount() || column >= ui->denTable->columnCount()) {
        // The item is deleted when refused, so the caller gives up ownership either way.
        delete cell;
        return;
    }
    ui->denTable->setItem(row, column, cell);
}

QTableWidgetItem* HorizonsWindow::item(int row, int column) const
{
    return ui->denTable->item(row, column);
}

void HorizonsWindow::setSendCheck(std::function<bool(int)> check)
{
    send_check = std::move(check);
}

bool HorizonsWindow::maySend() const
{
    return !send_check || send_check(rowCount());
}

double HorizonsWindow::densityAt(int row) const
{
    const QTableWidgetItem* cell = item(row, DensityColumn);
    if (!cell || cell->text().isEmpty())
        return 0.0;
    return cell->text().toDouble();
}

std::vector<double> HorizonsWindow::densities() const
{
    std::vector<double> out;
    for (int i = 0; i < rowCount(); ++i)
        out.push_back(densityAt(i));
    return out;
}

std::vector<bool> HorizonsWindow::fixedFlags() const
{
    std::vector<bool> out;
    for (int i = 0; i < rowCount(); ++i) {
        const QTableWidgetItem* cell = item(i, FixedColumn);
        out.push_back(cell && cell->checkState() != Qt::Unchecked);
    }
    return out;
}

std::vector<QString> HorizonsWindow::names() const
{
    std::vector<QString> out;
    for (int i = 0; i < rowCount(); ++i) {
        const QTableWidgetItem* cell = item(i, NameColumn);
        // A row without an item gives an empty name.
        out.push_back(cell ? layers::storable_name(cell->text()) : QString());
    }
    return out;
}

void HorizonsWindow::on_OKbutton_clicked()
{
    // The table is read before the check and sent only when the check passes; a refusal keeps the
    // window open. On success the window closes first, then emits the densities without
    // recalculation, the flags and the names, in that order.
    const std::vector<double> dens = densities();
    const std::vector<bool> flags = fixedFlags();
    const std::vector<QString> layer_names = names();
    if (!maySend())
        return;
    close();
    emit dens_edited_norecalc(dens);
    emit set_fixed(flags);
    emit names_edited(layer_names);
}

void HorizonsWindow::on_Cancelbutton_clicked()
{
    close();
}

void HorizonsWindow::on_recalc_grid_clicked()
{
    // Unlike OK, this keeps the window open, emits the recalculating density signal and sends no
    // names.
    const std::vector<double> dens = densities();
    const std::vector<bool> flags = fixedFlags();
    if (!maySend())
        return;
    emit dens_edited(dens);
    emit set_fixed(flags);
}

void HorizonsWindow::on_denTable_cellClicked(int, int) {}

void HorizonsWindow::keyPressSlot(QKeyEvent* e)
{
    // The window's own key handling is replaced by the signal: Esc closes
    // it here, as it closes any dialog.
    if (e && e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        if (isVisible())
            close();
        return;
    }
    if (!e || e->key() != Qt::Key_Delete)
        return;
    const int row = ui->denTable->currentRow();
    // Row 0 can never be deleted, and -1 (no current row) is ignored; every key other than Esc and
    // Delete is dropped, since the default handling is replaced.
    if (row <= 0 || row >= rowCount())
        return;
    if (!maySend())
        return;
    const QMessageBox::StandardButton answer = interaction()->question(
        QStringLiteral("Tolmera3D"),
        BilingualText(Russian("Вы уверен, что хотите удалить слой?"),
                      English("Are you sure you want to delete layer")).in(language),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this);
    if (answer != QMessageBox::Yes)
        return;
    // The row leaves the table before the signal, which carries its 0-based index; later send
    // checks see one row fewer.
    ui->denTable->removeRow(row);
    emit delete_horizon(row);
}

void HorizonsWindow::onButtonClicked()
{
    QObject* button = sender();
    auto* cell = button ? qobject_cast<QWidget*>(button->parent()) : nullptr;
    if (!cell)
        return;
    int row = -1, column = -1;
    // The scan looks for the cell that holds the button's parent widget; the break leaves the
    // column loop, and the row < 0 test stops the row loop.
    for (int r = 0; r < rowCount() && row < 0; ++r)
        for (int c = 0; c < ui->denTable->columnCount(); ++c)
            if (ui->denTable->cellWidget(r, c) == cell) {
                row = r;
                column = c;
                break;
            }
    if (row < 0)
        return;
    switch (column) {
    case FillColumn: {
        // Fill sends the density typed in its row at the time of the click, not the one given to
        // setLayers.
        const double value = densityAt(row);
        if (maySend())
            emit set_constant_density(row, value);
        break;
    }
    case ImportColumn:
        if (maySend())
            emit load_horizon_density(row);
        break;
    case ExportTopColumn:
        if (maySend())
            emit export_horizon_density(row);
        break;
    case ExportCentralColumn:
        if (maySend())
            emit export_horizon_density_central(row);
        break;
    case ExportMeanColumn:
        if (maySend())
            emit export_horizon_density_vert_mean(row);
        break;
    default:
        break;
    }
}
