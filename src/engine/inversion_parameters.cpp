/*
 * A dialog that gathers a 3D density inversion's settings into a fixed-length record of doubles,
 * indexed by the names in inversion_record. set_previous_params writes a record into the widgets
 * and current_record reads one back, so the two must stay paired index for index. The toggled and
 * changed slots enable, disable or show widgets according to the inversion kind, the
 * regularization type, the power schedule and the check boxes. Once set_memory_need has a
 * function, an edit to any check box, radio button, combo box or line edit re-estimates the run's
 * memory. OK reads the record, closes, emits the log settings and then one record signal chosen by
 * the checked kind.
 */
#include "engine/inversion_parameters.h"

#include "app/interaction.h"
#include "common/bilingual_text.h"
#include "common/int_conversion.h"
#include "common/text_numbers.h"
#include "engine/inversion.h"
#include "ui_inversion_parameters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QIcon>
#include <QPalette>

#include <cmath>

namespace {

// The shortest text that reads back to the same number: a record shown and
// sent back unchanged is the record given.
QString number_text(double v) { return text_numbers::field_text(v); }

// A density limit: "*" (blanks around it ignored) means no limit on that
// side, and so does a field left empty: a bound the user did not give must
// not clamp the densities to 0.
double limit_value(const QString& text, double open_value)
{
    // simplified() trims the ends and collapses inner blanks, so " * " compares equal to "*".
    // Callers pass -open_limit for the lower bound and open_limit for the upper one.
    const QString t = text.simplified();
    if (t.isEmpty() || t == QLatin1String("*"))
        return open_value;
    return t.toDouble();
}

void set_combo_index(QComboBox* box, double value)
{
    // The record stores the index as a double; 2.0 selects the third item.
    const int index = saturating_int(value);
    // An index the box does not have keeps the current choice, so that a
    // damaged record cannot leave a box without a choice (index -1).
    if (index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}

} // namespace

// The Ui object is created here and deleted in the destructor. The widgets hidden below stay in
// the form, and current_record still reads their values.
inversion_parameters::inversion_parameters(QWidget* parent)
    : QDialog(parent), ui(new Ui::inversion_parameters)
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/Images/logo_earth.png")));

    // Options of other inversion kinds that this program does not offer.
    for (QWidget* w : {static_cast<QWidget*>(ui->fitting_data_type), static_cast<QWidget*>(ui->fitting_type_label),
                       static_cast<QWidget*>(ui->smooth_label), static_cast<QWidget*>(ui->use_smooth_checkbox),
                       static_cast<QWidget*>(ui->filter_type_list), static_cast<QWidget*>(ui->filter_param_label),
                       static_cast<QWidget*>(ui->input_filter_param), static_cast<QWidget*>(ui->use_polygons),
                       static_cast<QWidget*>(ui->use_polygons_label),
                       static_cast<QWidget*>(ui->use_mass_centrums_label),
                       static_cast<QWidget*>(ui->use_mass_centums_checkbox),
                       static_cast<QWidget*>(ui->mass_centrum_width_label),
                       static_cast<QWidget*>(ui->mass_centrum_width_value), static_cast<QWidget*>(ui->den),
                       static_cast<QWidget*>(ui->input_den), static_cast<QWidget*>(ui->initial_level_value),
                       static_cast<QWidget*>(ui->initial_level_label),
                       static_cast<QWidget*>(ui->initial_level_checkbox)})
        w->hide();
    // Keeps the directory button narrow next to the directory label.
    ui->setLogDir->setMinimumWidth(20);
    ui->setLogDir->setMaximumWidth(30);
    ui->setLogDir->resize(30, ui->setLogDir->height());
    ui->tabWidget->setCurrentIndex(0);
    // Sets the depth-power widgets from the starting radio button and schedule, because no toggle
    // signal has fired yet.
    set_depth_power_enabled();

    // The texts and the language agree from the start.
    setLanguage(lang);
}

inversion_parameters::~inversion_parameters()
{
    // Only the Ui object is freed here; the widgets it points to are children of the dialog.
    delete ui;
}

void inversion_parameters::setLanguage(Language language)
{
    // lang is stored first, so that update_step_warning below and later calls to set_memory use
    // the new language.
    lang = language;
    setWindowTitle(BilingualText(Russian("Параметры инверсии"), English("Inversion parameters")).in(language));
    ui->gridInversion->setText(BilingualText(Russian("Грид"), English("Grid")).in(language));
    ui->lateralInversion->setText(BilingualText(Russian("Латеральная"), English("Lateral")).in(language));
    ui->polygonalInversion->setText(BilingualText(Russian("Слои"), English("Layers")).in(language));
    ui->tabWidget->setTabText(0, BilingualText(Russian("Основные"), English("Main")).in(language));
    ui->tabWidget->setTabText(1, BilingualText(Russian("Регуляризация"), English("Regularization")).in(language));
    ui->tabWidget->setTabText(2, BilingualText(Russian("Дополнительные"), English("Additional")).in(language));
    ui->N_iter->setText(BilingualText(Russian("\nКол-во итераций\n"), English("\nIter. count\n")).in(language));
    ui->alpha_pow->setText(BilingualText(Russian("\nГлубинный индекс\n"), English("\nDepth power\n")).in(language));
    ui->den->setText(BilingualText(Russian("Изб. плотность"), English("Effective density")).in(language));
    ui->positive_density->setText(BilingualText(Russian("\nПоложительная плотность\n"),
                                                English("\nPositive density\n")).in(language));
    ui->standard_reg_label->setText(BilingualText(Russian("\nСтандартная регуляризация\n"),
                                                  English("\nStandard regularization\n")).in(language));
    ui->c_reg->setText(BilingualText(Russian("Параметр регуляризации"), English("Reg. parameter")).in(language));
    ui->type->setText(BilingualText(Russian("Тип регуляризации"), English("Reg. type")).in(language));
    // Only items 2 and 3 of the regularization list get translated texts. These are the two types
    // for which on_reg_type_currentIndexChanged shows the effective density.
    ui->reg_type->setItemText(2, BilingualText(Russian("Фокусировка"), English("Focusing")).in(language));
    ui->reg_type->setItemText(3, BilingualText(Russian("Априорная изб. плотность"),
                                               English("Aprior density")).in(language));
    ui->accounting_prior_label->setText(BilingualText(Russian("\nУчет априорных данных\n"),
                                                      English("\nPrior data accounting\n")).in(language));
    ui->use_uploaded_reg_label->setText(BilingualText(Russian("Загруженный регуляризатор"),
                                                      English("Uploaded regularizer")).in(language));
    ui->use_init_model_label->setText(BilingualText(Russian("Начальная модель - регуляризатор"),
                                                    English("Init model - regularizer")).in(language));
    ui->alpha->setText(BilingualText(Russian("Масштаб шага"), English("Step scale")).in(language));
    ui->fitting_type_label->setText(BilingualText(Russian("Подбор по"), English("Use field")).in(language));
    ui->fitting_data_type->setItemText(0, BilingualText(Russian("Полному полю"), English("Full")).in(language));
    ui->fitting_data_type->setItemText(1, BilingualText(Russian("Остаточному полю"), English("Residual")).in(language));
    ui->smooth_label->setText(BilingualText(Russian("Сглаживание"), English("Smooth")).in(language));
    ui->filter_type_list->setItemText(0, BilingualText(Russian("Фильтр Гаусса"), English("Gaussian")).in(language));
    ui->filter_type_list->setItemText(1, BilingualText(Russian("Скользящее среднее"),
                                                       English("Moving average")).in(language));
    ui->filter_type_list->setItemText(2, BilingualText(Russian("Экспоненциальное среднее"),
                                                       English("Exponential moving average")).in(language));
    ui->filter_param_label->setText(BilingualText(Russian("Ширина фильтра, м"),
                                                  English("Filter width, m")).in(language));
    ui->initial_level_label->setText(BilingualText(Russian("Средний уровень поля"),
                                                   English("Gravity mean level")).in(language));
    ui->use_polygons_label->setText(BilingualText(Russian("Подбор внутри блоков"),
                                                  English("Invert inside polygons")).in(language));
    ui->use_mass_centrums_label->setText(BilingualText(Russian("Линии центров масс"),
                                                       English("Use mass centrum lines")).in(language));
    ui->mass_centrum_width_label->setText(BilingualText(Russian("Ширина полосы"), English("Line width")).in(language));
    ui->den_limits_label->setText(BilingualText(Russian("Ограничение плотности"),
                                                English("Density limits")).in(language));
    ui->logFileLabel->setText(BilingualText(Russian("Сохранять промежуточные результаты"),
                                            English("Save intermediate results")).in(language));
    ui->ok_button->setText("OK");
    ui->cancel_button->setText(BilingualText(Russian("Отмена"), English("Cancel")).in(language));
    // A warning raised while the form was filled follows the language.
    update_step_warning();
}

void inversion_parameters::set_uploaded_reg_available(bool available)
{
    // The box is unchecked before it is disabled, so a record read later cannot ask for an
    // unavailable regularizer. The stored flag is combined with the kind in
    // on_gridInversion_toggled.
    if (!available)
        ui->use_uploaded_reg_checkbox->setChecked(false);
    ui->use_uploaded_reg_checkbox->setEnabled(available);
    uploaded_reg_available = available;
}

void inversion_parameters::set_previous_params(std::vector<double> params)
{
    using namespace inversion_record;
    // A shorter record changes nothing. A longer one has its extra values ignored, because the
    // loop stops at record_size.
    if (params.size() < record_size)
        return;
    for (size_t i = 0; i < record_size; ++i) {
        const double v = params[i];
        // Each widget change can fire its own slot, such as a radio button's toggled handler, so
        // enable states are recomputed while the form is being filled.
        switch (i) {
        case iterations:
            // Written in base 10. current_record reads it back with toInt and raises anything
            // below 1 to 1.
            ui->input_N_iter->setText(QString::number(saturating_int(v), 10));
            break;
        case step_scale:
            ui->input_alpha->setText(number_text(v));
            break;
        case regularization_parameter:
            ui->input_c->setText(number_text(v));
            break;
        case depth_power:
            ui->input_power->setText(number_text(v));
            break;
        case regularization_type:
            set_combo_index(ui->reg_type, v);
            break;
        case effective_density:
            ui->input_den->setText(number_text(v));
            break;
        case positive_density:
            ui->positive_checkbox->setChecked(v != 0);
            break;
        case use_polygons:
            ui->use_polygons->setChecked(v != 0);
            break;
        case fitted_data_type:
            set_combo_index(ui->fitting_data_type, v);
            break;
        case smoothing_on:
            ui->use_smooth_checkbox->setChecked(v != 0);
            ui->filter_type_list->setEnabled(saturating_int(v) != 0);
            ui->input_filter_param->setEnabled(saturating_int(v) != 0);
            break;
        case filter_type:
            set_combo_index(ui->filter_type_list, v);
            break;
        case filter_width:
            ui->input_filter_param->setText(number_text(v));
            break;
        case mass_centre_lines_on:
            ui->use_mass_centums_checkbox->setChecked(v != 0);
            break;
        case initial_level_on:
            ui->initial_level_checkbox->setChecked(v != 0);
            break;
        case initial_level:
            ui->initial_level_value->setText(number_text(v));
            break;
        case mass_centre_line_width:
            ui->mass_centrum_width_value->setText(number_text(v));
            break;
        case use_initial_model:
            ui->use_init_model_checkbox->setChecked(v != 0);
            break;
        case kind:
            // 1 checks grid and 2 checks lateral. Any other value, 0 included, checks layered.
            if (v == 1)
                ui->gridInversion->setChecked(true);
            else if (v == 2)
                ui->lateralInversion->setChecked(true);
            else
                ui->polygonalInversion->setChecked(true);
            break;
        case initial_regularizer_type:
            set_combo_index(ui->init_reg_type, v);
            break;
        case density_limits_on:
            ui->den_limits_checkbox->setChecked(v != 0);
            break;
        case lower_limit:
            // A bound at or beyond the open limit is shown as "*". limit_value reads that back as
            // the open value, so an open bound survives a round trip through the form.
            ui->den_limits_min->setText(v <= -open_limit ? QStringLiteral("*") : number_text(v));
            break;
        case upper_limit:
            ui->den_limits_max->setText(v >= open_limit ? QStringLiteral("*") : number_text(v));
            break;
        case use_uploaded_regularizer:
            ui->use_uploaded_reg_checkbox->setChecked(v != 0);
            break;
        case sign_constraint_on:
            ui->sign_account_checkbox->setChecked(v != 0);
            break;
        case sign_constraint_type:
            set_combo_index(ui->sign_account_type, v);
            break;
        case sign_source:
            set_combo_index(ui->sign_account_data_type, v);
            break;
        case power_schedule:
            set_combo_index(ui->power_type, v);
            // Called directly as well, because on_power_type_currentIndexChanged does not fire
            // when the index stays the same.
            set_depth_power_enabled();
            break;
        case final_power:
            ui->input_final_power->setText(number_text(v));
            break;
        default:
            break;
        }
    }
}

void inversion_parameters::set_memory(double mem, double available_mem)
{
    const QString lead = BilingualText(English("You need ≈ "), Russian("Необходимо ≈ ")).in(lang);
    // Three decimals: mem = 1.23456 shows as "≈ 1.235GB RAM". The background turns red only when
    // the estimate is strictly greater than the memory available.
    ui->memory_label->setText(lead + QString::number(mem, 'f', 3) + QStringLiteral("GB RAM"));
    ui->memory_label->setStyleSheet(mem > available_mem ? QStringLiteral("QLabel { background-color : red}")
                                                        : QStringLiteral("QLabel { background-color : white}"));
    // Runs pending events, so the label is repainted before control returns to a caller that may
    // be busy.
    QCoreApplication::processEvents();
}

void inversion_parameters::set_memory_need(std::function<double(const std::vector<double>&, bool)> need,
                                           double available_mem)
{
    // Read before the move, since memory_need is non-empty afterwards. The connections are made
    // only on the first call; a second call would otherwise connect every widget again and call
    // update_memory once per connection.
    const bool first = !memory_need;
    memory_need = std::move(need);
    available_memory = available_mem;
    if (first) {
        // Every field of the form may change the run's need.
        for (QCheckBox* box : findChildren<QCheckBox*>())
            connect(box, &QCheckBox::toggled, this, &inversion_parameters::update_memory);
        for (QRadioButton* button : findChildren<QRadioButton*>())
            connect(button, &QRadioButton::toggled, this, &inversion_parameters::update_memory);
        for (QComboBox* list : findChildren<QComboBox*>())
            connect(list, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    &inversion_parameters::update_memory);
        for (QLineEdit* field : findChildren<QLineEdit*>())
            connect(field, &QLineEdit::textChanged, this, &inversion_parameters::update_memory);
    }
    // Shows the estimate for the form as it stands, without waiting for an edit.
    update_memory();
}

void inversion_parameters::update_memory()
{
    // Until set_memory_need supplies a function, edits change no memory text. The log check box is
    // passed as the save_log argument.
    if (memory_need)
        set_memory(memory_need(current_record(), ui->log_checkbox->isChecked()), available_memory);
}

void inversion_parameters::set_log_dir(QString& dir, bool save_log)
{
    // An empty directory becomes the process's current directory. The argument itself is not
    // changed.
    log_dir = dir.isEmpty() ? QDir::currentPath() : dir;
    ui->log_checkbox->setChecked(save_log);
    ui->logDirLabel->setText(log_dir);
}

std::vector<double> inversion_parameters::current_record() const
{
    using namespace inversion_record;
    // Indices not set below stay 0.
    std::vector<double> p(record_size, 0.0);
    bool ok = false;
    const int n = ui->input_N_iter->text().toInt(&ok, 10);
    // Text that does not parse as a number gives 1, and so does a count below 1: "abc" → 1, "-5" →
    // 1, "12" → 12.
    p[iterations] = std::max(1, ok ? n : 0);
    p[step_scale] = ui->input_alpha->text().toDouble();
    p[regularization_parameter] = ui->input_c->text().toDouble();
    p[depth_power] = ui->input_power->text().toDouble();
    p[regularization_type] = ui->reg_type->currentIndex();
    p[effective_density] = ui->input_den->text().toDouble();
    p[positive_density] = ui->positive_checkbox->isChecked() ? 1 : 0;
    p[use_polygons] = ui->use_polygons->isChecked() ? 1 : 0;
    p[fitted_data_type] = ui->fitting_data_type->currentIndex();
    p[smoothing_on] = ui->use_smooth_checkbox->isChecked() ? 1 : 0;
    p[filter_type] = ui->filter_type_list->currentIndex();
    p[filter_width] = ui->input_filter_param->text().toDouble();
    p[mass_centre_lines_on] = ui->use_mass_centums_checkbox->isChecked() ? 1 : 0;
    p[initial_level_on] = ui->initial_level_checkbox->isChecked() ? 1 : 0;
    p[initial_level] = ui->initial_level_value->text().toDouble();
    p[mass_centre_line_width] = ui->mass_centrum_width_value->text().toDouble();
    p[use_initial_model] = ui->use_init_model_checkbox->isChecked() ? 1 : 0;
    // Grid is the fallback when neither lateral nor layered is checked.
    p[kind] = ui->lateralInversion->isChecked() ? kind_lateral
              : ui->polygonalInversion->isChecked() ? kind_layered
                                                    : kind_grid;
    p[initial_regularizer_type] = ui->init_reg_type->currentIndex();
    p[density_limits_on] = ui->den_limits_checkbox->isChecked() ? 1 : 0;
    // An empty field or "*" gives the open value, not 0.
    p[lower_limit] = limit_value(ui->den_limits_min->text(), -open_limit);
    p[upper_limit] = limit_value(ui->den_limits_max->text(), open_limit);
    p[use_uploaded_regularizer] = ui->use_uploaded_reg_checkbox->isChecked() ? 1 : 0;
    p[sign_constraint_on] = ui->sign_account_checkbox->isChecked() ? 1 : 0;
    p[sign_constraint_type] = ui->sign_account_type->currentIndex();
    p[sign_source] = ui->sign_account_data_type->currentIndex();
    p[power_schedule] = ui->power_type->currentIndex();
    p[final_power] = ui->input_final_power->text().toDouble();
    return p;
}

void inversion_parameters::on_ok_button_clicked()
{
    // The record is taken before the dialog closes and before any signal runs a receiver.
    const std::vector<double> record = current_record();
    close();
    // The log settings are emitted before the record, so a receiver has them when the record
    // arrives.
    emit set_log_params(log_dir, ui->log_checkbox->isChecked());
    // Grid goes to inv_params, layered to polygonal_inv_params, and the remaining kind (lateral)
    // to polygonal_inv_grid_params.
    if (ui->gridInversion->isChecked())
        emit inv_params(record);
    else if (ui->polygonalInversion->isChecked())
        emit polygonal_inv_params(record);
    else
        emit polygonal_inv_grid_params(record);
}

void inversion_parameters::on_cancel_button_clicked()
{
    close();
}

void inversion_parameters::set_log_widgets_enabled(bool enabled)
{
    // The log check box, the directory label and the directory button are enabled or disabled
    // together.
    ui->log_checkbox->setEnabled(enabled);
    ui->logDirLabel->setEnabled(enabled);
    ui->setLogDir->setEnabled(enabled);
}

void inversion_parameters::on_gridInversion_toggled(bool checked)
{
    // Checking grid disables the smoothing widgets. Unchecking it leaves them as they are, for the
    // lateral handler to set.
    if (checked) {
        ui->use_smooth_checkbox->setEnabled(false);
        ui->filter_type_list->setEnabled(false);
        ui->input_filter_param->setEnabled(false);
    }
    // These options are enabled only while grid is checked. The uploaded regularizer also needs
    // the flag from set_uploaded_reg_available.
    ui->use_polygons->setEnabled(checked);
    ui->use_mass_centums_checkbox->setEnabled(checked);
    ui->use_init_model_checkbox->setEnabled(checked);
    ui->init_reg_type->setEnabled(checked);
    ui->den_limits_checkbox->setEnabled(checked);
    ui->sign_account_checkbox->setEnabled(checked);
    ui->sign_account_type->setEnabled(checked);
    ui->use_uploaded_reg_checkbox->setEnabled(checked && uploaded_reg_available);
    // The log widgets depend on whether layered is checked when this runs, not on `checked`.
    set_log_widgets_enabled(!ui->polygonalInversion->isChecked());
}

// Each depth-power label greyed with its field: the starting power's while
// the kind has no depth weights, the final power's while the power is
// constant too; the schedule's choice stays open in every kind.
void inversion_parameters::set_depth_power_enabled()
{
    // The depth weights apply only to the grid kind, that is, when neither lateral nor layered is
    // checked. The label follows the schedule box's own enabled state.
    const bool weighted = !ui->lateralInversion->isChecked() && !ui->polygonalInversion->isChecked();
    ui->alpha_pow->setEnabled(ui->power_type->isEnabled());
    ui->init_power->setEnabled(weighted);
    ui->input_power->setEnabled(weighted);
    // Schedule index 0 is the constant power. Any other index enables the final power.
    const bool scheduled = ui->power_type->currentIndex() != 0;
    ui->final_power->setEnabled(scheduled);
    ui->input_final_power->setEnabled(scheduled);
}

void inversion_parameters::on_lateralInversion_toggled(bool checked)
{
    set_depth_power_enabled();
    ui->reg_type->setEnabled(!checked);
    ui->type->setEnabled(!checked);
    ui->input_den->setEnabled(!checked);
    ui->use_smooth_checkbox->setEnabled(checked);
    // The filter list needs both the lateral kind and a checked smoothing box. The width field
    // needs only the lateral kind.
    ui->filter_type_list->setEnabled(checked && ui->use_smooth_checkbox->isChecked());
    ui->input_filter_param->setEnabled(checked);
    ui->sign_account_checkbox->setEnabled(!checked);
    ui->sign_account_type->setEnabled(!checked);
    set_log_widgets_enabled(!ui->polygonalInversion->isChecked());
}

void inversion_parameters::on_polygonalInversion_toggled(bool checked)
{
    set_depth_power_enabled();
    ui->reg_type->setEnabled(!checked);
    ui->type->setEnabled(!checked);
    ui->input_den->setEnabled(!checked);
    // The positive-density widgets are hidden rather than disabled for the layered kind. Their
    // check state still goes into the record.
    ui->positive_density->setVisible(!checked);
    ui->positive_checkbox->setVisible(!checked);
    ui->sign_account_checkbox->setEnabled(!checked);
    ui->sign_account_type->setEnabled(!checked);
}

void inversion_parameters::on_reg_type_currentIndexChanged(int index)
{
    // Items 2 and 3 are focusing and prior density. This is the only place that shows the density
    // field and its label again after the constructor hid them.
    const bool shown = index == 2 || index == 3;
    ui->den->setVisible(shown);
    ui->input_den->setVisible(shown);
}

void inversion_parameters::on_power_type_currentIndexChanged(int)
{
    set_depth_power_enabled();
}

void inversion_parameters::on_use_smooth_checkbox_stateChanged(int state)
{
    // Any state other than unchecked enables the filter widgets, so partially checked counts as
    // on.
    ui->filter_type_list->setEnabled(state != 0);
    ui->input_filter_param->setEnabled(state != 0);
}

void inversion_parameters::on_initial_level_checkbox_stateChanged(int state)
{
    ui->initial_level_value->setEnabled(state != 0);
}

void inversion_parameters::on_den_limits_checkbox_stateChanged(int state)
{
    ui->den_limits_min->setEnabled(state != 0);
    ui->den_limits_max->setEnabled(state != 0);
}

void inversion_parameters::on_input_alpha_textChanged(QString)
{
    // Each edit of the step scale re-checks the warning.
    update_step_warning();
}

void inversion_parameters::update_step_warning()
{
    // The warning is raised only above 1: "1.5" turns red, while "1" or text that is not a number
    // stays white. The text colour is set to black so it stays readable on either background.
    const bool warn = ui->input_alpha->text().toDouble() > 1.0;
    QPalette palette = ui->input_alpha->palette();
    palette.setColor(QPalette::Base, warn ? Qt::red : Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    ui->input_alpha->setPalette(palette);
    if (!warn)
        ui->warning->clear();
    else
        ui->warning->setText(BilingualText(Russian("Возможно расхождение результатов. Испоьзуйте значения ≤ 1."),
                                           English("Inversion can fall apart. Use step value ≤ 1."))
                                 .in(lang));
}

void inversion_parameters::on_setLogDir_clicked()
{
    const QString dir = interaction()->existingDirectory(this, QStringLiteral("Save file"), QString());
    // An empty answer keeps the previous directory.
    if (dir.isEmpty())
        return;
    log_dir = dir;
    ui->logDirLabel->setText(log_dir);
}

// Does nothing when the sign data source changes; current_record reads that index directly.
void inversion_parameters::on_sign_account_data_type_currentIndexChanged(int) {}
