/*
 * Edits the 3D view's vertical scale. The caller fills in the type, value, starting ratio and
 * spans. The dialog emits scaleSelected for a positive finite value on Return or OK, and OK also
 * closes it. Cancel hands back the starting ratio. Switching the type converts the shown value
 * with the spans stored by setSpans, so they must be set before the user switches.
 */
#include "views/scalexyzdialog.h"

#include "common/bilingual_text.h"
#include "common/text_numbers.h"
#include "ui_scalexyzdialog.h"
#include "views/scale_rules.h"

#include <cmath>

ScaleXYZDialog::ScaleXYZDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::ScaleXYZDialog)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // Any edit clears the red mark that applyValue puts on a rejected value.
    connect(ui->input_scale, &QLineEdit::textEdited, this, [this] { ui->input_scale->setStyleSheet(QString()); });
}

ScaleXYZDialog::~ScaleXYZDialog()
{
    delete ui;
}

void ScaleXYZDialog::setValues(int type, double value)
{
    ui->scaling_type->setCurrentIndex(type);
    ui->input_scale->setText(text_numbers::field_text(value));
}

void ScaleXYZDialog::setInitialRatio(double ratio)
{
    init_ratio = ratio;
}

void ScaleXYZDialog::setSpans(double h, double v)
{
    H = h;
    V = v;
}

void ScaleXYZDialog::setLanguage(Language language)
{
    ui->scaling_type->setItemText(0, BilingualText(English("Pixels"), Russian("Пиксели")).in(language));
    ui->scaling_type->setItemText(1, BilingualText(English("Distance"), Russian("Расстояние")).in(language));
    ui->CancelButton->setText(BilingualText(English("Cancel"), Russian("Отмена")).in(language));
}

bool ScaleXYZDialog::applyValue()
{
    bool ok = false;
    const double value = ui->input_scale->text().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0) {
        ui->input_scale->setStyleSheet(QStringLiteral("QLineEdit { background: #ffb0b0; }"));
        return false;
    }
    ui->input_scale->setStyleSheet(QString());
    emit scaleSelected(ui->scaling_type->currentIndex(), value);
    return true;
}

void ScaleXYZDialog::on_input_scale_returnPressed()
{
    // Return applies without closing, so values can be tried while the dialog stays open.
    applyValue();
}

void ScaleXYZDialog::on_OkButton_clicked()
{
    if (applyValue())
        accept();
}

void ScaleXYZDialog::on_CancelButton_clicked()
{
    // Hands back the ratio from setInitialRatio, so the caller can undo values already applied
    // through Return.
    emit cancelClicked(init_ratio);
    reject();
}

void ScaleXYZDialog::on_scaling_type_currentIndexChanged(int index)
{
    bool ok = false;
    const double value = ui->input_scale->text().toDouble(&ok);
    // Text that cannot be read is left as it is; otherwise the value is converted into the type
    // the combo box now shows.
    if (!ok || !std::isfinite(value))
        return;  // nothing readable to convert
    scale::Spans spans;
    spans.H = H;
    spans.V = V;
    ui->input_scale->setText(text_numbers::field_text(scale::convert_value(value, index, spans)));
}
