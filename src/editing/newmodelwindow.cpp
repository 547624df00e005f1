/*
 * Dialog that collects the x, y and z extents and steps and the density range for a new grid. It
 * sends them as one vector of eleven numbers through params_selected, or reports a step error. Its
 * texts switch between two languages through setLanguage, including a rich-text density label.
 */
#include "editing/newmodelwindow.h"

#include "app/interaction.h"
#include "common/bilingual_text.h"
#include "ui_newmodelwindow.h"

namespace {

QString sigmaLabel(Language language)
{
    // Rich text for the density unit label, with the 3 set as a superscript.
    return BilingualText(
               Russian("<html><head/><body><p align='center'><span style=' font-family:'Calibri','sans-serif'; "
                       "font-size:9pt;'>σ. г/см</span><span style=' font-family:'Calibri','sans-serif'; font-size:9pt; "
                       "vertical-align:super;'>3</span></p></body></html>"),
               English("<html><head/><body><p align='center'><span style=' font-family:'Calibri','sans-serif'; "
                       "font-size:9pt;'>σ. g/cm</span><span style=' font-family:'Calibri','sans-serif'; font-size:9pt; "
                       "vertical-align:super;'>3</span></p></body></html>"))
        .in(language);
}

}  // namespace

NewModelWindow::NewModelWindow(QWidget* parent) : QDialog(parent), ui(new Ui::NewModelWindow)
{
    ui->setupUi(this);
}

NewModelWindow::~NewModelWindow()
{
    delete ui;
}

void NewModelWindow::setLanguage(Language language)
{
    setWindowTitle(BilingualText(Russian("Параметры модели"), English("Model parameters")).in(language));
    ui->min_label->setText(BilingualText(Russian("Минимум"), English("Min")).in(language));
    ui->max_label->setText(BilingualText(Russian("Максимум"), English("Max")).in(language));
    ui->step_label->setText(BilingualText(Russian("Шаг"), English("Step")).in(language));
    ui->x_label->setText(BilingualText(Russian("X, м"), English("X, m")).in(language));
    ui->y_label->setText(BilingualText(Russian("Y, м"), English("Y, m")).in(language));
    ui->z_label->setText(BilingualText(Russian("Z, м"), English("Z, m")).in(language));
    ui->sigma_label->setText(sigmaLabel(language));
    ui->Cancelbutton->setText(BilingualText(Russian("Отмена"), English("Cancel")).in(language));
}

void NewModelWindow::on_OKButton_clicked()
{
    // The order matches the index layout params_selected documents. Text that does not parse
    // becomes 0, which fails a step check but passes silently for a minimum, maximum or density.
    const std::vector<double> params{
        ui->minX->text().toDouble(),     ui->maxX->text().toDouble(),     ui->stepX->text().toDouble(),
        ui->minY->text().toDouble(),     ui->maxY->text().toDouble(),     ui->stepY->text().toDouble(),
        ui->minZ->text().toDouble(),     ui->maxZ->text().toDouble(),     ui->stepZ->text().toDouble(),
        ui->minSigma->text().toDouble(), ui->maxSigma->text().toDouble()};
    // The dialog closes on every OK, so a step error is shown after it is gone.
    close();
    // Only the three steps, at indices 2, 5 and 8, are checked.
    if (params[2] > 0 && params[5] > 0 && params[8] > 0)
        emit params_selected(params);
    else
        interaction()->error(QStringLiteral("Step must be positive"));
}

void NewModelWindow::on_Cancelbutton_clicked()
{
    close();
}
