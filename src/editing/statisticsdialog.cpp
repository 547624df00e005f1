/*
 * Fills and labels the statistics table and copies its selection. setData writes one row per
 * record, and setLanguage sets the four header texts; both refit the columns afterwards. Key
 * presses on the dialog, and on the table through the event filter, reach keyPressSlot, which
 * closes the dialog on Esc and puts selectionText on the clipboard on Ctrl+C.
 */
#include "editing/statisticsdialog.h"

#include "common/bilingual_text.h"
#include "common/text_numbers.h"
#include "ui_statisticsdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTableWidgetItem>

namespace {

// A statistic of single-precision cells with at most 6 significant digits
// (2.4, not 2.4000000953674316; 2.43524, not 2.4352431297302246): the
// minimum rounded down, the maximum up, the mean to the nearest.
QString statisticText(double v, text_numbers::Rounding rounding)
{
    // Only a value that a float holds exactly is shortened to that float's decimal; a double with
    // more precision, an infinity or a NaN goes to figure_text unchanged.
    if (std::isfinite(v) && double(float(v)) == v)
        v = text_numbers::decimal_value(float(v));
    return text_numbers::figure_text(v, rounding);
}

}  // namespace

StatisticsDialog::StatisticsDialog(QWidget* parent) : QDialog(parent), ui(new Ui::StatisticsDialog)
{
    ui->setupUi(this);
    // keyPressEvent is a signal with the signature of QWidget's key handler, so the dialog's own
    // key presses emit it and arrive here.
    connect(this, &StatisticsDialog::keyPressEvent, this, &StatisticsDialog::keyPressSlot);
    ui->tableWidget->installEventFilter(this);
}

bool StatisticsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->tableWidget && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        emit keyPressEvent(key);
        // Only Ctrl+C with no other modifier is consumed, which keeps the table's copy of its
        // current cell from running; other keys, Esc among them, still reach the table after the
        // signal.
        return key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier;
    }
    return QDialog::eventFilter(watched, event);
}

StatisticsDialog::~StatisticsDialog()
{
    delete ui;
}

void StatisticsDialog::setData(const std::vector<std::vector<double>>& stats, const std::vector<QString>& names)
{
    if (stats.empty() || stats.front().size() < 3)
        return;
    ui->tableWidget->setRowCount(static_cast<int>(stats.size()));
    for (std::size_t j = 0; j < stats.size(); ++j) {
        const int row = static_cast<int>(j);
        // A name list shorter than the records leaves the name cell empty; the table owns each
        // item set.
        ui->tableWidget->setItem(row, 0, new QTableWidgetItem(j < names.size() ? names[j] : QString()));
        for (int c = 0; c < 3; ++c) {
            static const text_numbers::Rounding rounding[3] = {
                text_numbers::Rounding::Down, text_numbers::Rounding::Up, text_numbers::Rounding::Nearest};
            // Only the first record is checked for three values, so a later, shorter record gets
            // empty cells for the values it lacks.
            const QString value = std::size_t(c) < stats[j].size()
                                      ? statisticText(stats[j][std::size_t(c)], rounding[c])
                                      : QString();
            ui->tableWidget->setItem(row, c + 1, new QTableWidgetItem(value));
        }
    }
    fitColumns();
}

// Every column as wide as its longest text or header, so that no value is
// shortened to "2...."; a table wider than the window scrolls.
void StatisticsDialog::fitColumns()
{
    ui->tableWidget->resizeColumnsToContents();
}

void StatisticsDialog::setLanguage(Language lang)
{
    setWindowTitle(BilingualText(English("Statistics"), Russian("Статистика")).in(lang));
    const char* english_headers[4] = {"Layer's name", "Min", "Max", "Mean"};
    const char* russian_headers[4] = {"Имя слоя", "Минимум", "Максимум", "Среднее"};
    for (int c = 0; c < 4; ++c) {
        QTableWidgetItem* header = ui->tableWidget->horizontalHeaderItem(c);
        if (!header) {
            header = new QTableWidgetItem;
            ui->tableWidget->setHorizontalHeaderItem(c, header);
        }
        header->setText(BilingualText(English(english_headers[c]), Russian(russian_headers[c])).in(lang));
    }
    fitColumns();
}

QString StatisticsDialog::selectionText() const
{
    QString text;
    const QTableWidget* table = ui->tableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            if (item && item->isSelected())
                text += item->text() + QLatin1Char('\t');
        }
        // Every row ends with a line end, selected or not: Min 1.5 and Max 3 selected in the
        // middle row of three give "\n1.5\t3\t\n\n".
        text += QLatin1Char('\n');
    }
    return text;
}

void StatisticsDialog::keyPressSlot(QKeyEvent* e)
{
    // The dialog's own key handling is replaced by the signal: Esc closes
    // it here, as it closes any dialog.
    if (e && e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        if (isVisible())
            reject();
        return;
    }
    if (!e || e->key() != Qt::Key_C || e->modifiers() != Qt::ControlModifier)
        return;
    QApplication::clipboard()->setText(selectionText(), QClipboard::Clipboard);
}
