/*
 * Dialog for typing the six window limits. setValues fills the six fields from a record through
 * scale::texts_from_limits. On OK, scale::limits_from_texts reads the fields back in the same
 * order, the dialog is accepted, and then sizeSelected carries the values.
 */
#include "views/windowlimitsdialog.h"

#include "common/bilingual_text.h"
#include "ui_windowlimitsdialog.h"
#include "views/scale_rules.h"

WindowLimitsDialog::WindowLimitsDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::WindowLimitsDialog)
{
    // Creates the fields that setLanguage, setValues and the OK slot reach through ui, so it runs
    // before them.
    ui->setupUi(this);
}

WindowLimitsDialog::~WindowLimitsDialog()
{
    delete ui;
}

void WindowLimitsDialog::setLanguage(Language language)
{
    setWindowTitle(BilingualText(English("Window limits"), Russian("Размеры окна")).in(language));
    ui->xLabel->setText(BilingualText(English("X, m"), Russian("X, м")).in(language));
    ui->yLabel->setText(BilingualText(English("Y, m"), Russian("Y, м")).in(language));
    ui->zLabel->setText(BilingualText(English("Z, m"), Russian("Z, м")).in(language));
    ui->CancelButton->setText(BilingualText(English("Cancel"), Russian("Отмена")).in(language));
}

void WindowLimitsDialog::setValues(std::vector<double> v)
{
    // A shorter record returns at once, so the fields keep whatever they held.
    if (v.size() < 6)
        return;
    const QStringList texts = scale::texts_from_limits(v);
    // Same order as the record and as texts: x, y, z, each min before max.
    QLineEdit* fields[6] = {ui->inputXmin, ui->inputXmax, ui->inputYmin,
                            ui->inputYmax, ui->inputZmin, ui->inputZmax};
    for (int i = 0; i < 6; ++i)
        fields[i]->setText(texts[i]);
}

void WindowLimitsDialog::on_OkButton_clicked()
{
    std::vector<double> sz = scale::limits_from_texts({ui->inputXmin->text(), ui->inputXmax->text(),
                                                       ui->inputYmin->text(), ui->inputYmax->text(),
                                                       ui->inputZmin->text(), ui->inputZmax->text()});
    // accept() comes before the emit, so receivers of sizeSelected get the limits with the dialog
    // already hidden.
    accept();
    emit sizeSelected(sz);
}

void WindowLimitsDialog::on_CancelButton_clicked()
{
    reject();
}
