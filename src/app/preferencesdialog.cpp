/*
 * Edits the application's preferences record of ten numbers and estimates how large the expanded
 * model grid of an inversion becomes and how much memory it needs. loadPreferences copies the
 * record into the lists, check boxes and the expansion factor field. updateEstimate redraws the
 * size and memory lines from the typed factor, the model size, the memory limit and the inversion
 * options. The setters store their value and redraw the estimate only once it has been shown. OK
 * rebuilds the record in the same order, emits set_preferences and closes, but only when the typed
 * factor is accepted.
 */
#include "app/preferencesdialog.h"
#include "common/bilingual_text.h"

#include "common/text_numbers.h"
#include "engine/memory.h"
#include "engine/model_size_estimate.h"
#include "ui_preferencesdialog.h"

#include <CL/opencl.hpp>

#include <QComboBox>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

// The images are compiled into the static GUI library; registering them
// again is harmless.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// A record item as an int (truncated); -1 for values that are not numbers
// or do not fit, which no list offers.
int itemAsInt(double value)
{
    // Fractions are cut toward zero, so 3.7 gives 3; NaN, infinities and values outside int give
    // -1, which leaves a QComboBox with no current item.
    if (!std::isfinite(value) || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value);
}

// Set on the expansion factor field while the estimate refuses the typed text; an empty style
// sheet takes it off again.
const QString refusedFieldStyle = QStringLiteral("QLineEdit { background-color: rgb(255, 128, 128); }");

} // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::PreferencesDialog)
{
    // The scale previews are loaded from these resources, so they must be registered before
    // setupUi.
    initResources();  // the scale previews
    ui->setupUi(this);
    setStyleSheet(QStringLiteral("QMainWindow {background: 'white';}"));

    // The thread list must be filled before loadPreferences, which clamps the recorded count
    // against the number of its items.
    ui->ThreadList->addItems(threadChoices(std::thread::hardware_concurrency()));
    ui->DeviceList->addItems(computingDeviceNames());

    setWindowTitle(QStringLiteral("Preferences"));
    // These stay as set here until setModelSize, setLanguage and setMemoryLimit are called; the
    // limit starts as the system's total memory.
    nx = ny = nz = 0;
    language = Language::English;
    memory_limit = query_system_memory().total_bytes;
}

PreferencesDialog::~PreferencesDialog()
{
    delete ui;
}

// For 4 hardware threads this gives "1", "2", "3", "4", so item i always holds i+1;
// loadPreferences relies on that when it turns a count into an index.
QStringList PreferencesDialog::threadChoices(unsigned hardware_threads)
{
    // A system that cannot tell its core count still runs one worker.
    const unsigned count = hardware_threads > 0 ? hardware_threads : 1;
    QStringList items;
    for (unsigned i = 1; i <= count; ++i)
        items << QString::number(i);
    return items;
}

QStringList PreferencesDialog::computingDeviceNames()
{
    // A failed platform query gives an empty list. Platforms and their devices are listed in
    // reverse of the order OpenCL reports, and a platform or device whose query fails is skipped.
    QStringList names;
    std::vector<cl::Platform> platforms;
    if (cl::Platform::get(&platforms) != CL_SUCCESS)
        return names;
    for (auto platform = platforms.rbegin(); platform != platforms.rend(); ++platform) {
        std::vector<cl::Device> devices;
        if (platform->getDevices(CL_DEVICE_TYPE_ALL, &devices) != CL_SUCCESS)
            continue;
        for (auto device = devices.rbegin(); device != devices.rend(); ++device) {
            std::string name;
            if (device->getInfo(CL_DEVICE_NAME, &name) != CL_SUCCESS)
                continue;
            // Some drivers count the terminating zero in the name's size.
            while (!name.empty() && name.back() == '\0')
                name.pop_back();
            names << QString::fromStdString(name);
        }
    }
    return names;
}

void PreferencesDialog::setMemoryLimit(uint64_t bytes)
{
    // A call made before any estimate was shown only stores the value, so the size and memory
    // lines stay empty until loadPreferences or an edit fills them.
    memory_limit = bytes;
    if (estimate_shown)
        updateEstimate(ui->expansion_factor->text());
}

void PreferencesDialog::setInversionOptions(const InversionMemoryOptions& options, double factor)
{
    inversion_options = options;
    current_factor = factor;
    if (estimate_shown)
        updateEstimate(ui->expansion_factor->text());
}

void PreferencesDialog::setLanguage(Language lang)
{
    language = lang;
    setWindowTitle(BilingualText(Russian("Настройки"), English("Preferences")).in(lang));
    ui->thread_count_label->setText(BilingualText(Russian("Кол-во потоков"), English("Count of threads")).in(lang));
    ui->use_device_label->setText(BilingualText(Russian("Вычислительное устройство"),
                                                English("Computing device")).in(lang));
    ui->expansion_label->setText(BilingualText(Russian("Коэффициент расширения"),
                                               English("Expansion factor")).in(lang));
    ui->memory_label->setText(BilingualText(Russian("Объем ОЗУ для инверсии"),
                                            English("Required RAM for inversion")).in(lang));
    ui->field_color_label->setText(BilingualText(Russian("Цветовая шкала (карты)"),
                                                 English("Colorscale (maps)")).in(lang));
    ui->invert_field_color_label->setText(BilingualText(Russian("Инвертировать шкалу (карты)"),
                                                        English("Invert colorscale (maps)")).in(lang));
    ui->model_color_label->setText(BilingualText(Russian("Цветовая шкала (3D модель)"),
                                                 English("Colorscale (3D model)")).in(lang));
    ui->invert_cube_color_label->setText(BilingualText(Russian("Инвертировать шкалу (3D модель)"),
                                                       English("Invert colorscale (3D model)")).in(lang));
    ui->store_effects_label->setText(BilingualText(Russian("Хранить эффекты в памяти"),
                                                   English("Store effects")).in(lang));
    ui->language_label->setText(BilingualText(Russian("Язык"), English("Language")).in(lang));
    ui->cube_scale_dir_label->setText(BilingualText(Russian("Направление шкалы (3D модель)"),
                                                    English("Cube scae direction")).in(lang));
    ui->cube_scale_dir_type->setItemText(0, BilingualText(Russian("Снизу вверх"), English("Upward")).in(lang));
    ui->cube_scale_dir_type->setItemText(1, BilingualText(Russian("Сверху сниз"), English("Downward")).in(lang));
    ui->field_scale_dir_label->setText(BilingualText(Russian("Направление шкалы (карты)"),
                                                     English("Field scale direction")).in(lang));
    ui->field_scale_dir_type->setItemText(0, BilingualText(Russian("Снизу вверх"), English("Upward")).in(lang));
    ui->field_scale_dir_type->setItemText(1, BilingualText(Russian("Сверху сниз"), English("Downward")).in(lang));
    // The estimate's prefix follows the language too.
    if (estimate_shown)
        updateEstimate(ui->expansion_factor->text());
}

void PreferencesDialog::setModelSize(int nx_, int ny_, int nz_)
{
    nx = nx_;
    ny = ny_;
    nz = nz_;
    if (estimate_shown)
        updateEstimate(ui->expansion_factor->text());
}

void PreferencesDialog::loadPreferences(std::vector<double>& params)
{
    // Records shorter than ten items are padded with zeros, longer ones cut. Kept so that OK can
    // return the loaded value of a list that was left without a choice.
    loaded = params;
    loaded.resize(10, 0.0);

    // Clamped to the list, so a record from a machine with more cores (or a
    // damaged one) never turns into an empty choice and 0 threads.
    const int threads = itemAsInt(loaded[0]);
    // A record of 8 threads on a 4-thread machine gives index 7, clamped to 3, which is "4"; 0 or
    // NaN gives -1, clamped to 0, which is "1".
    int thread_index = threads - 1;
    if (thread_index < 0)
        thread_index = 0;
    if (thread_index >= ui->ThreadList->count())
        thread_index = ui->ThreadList->count() - 1;
    ui->ThreadList->setCurrentIndex(thread_index);

    ui->ColorScale->setCurrentIndex(itemAsInt(loaded[1]));
    ui->invert_checkbox->setChecked(loaded[2] != 0);
    ui->ColorScale_cube->setCurrentIndex(itemAsInt(loaded[3]));
    ui->invert_checkbox_cube->setChecked(loaded[4] != 0);
    ui->expansion_factor->setText(text_numbers::field_text(loaded[5]));
    ui->store_eff_checkbox->setChecked(loaded[6] != 0);
    // Computed with the loaded factor; this also sets estimate_shown, so later setters redraw the
    // estimate.
    updateEstimate(ui->expansion_factor->text());
    ui->language_list->setCurrentIndex(itemAsInt(loaded[7]));
    // The texts follow the list also when its index did not change.
    const std::optional<Language> chosen = language_from_index(ui->language_list->currentIndex());
    if (chosen && *chosen != language)
        setLanguage(*chosen);
    ui->cube_scale_dir_type->setCurrentIndex(itemAsInt(loaded[8]));
    ui->field_scale_dir_type->setCurrentIndex(itemAsInt(loaded[9]));
}

void PreferencesDialog::updateEstimate(const QString& text)
{
    estimate_shown = true;
    // The inversion on the typed factor, with the workers chosen here.
    InversionMemoryOptions options = inversion_options;
    double typed = 0.0;
    // The option operator_serves is kept only when the typed text parses and equals
    // current_factor, the factor in use.
    if (parse_expansion_factor(text, &typed) != ExpansionFactorStatus::Ok || typed != current_factor)
        options.operator_serves = false;
    // toInt gives 0 for empty or non-numeric text; max keeps at least one worker.
    const int threads = std::max(1, ui->ThreadList->currentText().toInt());
    const ExpandedModelEstimate e = estimate_expanded_model(text, nx, ny, nz, memory_limit, threads, options);
    expansion_accepted = e.ok();
    ui->expansion_factor->setStyleSheet(expansion_accepted ? QString() : refusedFieldStyle);

    // Without sizes, the text is not an acceptable factor: the line shows the allowed range with
    // max_expansion_factor to 6 significant digits, and the memory line is cleared.
    if (!e.hasSizes()) {
        const QString limit = QString::number(max_expansion_factor, 'g', 6);
        ui->model_size->setText(BilingualText(Russian("Введите число от 0 до %1"),
                                              English("Enter a number from 0 to %1"))
                                    .in(language)
                                    .arg(limit));
        ui->required_memory->setText(QString());
        return;
    }

    const QString prefix = BilingualText(Russian("Кол-во ячеек: "), English("Expanded size: ")).in(language);
    // For example, "Expanded size: 120x80x40"; the depth count comes from e.nz, while the two
    // horizontal counts come from e.mx and e.my.
    ui->model_size->setText(prefix + QString::number(e.mx) + QStringLiteral("x") + QString::number(e.my)
                            + QStringLiteral("x") + QString::number(e.nz));
    QString memory = QStringLiteral("≈ ") + QString::number(e.memory_gb, 'g', 6) + QStringLiteral(" GB");
    // The sizes and memory stay shown for a grid that does not fit, and only the note is added.
    if (!e.ok())
        memory += BilingualText(Russian(" (расширенная сетка не помещается в памяти)"),
                                English(" (the expanded grid does not fit in memory)"))
                      .in(language);
    ui->required_memory->setText(memory);
}

void PreferencesDialog::on_expansion_factor_textEdited(const QString& text)
{
    updateEstimate(text);
}

void PreferencesDialog::on_language_list_currentIndexChanged(int index)
{
    // A list left without a choice keeps the texts as they are.
    if (const std::optional<Language> chosen = language_from_index(index))
        setLanguage(*chosen);
}

void PreferencesDialog::on_OKbutton_clicked()
{
    const QString text = ui->expansion_factor->text();
    const ExpandedModelEstimate e = estimate_expanded_model(text, nx, ny, nz, memory_limit);
    // A refused factor redraws the estimate, which turns the field red, moves the focus back to it
    // and keeps the dialog open without emitting.
    if (!e.ok()) {
        updateEstimate(text);
        ui->expansion_factor->setFocus();
        return;
    }

    // A list left without a choice (a loaded value it does not offer) keeps
    // the loaded value.
    auto choice = [this](QComboBox* list, size_t i) {
        const int index = list->currentIndex();
        return index >= 0 ? static_cast<double>(index) : loaded[i];
    };

    std::vector<double> params;
    // Items follow the order loadPreferences reads. The thread count is stored as the number
    // shown, not as its index, and it is never below 1.
    params.push_back(std::max(1, ui->ThreadList->currentText().toInt()));
    params.push_back(choice(ui->ColorScale, 1));
    params.push_back(ui->invert_checkbox->isChecked() ? 1.0 : 0.0);
    params.push_back(choice(ui->ColorScale_cube, 3));
    params.push_back(ui->invert_checkbox_cube->isChecked() ? 1.0 : 0.0);
    // The factor is stored as the value the estimate parsed from the text, not as the text itself.
    params.push_back(e.factor);
    params.push_back(ui->store_eff_checkbox->isChecked() ? 1.0 : 0.0);
    params.push_back(choice(ui->language_list, 7));
    params.push_back(choice(ui->cube_scale_dir_type, 8));
    params.push_back(choice(ui->field_scale_dir_type, 9));

    // The signal is emitted before the dialog closes.
    emit set_preferences(params);
    close();
}

void PreferencesDialog::on_Cancelbutton_clicked()
{
    close();
}
