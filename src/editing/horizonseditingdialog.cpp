/*
 * Four line edits are written by setValues, coloured by markField as they are typed, and read back
 * by sendValues whenever Set or Return in any field is used. Cancel, the close button and Esc all
 * emit EditingFinished.
 */
#include "editing/horizonseditingdialog.h"

#include "common/bilingual_text.h"
#include "common/text_numbers.h"
#include "ui_horizonseditingdialog.h"

#include <QCloseEvent>
#include <QPalette>

HorizonsEditingDialog::HorizonsEditingDialog(QWidget* parent) : QDialog(parent), ui(new Ui::HorizonsEditingDialog)
{
    ui->setupUi(this);
}

HorizonsEditingDialog::~HorizonsEditingDialog()
{
    delete ui;
}

void HorizonsEditingDialog::setValues(double Rx, double Ry, double W, double A)
{
    ui->input_Rx->setText(text_numbers::field_text(Rx));
    ui->input_Ry->setText(text_numbers::field_text(Ry));
    ui->input_W->setText(text_numbers::field_text(W));
    ui->input_A->setText(text_numbers::field_text(A));
}

void HorizonsEditingDialog::setLanguage(Language language)
{
    setWindowTitle(BilingualText(Russian("Параметры редактирования"), English("Edit parameters")).in(language));
    ui->Rx_label->setText(BilingualText(Russian("Rx, м"), English("Rx, m")).in(language));
    ui->Ry_label->setText(BilingualText(Russian("Ry, м"), English("Ry, m")).in(language));
    ui->width_label->setText(BilingualText(Russian("Затухание<sup>-1<sup>"),
                                           English("Attenuation<sup>-1<sup>")).in(language));
    ui->amplitude_label->setText(BilingualText(Russian("Амплитуда, м"), English("Amplitude, m")).in(language));
    ui->OKButton->setText(BilingualText(Russian("Применить"), English("Set")).in(language));
    ui->CancelButton->setText(BilingualText(Russian("Выход"), English("Quit")).in(language));
}

void HorizonsEditingDialog::sendValues()
{
    const double Rx = ui->input_Rx->text().toDouble();
    const double Ry = ui->input_Ry->text().toDouble();
    const double W = ui->input_W->text().toDouble();
    const double A = ui->input_A->text().toDouble();
    // A refused set emits nothing and shows no message; the red fields are the only sign.
    if (Rx > 0 && Ry > 0 && W > 0)
        emit EditingParamsSeted(Rx, Ry, W, A);
}

void HorizonsEditingDialog::markField(QLineEdit* field, const QString& text)
{
    QPalette palette = field->palette();
    // The amplitude field is marked by the same rule, so it turns red at zero or below even though
    // such an A is sent.
    const QColor base = text.toDouble() > 0 ? QColor(Qt::white) : QColor(Qt::red);
    // All three colour groups are set so that the colour holds while the dialog is inactive or
    // disabled; black text stays readable on red.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    field->setPalette(palette);
}

void HorizonsEditingDialog::on_OKButton_clicked() { sendValues(); }

void HorizonsEditingDialog::on_CancelButton_clicked()
{
    emit EditingFinished();
    close();
}

void HorizonsEditingDialog::closeEvent(QCloseEvent* event)
{
    emit EditingFinished();
    event->accept();
}

void HorizonsEditingDialog::reject()
{
    // QDialog::reject would only hide the dialog; close() sends the close event that emits
    // EditingFinished.
    close();
}

void HorizonsEditingDialog::on_input_Rx_returnPressed() { sendValues(); }
void HorizonsEditingDialog::on_input_Ry_returnPressed() { sendValues(); }
void HorizonsEditingDialog::on_input_W_returnPressed() { sendValues(); }
void HorizonsEditingDialog::on_input_A_returnPressed() { sendValues(); }

void HorizonsEditingDialog::on_input_Rx_textChanged(const QString& text) { markField(ui->input_Rx, text); }
void HorizonsEditingDialog::on_input_Ry_textChanged(const QString& text) { markField(ui->input_Ry, text); }
void HorizonsEditingDialog::on_input_W_textChanged(const QString& text) { markField(ui->input_W, text); }
void HorizonsEditingDialog::on_input_A_textChanged(const QString& text) { markField(ui->input_A, text); }
