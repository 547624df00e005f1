#include "views/caxisdialog.h"

#include "common/text_numbers.h"
#include "ui_caxisdialog.h"

#include <cmath>

CaxisDialog::CaxisDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::CaxisDialog)
{
    ui->setupUi(this);
}

CaxisDialog::~CaxisDialog()
{
    delete ui;
}

void CaxisDialog::setValues(std::vector<double> v)
{
    if (v.size() < 2)
        return;
    // Six significant digits, the range rounded outward (it still holds the data).
    given_[0] = v[0];
    given_[1] = v[1];
    shown_[0] = text_numbers::figure_text(v[0], text_numbers::Rounding::Down);
    shown_[1] = text_numbers::figure_text(v[1], text_numbers::Rounding::Up);
    ui->min_caxis->setText(shown_[0]);
    ui->max_caxis->setText(shown_[1]);
}

double CaxisDialog::fieldValue(int i) const
{
    const QString text = (i == 0 ? ui->min_caxis : ui->max_caxis)->text();
    if (!shown_[i].isEmpty() && text == shown_[i])
        return given_[i];
    return text.toDouble();  // unreadable text counts as 0
}

void CaxisDialog::on_OKbutton_clicked()
{
    const double min = fieldValue(0);
    const double max = fieldValue(1);
    close();
    // "inf" and "nan" read as numbers but make no colour range.
    if (std::isfinite(min) && std::isfinite(max) && min < max)
        emit set_caxis({min, max});
}

void CaxisDialog::on_Cancelbutton_clicked()
{
    close();
}
