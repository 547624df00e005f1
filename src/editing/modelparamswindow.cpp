/*
 * Dialog for the model's vertical parameters. setLanguage sets its texts in either language,
 * setValues fills its fields, and OK parses the fields and emits them through two signals.
 */
#include "editing/modelparamswindow.h"

#include "common/bilingual_text.h"
#include "common/text_numbers.h"
#include "ui_modelparamswindow.h"

ModelParamsWindow::ModelParamsWindow(QWidget* parent) : QDialog(parent), ui(new Ui::ModelParamsWindow)
{
    ui->setupUi(this);
    // The calculation height stays hidden but is still filled and sent back on every OK.
    ui->calc_height_label->hide();
    ui->input_calc_height->hide();
}

ModelParamsWindow::~ModelParamsWindow()
{
    delete ui;
}

void ModelParamsWindow::setLanguage(Language language)
{
    setWindowTitle(BilingualText(Russian("Вертикальные параметры модели"),
                                 English("Vertical parameters")).in(language));
    ui->minz_label->setText(BilingualText(Russian("Z<sub>мин</sub>, м"), English("Z<sub>min</sub>, m")).in(language));
    ui->maxz_label->setText(BilingualText(Russian("Z<sub>макс</sub>, м"),
                                          English("Z<sub>max</sub>, m")).in(language));
    ui->dz_label->setText(BilingualText(Russian("dZ, м"), English("dZ, m")).in(language));
    ui->calc_height_label->setText(BilingualText(Russian("Высота расчета, м"),
                                                 English("Calculation height, m")).in(language));
    ui->OKbutton->setText(QStringLiteral("OK"));
    ui->Cancelbutton->setText(BilingualText(Russian("Отмена"), English("Cancel")).in(language));
}

void ModelParamsWindow::setValues(double minZ, double maxZ, double dz, double calc_height)
{
    // The shortest texts that read back to the same numbers: OK without
    // edits sends back the current parameters, which change nothing.
    ui->input_minz->setText(text_numbers::field_text(minZ));
    ui->input_maxz->setText(text_numbers::field_text(maxZ));
    ui->input_dz->setText(text_numbers::field_text(dz));
    // OK emits the field's number unchanged, so a height given to setValues as h comes back as -h.
    ui->input_calc_height->setText(text_numbers::field_text(-calc_height));
}

void ModelParamsWindow::on_OKbutton_clicked()
{
    const double minz = ui->input_minz->text().toDouble();
    const double maxz = ui->input_maxz->text().toDouble();
    const double dz = ui->input_dz->text().toDouble();
    const double height = ui->input_calc_height->text().toDouble();
    emit calc_height_changed(height);
    if (dz > 0) {
        // The dialog closes before params_signal is emitted. calc_height_changed has already been
        // emitted even when the step keeps the dialog open.
        close();
        emit params_signal(minz, maxz, dz);
    }
}

void ModelParamsWindow::on_Cancelbutton_clicked()
{
    close();
}
