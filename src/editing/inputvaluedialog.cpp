/*
 * Wraps the designer form of a one-number dialog. Callers set its value, caption and language
 * before showing it. OK parses the field, closes the dialog with accept() and then emits
 * valueSelected, while Cancel only rejects.
 */
#include "editing/inputvaluedialog.h"

#include "common/bilingual_text.h"
#include "common/text_numbers.h"
#include "ui_inputvaluedialog.h"

InputValueDialog::InputValueDialog(QWidget* parent) : QDialog(parent), ui(new Ui::InputValueDialog)
{
    ui->setupUi(this);
}

InputValueDialog::~InputValueDialog()
{
    delete ui;
}

void InputValueDialog::setValue(double v)
{
    ui->inputValue->setText(text_numbers::field_text(v));
}

void InputValueDialog::setCaption(QString caption)
{
    ui->label->setText(caption);
}

void InputValueDialog::setLanguage(Language language)
{
    setWindowTitle(BilingualText(Russian("Введите значение"), English("Input value")).in(language));
    ui->OkButton->setText("Ok");
    ui->CancelButton->setText(BilingualText(Russian("Отмена"), English("Cancel")).in(language));
}

void InputValueDialog::on_OkButton_clicked()
{
    const double value = ui->inputValue->text().toDouble();
    accept();
    // The signal comes after accept(), so a connected slot runs with the dialog's result already
    // set to Accepted.
    emit valueSelected(value);
}

void InputValueDialog::on_CancelButton_clicked()
{
    reject();
}
