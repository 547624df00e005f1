// The inversion parameters dialog: what OK emits for a table of inputs,
// reopening with the emitted record, the enabling rules, the step warning,
// the memory display and the log directory. No exec: the dialog is shown
// and its buttons clicked.
#include "engine/inversion_parameters.h"

#include "engine/inversion.h"
#include "fake_interaction.h"

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

using namespace inversion_record;

namespace {

using Record = std::vector<double>;

// What one press of OK sent, in order.
struct Emitted {
    // Names of the signals in the order they arrived; the tests expect set_log_params first and
    // then exactly one record signal, so a missing or extra emission changes this list.
    QStringList order;
    // All three record signals write here, so it holds whichever record came last, and the signal
    // name in order tells which kind of record it was.
    Record record;
    QString dir;
    bool save_log = false;
};

// Connects one lambda per dialog signal, each capturing e by reference. The connections are never
// removed, so e must outlive any later emission from d; press_ok relies on the single click
// emitting before its local Emitted is returned.
void listen(inversion_parameters& d, Emitted& e)
{
    QObject::connect(&d, &inversion_parameters::set_log_params, [&e](QString& dir, bool save) {
        e.order << "set_log_params";
        e.dir = dir;
        e.save_log = save;
    });
    QObject::connect(&d, &inversion_parameters::inv_params, [&e](std::vector<double> r) {
        e.order << "inv_params";
        e.record = r;
    });
    QObject::connect(&d, &inversion_parameters::polygonal_inv_grid_params, [&e](std::vector<double> r) {
        e.order << "polygonal_inv_grid_params";
        e.record = r;
    });
    QObject::connect(&d, &inversion_parameters::polygonal_inv_params, [&e](std::vector<double> r) {
        e.order << "polygonal_inv_params";
        e.record = r;
    });
}

// Looks up a named child of type W and aborts the whole run with qFatal when it is missing, so
// callers can dereference the result without a null check.
template <typename W>
W* child(QDialog& d, const char* name)
{
    W* w = d.findChild<W*>(name);
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

// Applies "name=value" inputs: line edits take the text, check boxes and
// radio buttons "1"/"0" (a radio button is clicked), combo boxes an index.
void apply(QDialog& d, const QStringList& inputs)
{
    // Inputs are applied in list order, so a later entry can override an earlier one or trigger
    // enabling that a following entry depends on.
    for (const QString& input : inputs) {
        // indexOf finds the first '=', so the value keeps any later '=' and its spaces:
        // "den_limits_min= * " gives the name "den_limits_min" and the value " * ".
        const int eq = input.indexOf('=');
        const QString name = input.left(eq);
        const QString value = input.mid(eq + 1);
        QObject* o = d.findChild<QObject*>(name);
        // QVERIFY2 and QFAIL return from apply, not from the calling test, so the test records the
        // failure but still runs its remaining checks.
        QVERIFY2(o, qPrintable(name));
        // A radio button ignores the value and is clicked, so "lateralInversion=1" and
        // "lateralInversion=0" both select it; a check box takes "1" as checked and anything else
        // as unchecked.
        if (auto* e = qobject_cast<QLineEdit*>(o))
            e->setText(value);
        else if (auto* r = qobject_cast<QRadioButton*>(o))
            r->click();
        else if (auto* c = qobject_cast<QCheckBox*>(o))
            c->setChecked(value == "1");
        else if (auto* b = qobject_cast<QComboBox*>(o))
            b->setCurrentIndex(value.toInt());
        else
            QFAIL(qPrintable("unknown widget kind " + name));
    }
}

// Shows the dialog so the mouse click reaches a visible OK button, then collects whatever the
// click emits; the handlers run during mouseClick, so e is complete when it is returned.
Emitted press_ok(inversion_parameters& d)
{
    Emitted e;
    listen(d, e);
    d.show();
    QTest::mouseClick(child<QPushButton>(d, "ok_button"), Qt::LeftButton);
    return e;
}

// The record of an untouched dialog.
Record defaults()
{
    // Every position not set below stays 0; the limits at minus and plus open_limit stand for a
    // range open on both sides.
    Record r(record_size, 0.0);
    r[iterations] = 5;
    r[step_scale] = 1;
    r[depth_power] = 1;
    r[effective_density] = 0.1;
    r[use_polygons] = 1;
    r[filter_width] = 1;
    r[mass_centre_lines_on] = 1;
    r[mass_centre_line_width] = 0.2;
    r[kind] = 1;
    r[lower_limit] = -open_limit;
    r[upper_limit] = open_limit;
    r[use_uploaded_regularizer] = 1;
    r[final_power] = 1;
    return r;
}

// Prints each value with 10 significant digits, separated by spaces, for the failure messages of
// the record comparisons.
QString describe(const Record& r)
{
    QStringList s;
    for (double v : r)
        s << QString::number(v, 'g', 10);
    return s.join(' ');
}

} // namespace

class TestInversionParameters : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before every test function, so the fake's request and directory lists start
    // empty in each test.
    void init() { fake.clear(); }

    void emittedRecords_data();
    void emittedRecords();
    void eightValueSeedKeepsDefaults();
    void damagedRecordKeepsChoices();
    void cancelEmitsNothing();
    void kindEnabling_data();
    void kindEnabling();
    void restoredKindKeepsUploadedBoxUntilChanged();
    void uploadedRegularizerUnavailable();
    void regTypeShowsEffectiveDensity();
    void powerTypeEnablesFinalPower();
    void densityLimitFieldsFollowCheckbox();
    void stepWarning_data();
    void stepWarning();
    void restoredStepWarningFollowsLanguage();
    void memoryDisplay();
    void memoryFollowsTheForm();
    void logDirectory();
    void texts_data();
    void texts();

private:
    // Its fileRequests list is read and its directories list is filled in logDirectory.
    FakeInteraction fake;
};

// Each row gives the widget inputs, the name of the record signal OK must send, and only the
// record positions that differ from defaults().
void TestInversionParameters::emittedRecords_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QVariantMap>("changes"); // index -> value, against the defaults

    // Turns index/value pairs into a map keyed by the index as text; emittedRecords applies them
    // by index, so their order does not matter.
    auto m = [](std::initializer_list<std::pair<int, double>> l) {
        QVariantMap out;
        for (const auto& p : l)
            out.insert(QString::number(p.first), p.second);
        return out;
    };
    QTest::newRow("untouched") << QStringList() << "inv_params" << m({});
    QTest::newRow("12 iterations") << QStringList{"input_N_iter=12"} << "inv_params" << m({{iterations, 12}});
    // Zero, negative, fractional and empty iteration counts all come out as 1, so the emitted
    // count is never below 1.
    QTest::newRow("0 iterations") << QStringList{"input_N_iter=0"} << "inv_params" << m({{iterations, 1}});
    QTest::newRow("-3 iterations") << QStringList{"input_N_iter=-3"} << "inv_params" << m({{iterations, 1}});
    QTest::newRow("7.5 iterations") << QStringList{"input_N_iter=7.5"} << "inv_params" << m({{iterations, 1}});
    QTest::newRow("no iterations") << QStringList{"input_N_iter="} << "inv_params" << m({{iterations, 1}});
    // "3e-2" is read with its exponent as 0.03, and the non-numeric "abc" for the effective
    // density is sent as 0.
    QTest::newRow("numbers") << QStringList{"input_alpha=0.25", "input_c=3e-2", "input_power=1.5",
                                            "positive_checkbox=1", "input_den=abc"}
                             << "inv_params"
                             << m({{step_scale, 0.25}, {regularization_parameter, 0.03}, {depth_power, 1.5},
                                   {positive_density, 1}, {effective_density, 0}});
    // A step above 1 brings up the warning tested in stepWarning, but OK still sends it unchanged.
    QTest::newRow("step above 1 is sent") << QStringList{"input_alpha=1.5"} << "inv_params"
                                          << m({{step_scale, 1.5}});
    QTest::newRow("regularization") << QStringList{"reg_type=3", "use_init_model_checkbox=1", "init_reg_type=2",
                                                   "use_uploaded_reg_checkbox=0"}
                                    << "inv_params"
                                    << m({{regularization_type, 3}, {use_initial_model, 1},
                                          {initial_regularizer_type, 2}, {use_uploaded_regularizer, 0}});
    QTest::newRow("sign constraint") << QStringList{"sign_account_checkbox=1", "sign_account_type=1",
                                                    "sign_account_data_type=1"}
                                     << "inv_params"
                                     << m({{sign_constraint_on, 1}, {sign_constraint_type, 1}, {sign_source, 1}});
    QTest::newRow("linear power") << QStringList{"power_type=1", "input_final_power=2.5"} << "inv_params"
                                  << m({{power_schedule, 1}, {final_power, 2.5}});
    // A "*" surrounded by spaces still means an open lower bound, sent as -open_limit.
    QTest::newRow("limits * and 3") << QStringList{"den_limits_checkbox=1", "den_limits_min= * ", "den_limits_max=3"}
                                    << "inv_params"
                                    << m({{density_limits_on, 1}, {lower_limit, -open_limit}, {upper_limit, 3}});
    QTest::newRow("limits -0.5 and *") << QStringList{"den_limits_checkbox=1", "den_limits_min=-0.5",
                                                      "den_limits_max=*"}
                                       << "inv_params"
                                       << m({{density_limits_on, 1}, {lower_limit, -0.5}, {upper_limit, open_limit}});
    // An empty bound means no bound on that side, not a bound at 0.
    QTest::newRow("limits empty") << QStringList{"den_limits_checkbox=1", "den_limits_min=", "den_limits_max=  "}
                                  << "inv_params"
                                  << m({{density_limits_on, 1}, {lower_limit, -open_limit}, {upper_limit, open_limit}});
    // Unlike the empty row above, a written 0 is kept as a real bound on both sides.
    QTest::newRow("limits 0 and 0") << QStringList{"den_limits_checkbox=1", "den_limits_min=0", "den_limits_max=0"}
                                    << "inv_params" << m({{density_limits_on, 1}, {lower_limit, 0}, {upper_limit, 0}});
    // The lateral kind is sent as kind 2 through polygonal_inv_grid_params; the layered kind below
    // is kind 3 through polygonal_inv_params; the default grid kind 1 uses inv_params.
    QTest::newRow("lateral") << QStringList{"lateralInversion=1"} << "polygonal_inv_grid_params" << m({{kind, 2}});
    QTest::newRow("lateral, smoothing") << QStringList{"lateralInversion=1", "use_smooth_checkbox=1",
                                                       "filter_type_list=2", "input_filter_param=250"}
                                        << "polygonal_inv_grid_params"
                                        << m({{kind, 2}, {smoothing_on, 1}, {filter_type, 2}, {filter_width, 250}});
    QTest::newRow("layered") << QStringList{"polygonalInversion=1", "input_N_iter=3"} << "polygonal_inv_params"
                             << m({{kind, 3}, {iterations, 3}});
    // These widgets are found and set by name whether or not the form shows them, and their values
    // reach the record.
    QTest::newRow("hidden options") << QStringList{"use_polygons=0", "use_mass_centums_checkbox=0",
                                                   "mass_centrum_width_value=0.7", "fitting_data_type=1",
                                                   "initial_level_checkbox=1", "initial_level_value=12.5"}
                                    << "inv_params"
                                    << m({{use_polygons, 0}, {mass_centre_lines_on, 0}, {mass_centre_line_width, 0.7},
                                          {fitted_data_type, 1}, {initial_level_on, 1}, {initial_level, 12.5}});
}

void TestInversionParameters::emittedRecords()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, signal);
    QFETCH(QVariantMap, changes);
    Record expected = defaults();
    // Overlays the row's changes on the defaults, so a row with no changes expects exactly
    // defaults().
    for (auto it = changes.begin(); it != changes.end(); ++it)
        expected[it.key().toInt()] = it.value().toDouble();

    inversion_parameters d;
    QString dir = "/tmp/inversion-log";
    d.set_log_dir(dir, true);
    apply(d, inputs);
    const Emitted e = press_ok(d);
    // Exactly two emissions, with the log parameters before the record.
    QCOMPARE(e.order, (QStringList{"set_log_params", signal}));
    // OK also closes the dialog.
    QVERIFY(!d.isVisible());
    QCOMPARE(e.dir, QString("/tmp/inversion-log"));
    QVERIFY(e.save_log);
    QCOMPARE(int(e.record.size()), int(record_size));
    // The doubles are compared exactly, so a value read from text, such as 0.03 from "3e-2", must
    // equal the literal in the table.
    QVERIFY2(e.record == expected, qPrintable(describe(e.record) + "\n   expected " + describe(expected)));

    // Reopening with the record and pressing OK gives it back.
    inversion_parameters again;
    // Fills the form before setting the language, the same order as in
    // restoredStepWarningFollowsLanguage.
    again.set_previous_params(e.record);
    again.setLanguage(Language::English);
    const Emitted back = press_ok(again);
    // value(1) gives an empty string when fewer than two signals came, so the comparison fails
    // instead of indexing out of range.
    QCOMPARE(back.order.value(1), signal);
    QVERIFY2(back.record == e.record, qPrintable(describe(back.record) + "\n   expected " + describe(e.record)));
}

// A record of eight values, shorter than record_size, leaves the form as constructed: iterations
// stay 5 rather than 100 and the grid kind stays selected.
void TestInversionParameters::eightValueSeedKeepsDefaults()
{
    inversion_parameters d;
    d.set_previous_params({100, 0.1, 0, 1, 0, 0.02, 0, 0});
    QCOMPARE(child<QLineEdit>(d, "input_N_iter")->text(), QString("5"));
    QCOMPARE(child<QLineEdit>(d, "input_den")->text(), QString("0.1"));
    QVERIFY(child<QRadioButton>(d, "gridInversion")->isChecked());
    // Pressing OK then emits the full default record.
    QCOMPARE(press_ok(d).record, defaults());
}

// Feeds a combo index beyond the box, a negative index, a NaN and an infinite count, then checks
// what OK sends back.
void TestInversionParameters::damagedRecordKeepsChoices()
{
    // Combo indexes the boxes do not have and values that are not numbers
    // never leave a box without a choice or the count below 1.
    Record r = defaults();
    r[regularization_type] = 9;
    r[sign_source] = -1;
    r[power_schedule] = std::numeric_limits<double>::quiet_NaN();
    r[iterations] = std::numeric_limits<double>::infinity();
    inversion_parameters d;
    d.set_previous_params(r);
    const Record out = press_ok(d).record;
    // The out-of-range index 9, the index -1 and the NaN each come back as index 0.
    QCOMPARE(out[regularization_type], 0.0);
    QCOMPARE(out[sign_source], 0.0);
    QCOMPARE(out[power_schedule], 0.0);
    // The infinite count comes back as 2147483647, the largest 32-bit int, which keeps it at least
    // 1.
    QCOMPARE(out[iterations], 2147483647.0);
}

// Cancel hides the dialog without sending anything, not even the log parameters.
void TestInversionParameters::cancelEmitsNothing()
{
    inversion_parameters d;
    Emitted e;
    listen(d, e);
    d.show();
    QTest::mouseClick(child<QPushButton>(d, "cancel_button"), Qt::LeftButton);
    QVERIFY(!d.isVisible());
    QVERIFY(e.order.isEmpty());
}

// Each kind is a comma-separated list of radio buttons clicked in turn from the default grid kind;
// the flags describe the state after the last click.
void TestInversionParameters::kindEnabling_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("gridOptions");  // sign, initial model, limits, uploaded regularizer
    QTest::addColumn<bool>("depthPower");   // power and regularization type
    QTest::addColumn<bool>("positiveShown");
    QTest::addColumn<bool>("logWidgets");
    // The lateral kind disables the grid-only options and depth power but keeps the
    // positive-density box and the log widgets; the layered kind hides the box and disables the
    // log widgets too.
    QTest::newRow("grid -> lateral") << "lateralInversion" << false << false << true << true;
    QTest::newRow("grid -> layers") << "polygonalInversion" << false << false << false << false;
    QTest::newRow("layers -> grid") << "polygonalInversion,gridInversion" << true << true << true << true;
    QTest::newRow("lateral -> layers") << "lateralInversion,polygonalInversion" << false << false << false << false;
    QTest::newRow("layers -> lateral") << "polygonalInversion,lateralInversion" << false << false << true << true;
    QTest::newRow("lateral -> grid") << "lateralInversion,gridInversion" << true << true << true << true;
}

void TestInversionParameters::kindEnabling()
{
    QFETCH(QString, kind);
    QFETCH(bool, gridOptions);
    QFETCH(bool, depthPower);
    QFETCH(bool, positiveShown);
    QFETCH(bool, logWidgets);
    inversion_parameters d;
    // Marking the uploaded regularizer as available makes its check box's state depend only on the
    // kind.
    d.set_uploaded_reg_available(true);
    d.show();
    for (const QString& k : kind.split(','))
        d.findChild<QRadioButton*>(k)->click();
    for (const char* name : {"sign_account_checkbox", "sign_account_type", "use_init_model_checkbox", "init_reg_type",
                             "den_limits_checkbox", "use_uploaded_reg_checkbox"})
        QVERIFY2(d.findChild<QWidget*>(name)->isEnabled() == gridOptions, name);
    // Each label greyed with its field (the starting power's label too).
    for (const char* name : {"input_power", "init_power", "reg_type", "type"})
        QVERIFY2(d.findChild<QWidget*>(name)->isEnabled() == depthPower, name);
    // isVisibleTo checks visibility relative to the dialog, which does not depend on the window
    // itself being on screen.
    for (const char* name : {"positive_density", "positive_checkbox"})
        QVERIFY2(d.findChild<QWidget*>(name)->isVisibleTo(&d) == positiveShown, name);
    for (const char* name : {"log_checkbox", "logDirLabel", "setLogDir"})
        QVERIFY2(d.findChild<QWidget*>(name)->isEnabled() == logWidgets, name);
    // Enabled in every kind.
    for (const char* name : {"input_c", "input_alpha", "power_type", "alpha_pow", "input_N_iter"})
        QVERIFY2(d.findChild<QWidget*>(name)->isEnabled(), name);
}

// Restoring kind 2 from a record leaves the uploaded-regularizer box enabled, unlike clicking
// lateralInversion in kindEnabling.
void TestInversionParameters::restoredKindKeepsUploadedBoxUntilChanged()
{
    Record r = defaults();
    r[kind] = 2;
    inversion_parameters d;
    d.set_previous_params(r);
    // Availability is granted after the record is restored and still enables the box.
    d.set_uploaded_reg_available(true);
    QVERIFY(child<QRadioButton>(d, "lateralInversion")->isChecked());
    QVERIFY(child<QCheckBox>(d, "use_uploaded_reg_checkbox")->isEnabled());
    d.show();
    // Only leaving the grid kind disables it.
    child<QRadioButton>(d, "gridInversion")->click();
    QVERIFY(child<QCheckBox>(d, "use_uploaded_reg_checkbox")->isEnabled());
    child<QRadioButton>(d, "polygonalInversion")->click();
    QVERIFY(!child<QCheckBox>(d, "use_uploaded_reg_checkbox")->isEnabled());
}

// The record asks for the uploaded regularizer, but the box stays disabled while it is
// unavailable, and OK sends 0 in that position.
void TestInversionParameters::uploadedRegularizerUnavailable()
{
    Record r = defaults();
    r[use_uploaded_regularizer] = 1;
    inversion_parameters d;
    d.set_previous_params(r);
    d.set_uploaded_reg_available(false);
    QVERIFY(!child<QCheckBox>(d, "use_uploaded_reg_checkbox")->isEnabled());
    d.show();
    // Switching kinds never enables it.
    child<QRadioButton>(d, "lateralInversion")->click();
    child<QRadioButton>(d, "gridInversion")->click();
    QVERIFY(!child<QCheckBox>(d, "use_uploaded_reg_checkbox")->isEnabled());
    QCOMPARE(press_ok(d).record[use_uploaded_regularizer], 0.0);
}

// Indexes 2 and 3 of reg_type show the effective density label and field, and 0 and 1 hide them;
// the order 2, 1, 3, 0 checks both showing and hiding.
void TestInversionParameters::regTypeShowsEffectiveDensity()
{
    inversion_parameters d;
    QComboBox* type = child<QComboBox>(d, "reg_type");
    // Each setCurrentIndex is followed at once by the visibility check, so the form must react to
    // the index change itself.
    for (int index : {2, 1, 3, 0}) {
        type->setCurrentIndex(index);
        const bool shown = index >= 2;
        QCOMPARE(child<QLabel>(d, "den")->isVisibleTo(&d), shown);
        QCOMPARE(child<QLineEdit>(d, "input_den")->isVisibleTo(&d), shown);
    }
    // A restored focusing record shows it too.
    Record r = defaults();
    r[regularization_type] = 2;
    inversion_parameters restored;
    restored.set_previous_params(r);
    QVERIFY(child<QLineEdit>(restored, "input_den")->isVisibleTo(&restored));
}

// The final power field and its label are enabled only while power_type is at index 1, both when
// chosen in the box and when restored from power_schedule = 1.
void TestInversionParameters::powerTypeEnablesFinalPower()
{
    inversion_parameters d;
    QVERIFY(!child<QLineEdit>(d, "input_final_power")->isEnabled());
    QVERIFY(!child<QLabel>(d, "final_power")->isEnabled());  // the label with its field
    child<QComboBox>(d, "power_type")->setCurrentIndex(1);
    QVERIFY(child<QLineEdit>(d, "input_final_power")->isEnabled());
    QVERIFY(child<QLabel>(d, "final_power")->isEnabled());
    child<QComboBox>(d, "power_type")->setCurrentIndex(0);
    QVERIFY(!child<QLineEdit>(d, "input_final_power")->isEnabled());
    Record r = defaults();
    r[power_schedule] = 1;
    inversion_parameters restored;
    restored.set_previous_params(r);
    QVERIFY(child<QLineEdit>(restored, "input_final_power")->isEnabled());
}

// The limit fields are disabled until the limits box is checked; restored bounds at minus and plus
// open_limit are displayed as "*".
void TestInversionParameters::densityLimitFieldsFollowCheckbox()
{
    inversion_parameters d;
    QVERIFY(!child<QLineEdit>(d, "den_limits_min")->isEnabled());
    child<QCheckBox>(d, "den_limits_checkbox")->setChecked(true);
    QVERIFY(child<QLineEdit>(d, "den_limits_min")->isEnabled());
    QVERIFY(child<QLineEdit>(d, "den_limits_max")->isEnabled());
    Record r = defaults();
    r[lower_limit] = -open_limit;
    r[upper_limit] = open_limit;
    inversion_parameters restored;
    restored.set_previous_params(r);
    QCOMPARE(child<QLineEdit>(restored, "den_limits_min")->text(), QString("*"));
    QCOMPARE(child<QLineEdit>(restored, "den_limits_max")->text(), QString("*"));
    r[lower_limit] = -0.5;
    // An upper bound of 2e6 is also displayed as "*", while -0.5 is shown as written.
    r[upper_limit] = 2e6;
    restored.set_previous_params(r);
    QCOMPARE(child<QLineEdit>(restored, "den_limits_min")->text(), QString("-0.5"));
    QCOMPARE(child<QLineEdit>(restored, "den_limits_max")->text(), QString("*"));
}

// The expected warning text for each language.
void TestInversionParameters::stepWarning_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("warning");
    QTest::newRow("English") << Language::English << QString("Inversion can fall apart. Use step value ≤ 1.");
    QTest::newRow("Russian") << Language::Russian << QString::fromUtf8("Возможно расхождение результатов. Испоьзуйте значения ≤ 1.");
}

// A step of exactly 1 gives no warning; 1.01 fills the label and paints the field red with black
// text; going back to 0.5 clears the label and restores a white field.
void TestInversionParameters::stepWarning()
{
    QFETCH(Language, language);
    QFETCH(QString, warning);
    inversion_parameters d;
    d.setLanguage(language);
    QLineEdit* step = child<QLineEdit>(d, "input_alpha");
    QLabel* label = child<QLabel>(d, "warning");
    step->setText("1");
    QVERIFY(label->text().isEmpty());
    QCOMPARE(step->palette().color(QPalette::Base), QColor(Qt::white));
    step->setText("1.01");
    QCOMPARE(label->text(), warning);
    QCOMPARE(step->palette().color(QPalette::Base), QColor(Qt::red));
    QCOMPARE(step->palette().color(QPalette::Text), QColor(Qt::black));
    step->setText("0.5");
    QVERIFY(label->text().isEmpty());
    QCOMPARE(step->palette().color(QPalette::Base), QColor(Qt::white));
}

// The warning set while filling the form is rewritten when the language changes afterwards.
void TestInversionParameters::restoredStepWarningFollowsLanguage()
{
    // The opening command fills the form before it sets the language.
    Record r = defaults();
    r[step_scale] = 2;
    inversion_parameters d;
    d.set_previous_params(r);
    d.setLanguage(Language::English);
    QCOMPARE(child<QLabel>(d, "warning")->text(), QString("Inversion can fall apart. Use step value ≤ 1."));
    d.setLanguage(Language::Russian);
    QVERIFY(child<QLabel>(d, "warning")->text().startsWith(QString::fromUtf8("Возможно")));
}

// The figure is shown with three decimals, so 1.23456 is shown as 1.235; with 8 as the second
// argument, 1.23456 gives a white label and 9 gives a red one.
void TestInversionParameters::memoryDisplay()
{
    inversion_parameters d;
    d.setLanguage(Language::English);
    d.set_memory(1.23456, 8);
    QLabel* label = child<QLabel>(d, "memory_label");
    QCOMPARE(label->text(), QString("You need ≈ 1.235GB RAM"));
    QCOMPARE(label->styleSheet(), QString("QLabel { background-color : white}"));
    d.setLanguage(Language::Russian);
    d.set_memory(9, 8);
    QCOMPARE(label->text(), QString::fromUtf8("Необходимо ≈ 9.000GB RAM"));
    QCOMPARE(label->styleSheet(), QString("QLabel { background-color : red}"));
    // Shown, not refused.
    QCOMPARE(press_ok(d).order.size(), 2);
}

// The figure follows the form: every change shows the need of the record
// the form now describes, with the log as its box says.
void TestInversionParameters::memoryFollowsTheForm()
{
    using namespace inversion_record;
    // The callback adds a distinct power of two for each input, so the figure shows which choices
    // the record held: 1 plus 2 for the initial model, 4 for the sign constraint, 8 for the
    // layered kind and 16 for the log.
    inversion_parameters d;
    d.setLanguage(Language::English);
    QString logs = "/tmp";
    // The log starts unchecked, so the 16 term is absent until the log box is checked.
    d.set_log_dir(logs, false);
    int calls = 0;
    d.set_memory_need(
        [&calls](const std::vector<double>& r, bool log) {
            ++calls;
            return 1.0 + 2.0 * r[use_initial_model] + 4.0 * r[sign_constraint_on] + 8.0 * (r[kind] == kind_layered)
                   + (log ? 16.0 : 0.0);
        },
        6.5);
    QLabel* label = child<QLabel>(d, "memory_label");
    // The figure is computed as soon as the callback is set: no terms apply, giving 1.000.
    QCOMPARE(label->text(), QString("You need ≈ 1.000GB RAM"));
    QCOMPARE(label->styleSheet(), QString("QLabel { background-color : white}"));
    child<QCheckBox>(d, "use_init_model_checkbox")->setChecked(true);
    QCOMPARE(label->text(), QString("You need ≈ 3.000GB RAM"));
    child<QCheckBox>(d, "sign_account_checkbox")->setChecked(true);
    // 1 + 2 + 4 = 7 exceeds the 6.5 passed with the callback, and the label turns red.
    QCOMPARE(label->text(), QString("You need ≈ 7.000GB RAM"));
    QCOMPARE(label->styleSheet(), QString("QLabel { background-color : red}"));
    child<QCheckBox>(d, "sign_account_checkbox")->setChecked(false);
    // setChecked is used rather than a click, so a programmatic change of kind must update the
    // figure too: 1 + 2 + 8 = 11.
    child<QRadioButton>(d, "polygonalInversion")->setChecked(true);
    QCOMPARE(label->text(), QString("You need ≈ 11.000GB RAM"));
    child<QRadioButton>(d, "gridInversion")->setChecked(true);
    child<QCheckBox>(d, "log_checkbox")->setChecked(true);
    // Back to grid, with the log checked: 1 + 2 + 16 = 19.
    QCOMPARE(label->text(), QString("You need ≈ 19.000GB RAM"));
    QVERIFY(calls > 0);
}

void TestInversionParameters::logDirectory()
{
    inversion_parameters d;
    QString empty;
    // An empty directory is shown as the current path, and the log box follows the flag passed in.
    d.set_log_dir(empty, false);
    QCOMPARE(child<QLabel>(d, "logDirLabel")->text(), QDir::currentPath());
    QVERIFY(!child<QCheckBox>(d, "log_checkbox")->isChecked());

    // The directory button: a cancelled answer changes nothing, a chosen one is shown and sent.
    d.show();
    // No directory is queued in the fake, so this first request comes back cancelled and the label
    // keeps the current path.
    QTest::mouseClick(child<QPushButton>(d, "setLogDir"), Qt::LeftButton);
    QCOMPARE(fake.fileRequests.size(), 1);
    QCOMPARE(fake.fileRequests[0].kind, QString("dir"));
    QCOMPARE(fake.fileRequests[0].caption, QString("Save file"));
    QCOMPARE(child<QLabel>(d, "logDirLabel")->text(), QDir::currentPath());
    // A queued answer, spaces included, is shown in the label and later sent unchanged.
    fake.directories << "/tmp/chosen logs";
    QTest::mouseClick(child<QPushButton>(d, "setLogDir"), Qt::LeftButton);
    QCOMPARE(child<QLabel>(d, "logDirLabel")->text(), QString("/tmp/chosen logs"));
    child<QCheckBox>(d, "log_checkbox")->setChecked(true);
    const Emitted e = press_ok(d);
    QCOMPARE(e.dir, QString("/tmp/chosen logs"));
    QVERIFY(e.save_log);

    // An empty directory handed in is sent as the current directory.
    inversion_parameters fresh;
    // With an empty directory and saving on, OK sends the current path rather than an empty
    // string.
    fresh.set_log_dir(empty, true);
    const Emitted f = press_ok(fresh);
    QCOMPARE(f.dir, QDir::currentPath());
}

// The window title, Cancel text, first tab text and grid button text expected for each language.
void TestInversionParameters::texts_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("tab0");
    QTest::addColumn<QString>("grid");
    QTest::newRow("English") << Language::English << "Inversion parameters" << "Cancel" << "Main" << "Grid";
    QTest::newRow("Russian") << Language::Russian << QString::fromUtf8("Параметры инверсии") << QString::fromUtf8("Отмена")
                             << QString::fromUtf8("Основные") << QString::fromUtf8("Грид");
}

void TestInversionParameters::texts()
{
    QFETCH(Language, language);
    QFETCH(QString, title);
    QFETCH(QString, cancel);
    QFETCH(QString, tab0);
    QFETCH(QString, grid);
    inversion_parameters d;
    // Switching to the other language first means the row only passes if setLanguage rewrites the
    // texts, not if they happen to match the constructed dialog.
    d.setLanguage(language == Language::Russian ? Language::English : Language::Russian);
    d.setLanguage(language);
    QCOMPARE(d.windowTitle(), title);
    QCOMPARE(child<QPushButton>(d, "cancel_button")->text(), cancel);
    QCOMPARE(child<QPushButton>(d, "ok_button")->text(), QString("OK"));
    QCOMPARE(child<QTabWidget>(d, "tabWidget")->tabText(0), tab0);
    QCOMPARE(child<QTabWidget>(d, "tabWidget")->currentIndex(), 0);
    QCOMPARE(child<QRadioButton>(d, "gridInversion")->text(), grid);
    // The test expects this item text in both languages.
    QCOMPARE(child<QComboBox>(d, "power_type")->itemText(1), QString::fromUtf8("Линейное изменение"));
    QCOMPARE(child<QComboBox>(d, "reg_type")->count(), 4);
    // OK is not an auto-default button, and the dialog has the fixed size 551 by 500.
    QVERIFY(!child<QPushButton>(d, "ok_button")->autoDefault());
    QCOMPARE(d.size(), QSize(551, 500));
}

// QTEST_MAIN builds the application and runs each private slot; including the moc output is needed
// because the Q_OBJECT class is defined in this file.
QTEST_MAIN(TestInversionParameters)
#include "tst_inversion_parameters.moc"
