// The main form: every command reaches its slot, the menus hold the entries
// in their order, shortcuts, icons and start states, and the switch between
// Russian and English.

#include "app/interaction.h"
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "fake_interaction.h"
#include "views/surf.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSet>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// Reads the protected receiver count of a signal of any object.
struct Receivers : QObject
{
    // Takes the address of the protected QObject::receivers through a derived class, where access
    // is allowed; the pointer is typed as a QObject member, so it can be applied to any QObject.
    // The signal must be in the SIGNAL() string form, and the result is the number of connections
    // to that signal.
    static int of(const QObject* o, const char* signal)
    {
        return (o->*(&Receivers::receivers))(signal);
    }
};

// Shared by every test. makeWindow clears it first, so it holds only the messages printed while
// the most recent window was being built.
QStringList messagesDuringConstruction;

// Keeps the text of every message, whatever its type (debug, warning and so on), and drops the
// context.
void collectMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    messagesDuringConstruction << text;
}

// The collecting handler is installed only while the constructor runs, so warnings raised during
// construction, such as those from connectSlotsByName, are captured. The previous handler is
// restored afterwards so that later test output goes through it. Each test owns its window through
// the returned pointer, and the window is destroyed when the test ends.
std::unique_ptr<MainWindow> makeWindow()
{
    messagesDuringConstruction.clear();
    QtMessageHandler old = qInstallMessageHandler(collectMessages);
    std::unique_ptr<MainWindow> w(new MainWindow);
    qInstallMessageHandler(old);
    return w;
}

// A command is a named action that is not the action standing for a menu. Unnamed actions, such as
// separators, are skipped. Menu actions are skipped too, because menu() is set on them.
// findChildren searches recursively, so actions owned by menus or toolbars are found as well.
QList<QAction*> commandActions(QWidget* w)
{
    QList<QAction*> out;
    for (QAction* a : w->findChildren<QAction*>())
        if (!a->objectName().isEmpty() && !a->menu())
            out << a;
    return out;
}

// The action that stands for a submenu is named after its menu. This lets expected lists name
// submenus by their menu's object name.
QString entryName(QAction* a)
{
    return a->menu() ? a->menu()->objectName() : a->objectName();
}

// Works for a menu, the menu bar or a toolbar, because each is a QWidget with an ordered action
// list. Hidden actions are included. Each separator becomes "|", so an expected layout can be
// written as one space-separated string, for example "a b | c".
QStringList entries(QWidget* menuOrBar)
{
    QStringList out;
    for (QAction* a : menuOrBar->actions())
        out << (a->isSeparator() ? QStringLiteral("|") : entryName(a));
    return out;
}

// A menu name resolves to the menu's title. Any other name must belong to an action, because the
// action lookup is dereferenced without a check.
QString textOf(MainWindow* w, const QString& name)
{
    if (auto* m = w->findChild<QMenu*>(name))
        return m->title();
    return w->findChild<QAction*>(name)->text();
}

// Every text the language switch may touch: action texts, menu titles and
// tooltips, keyed by object name.
QMap<QString, QString> allTexts(MainWindow* w)
{
    // Action texts are keyed by object name, tooltips by the name plus "#tip", and menu titles by
    // the menu's name. The "#tip" keys are the ones the data tables below use to address tooltips.
    QMap<QString, QString> out;
    for (QAction* a : commandActions(w)) {
        out[a->objectName()] = a->text();
        out[a->objectName() + "#tip"] = a->toolTip();
    }
    // findChildren is recursive, so submenus contribute their titles too.
    for (QMenu* m : w->findChildren<QMenu*>())
        out[m->objectName()] = m->title();
    return out;
}

void setLanguage(MainWindow* w, Language lang)
{
    // The call goes through the meta-object, so setLanguage only needs to be invokable, not
    // public. DirectConnection runs it synchronously, so texts can be read right after. If QVERIFY
    // fails here, it returns only from this helper; the calling test has already been marked
    // failed.
    QVERIFY(QMetaObject::invokeMethod(w, "setLanguage", Qt::DirectConnection, Q_ARG(Language, lang)));
}

} // namespace

// QtTest runs each private slot below as a test function, and calls init before each one and
// cleanup after it.
class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets a new fake. Creating it installs it as interaction(), as
    // messagesGoThroughInteraction shows, so every window built in the test reports through it.
    void init() { fake.reset(new FakeInteraction); }
    // Destroying the fake restores the interaction that was installed before it, so the next test
    // starts clean.
    void cleanup() { fake.reset(); }

    void everyActionReachesItsSlot();
    void mapContextMenusReachTheirSlots();
    void noSlotWithoutObject();
    void formPointersBearObjectNames();
    void menuBarOrder();
    void menuEntries_data();
    void menuEntries();
    void everyActionInExactlyOneMenu();
    void hiddenEntries();
    void toolbar();
    void iconsExistAndOnlyOnToolbarActions();
    void shortcuts_data();
    void shortcuts();
    void noShortcutTwice();
    void everyTextInBothLanguages_data();
    void everyTextInBothLanguages();
    void startStates();
    void windowAndWidgets();
    void formOwnTexts_data();
    void formOwnTexts();
    void languageTexts_data();
    void languageTexts();
    void languageRoundTripRestoresRussian();
    void languageSwitchCounts();
    void otherLanguageValueChangesNothing();
    void fixedTextsNeverSwitch();
    void newProjectChangesNothing();
    void messagesGoThroughInteraction();
    void surfWithoutGraphDoesNothing();
    void offscreenSmoke();

private:
    // Owned by the test object. Tests read what it recorded through its notes, questions and
    // answers.
    std::unique_ptr<FakeInteraction> fake;
};

void TestMainForm::everyActionReachesItsSlot()
{
    auto w = makeWindow();
    // The same form on a plain window: the menus and the toolbar make their
    // own connections to the actions, the main window adds exactly one.
    QMainWindow plain;
    // The form has no MainWindow around it here. Its receiver counts therefore show only the
    // connections that the menus and toolbar themselves make.
    MainWindowForm plainForm;
    plainForm.setupUi(&plain);
    // The window's commands are the table's actions, each once.
    const QList<QAction*> actions = commandActions(w.get());
    QStringList windowNames, tableNames;
    for (QAction* a : actions)
        windowNames << a->objectName();
    for (const FormActionInfo& info : formActions())
        tableNames << info.name;
    windowNames.sort();
    tableNames.sort();
    QCOMPARE(windowNames, tableNames);
    // The set is smaller than the list if a name repeats. For example, [a, a, b] gives a set of 2
    // against a list of 3.
    QCOMPARE(QSet<QString>(windowNames.begin(), windowNames.end()).size(), windowNames.size());
    const QMetaObject* mo = w->metaObject();
    for (QAction* a : actions) {
        // Follows the connectSlotsByName pattern on_<object>_<signal>(). For open_project the slot
        // is "on_open_project_triggered()", which is already in the normalized form that
        // indexOfSlot expects.
        const QByteArray slot = "on_" + a->objectName().toLatin1() + "_triggered()";
        const int index = mo->indexOfSlot(slot.constData());
        QVERIFY2(index >= 0, slot.constData());
        QCOMPARE(mo->method(index).methodType(), QMetaMethod::Slot);
        // The action with the same name on the plain form, used as the baseline.
        QAction* bare = plain.findChild<QAction*>(a->objectName());
        QVERIFY(bare);
        // Exactly one connection above the baseline. A slot wired both by name and by hand would
        // count +2 and run twice per trigger.
        QVERIFY2(Receivers::of(a, SIGNAL(triggered())) == Receivers::of(bare, SIGNAL(triggered())) + 1,
                 slot.constData());
    }
}

void TestMainForm::mapContextMenusReachTheirSlots()
{
    auto w = makeWindow();
    // Both plots must use CustomContextMenu, or customContextMenuRequested is never emitted. Each
    // must also have its on_ slot with a QPoint parameter, and exactly one receiver so that the
    // slot runs once per request.
    for (const char* name : {"observed_axes", "calculated_axes"}) {
        QWidget* plot = w->findChild<QWidget*>(name);
        QVERIFY(plot);
        QCOMPARE(plot->contextMenuPolicy(), Qt::CustomContextMenu);
        const QByteArray slot = QByteArray("on_") + name + "_customContextMenuRequested(QPoint)";
        QVERIFY(w->metaObject()->indexOfSlot(slot.constData()) >= 0);
        QCOMPARE(Receivers::of(plot, SIGNAL(customContextMenuRequested(QPoint))), 1);
    }
}

void TestMainForm::noSlotWithoutObject()
{
    // connectSlotsByName warns about every on_ slot without its object.
    auto w = makeWindow();
    // Any captured message that mentions connectSlotsByName fails the test, and the failure shows
    // that message.
    for (const QString& m : messagesDuringConstruction)
        QVERIFY2(!m.contains("connectSlotsByName"), qPrintable(m));
    const QMetaObject* mo = w->metaObject();
    // Starting at methodOffset skips the methods inherited from QMainWindow and its bases, so only
    // methods declared by MainWindow itself are checked.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QByteArray name = mo->method(i).name();
        if (!name.startsWith("on_"))
            continue;
        // The object name lies between "on_" and the last underscore, so it may contain
        // underscores itself. For example, "on_observed_axes_customContextMenuRequested" gives
        // "observed_axes". name() carries no parameter list.
        const int end = name.lastIndexOf('_');
        const QString object = QString::fromLatin1(name.mid(3, end - 3));
        QVERIFY2(w->findChild<QObject*>(object), name.constData());
    }
}

void TestMainForm::formPointersBearObjectNames()
{
    auto w = makeWindow();
    MainWindowForm* ui = w->ui;
    QCOMPARE(w->objectName(), QString("MainWindow"));
    for (const FormActionInfo& info : formActions()) {
        // Each table action exists exactly once, and its QObject parent is the window itself
        // rather than a menu or toolbar.
        const auto found = w->findChildren<QAction*>(info.name);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first()->parent(), w.get());
    }
    // Together with the per-name check above, equal counts mean the window holds no named command
    // outside the table.
    QCOMPARE(int(formActions().size()), commandActions(w.get()).size());
    // The window holds exactly the table's menus, with no extra QMenu and none duplicated.
    QCOMPARE(w->findChildren<QMenu*>().size(), int(formMenus().size()));
    for (const FormMenuInfo& info : formMenus())
        QCOMPARE(w->findChildren<QMenu*>(info.name).size(), 1);
    // A sample of the record's pointers.
    QCOMPARE(ui->open_project, w->findChild<QAction*>("open_project"));
    // The form record's pointers must address the objects that carry these names, whatever their
    // spelling.
    QCOMPARE(ui->ecportXYslices, w->findChild<QAction*>("ecportXYslices"));
    QCOMPARE(ui->menu, w->findChild<QMenu*>("menu"));
    QCOMPARE(ui->recalcRegularizerMenu, w->findChild<QMenu*>("recalcRegularizerMenu"));
    QCOMPARE(ui->Model3D, w->findChild<QWidget*>("Model3D"));
    QCOMPARE(ui->treeWidget, w->findChild<QTreeWidget*>("treeWidget"));
    // The pointer is converted to QWidget* so that QCOMPARE compares two values of the same type.
    QCOMPARE(static_cast<QWidget*>(ui->model_colorscale), w->findChild<QWidget*>("model_colorscale"));
    // Container widgets under the names the form gives them; layouts are looked up separately
    // below, since they are not widgets.
    for (const char* name : {"centralwidget", "splitter", "layoutWidget", "line", "scale_label", "layoutWidget1",
                             "statusbar", "toolBar", "dockWidget", "dockWidgetContents", "menubar"})
        QVERIFY2(w->findChild<QWidget*>(name), name);
    for (const char* name : {"gridLayout_2", "gridLayout", "verticalLayout"})
        QVERIFY2(w->findChild<QLayout*>(name), name);
}

void TestMainForm::menuBarOrder()
{
    auto w = makeWindow();
    // The bar holds only the eight menus, in this order and with no separator.
    QCOMPARE(entries(w->menuBar()),
             QString("file_menu edit_menu view_menu model_menu forward_menu inversion_menu preferences_menu help_menu")
                 .split(' '));
}

void TestMainForm::menuEntries_data()
{
    // One row per menu of the form's table; its entries are the actions and
    // submenus the table puts under it, in the table's order.
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("content");
    // Actions whose menu is this menu and submenus whose parent is this menu go into one map keyed
    // by row. The map's ascending keys give the display order: rows {3: b, 1: a} become "a b".
    // Because no "|" is ever added, a menu in the table may contain no separators.
    for (const FormMenuInfo& menu : formMenus()) {
        QMap<int, QString> rows;
        for (const FormActionInfo& a : formActions())
            if (a.menu && qstrcmp(a.menu, menu.name) == 0)
                rows.insert(a.row, a.name);
        for (const FormMenuInfo& m : formMenus())
            if (m.parent && qstrcmp(m.parent, menu.name) == 0)
                rows.insert(m.row, m.name);
        // Rows are named after the menu, so a failure names the menu it concerns.
        QTest::newRow(menu.name) << QString(menu.name) << QStringList(rows.values()).join(' ');
    }
}

void TestMainForm::menuEntries()
{
    QFETCH(QString, menu);
    QFETCH(QString, content);
    auto w = makeWindow();
    QMenu* m = w->findChild<QMenu*>(menu);
    QVERIFY(m);
    // An empty string would split into one empty entry, so a menu with no table entries is
    // reported here instead.
    QVERIFY2(!content.isEmpty(), "a menu without entries");
    QCOMPARE(entries(m), content.split(' '));
    // A submenu is a child of the menu that holds it.
    for (QAction* a : m->actions())
        if (a->menu())
            QCOMPARE(a->menu()->parent(), m);
}

void TestMainForm::everyActionInExactlyOneMenu()
{
    auto w = makeWindow();
    // Seventeen names, matching the toolbar layout checked in toolbar().
    const QSet<QString> toolbarActions = {"open_project", "open3Dgrd", "save_project", "save3Dgrid", "view_limits",
                                          "auto_window_size", "view_cube", "view_horizons", "view_cube_horizons",
                                          "view_faults", "view_profiles", "changeView", "edit_horizons",
                                          "horizons_table", "forward_grid", "inversion", "horizonInversion"};
    for (QAction* a : commandActions(w.get())) {
        int menus = 0, bars = 0;
        // associatedWidgets lists every widget the action was added to. The menu bar is not a
        // QMenu, so an action placed directly on the bar would count as zero menus.
        for (QWidget* holder : a->associatedWidgets()) {
            if (qobject_cast<QMenu*>(holder))
                ++menus;
            else if (qobject_cast<QToolBar*>(holder))
                ++bars;
        }
        QVERIFY2(menus == 1, qPrintable(a->objectName()));
        // Toolbar actions appear on the bar exactly once; every other command never appears there.
        QCOMPARE(bars, toolbarActions.contains(a->objectName()) ? 1 : 0);
    }
}

void TestMainForm::hiddenEntries()
{
    auto w = makeWindow();
    // Counts an action only if its own visible flag is set; submenus are named as in entries().
    auto visibleEntries = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            if (a->isVisible())
                out << entryName(a);
        return out;
    };
    // Export: seven entries and two submenus, without "Text table" and "Effects".
    QCOMPARE(visibleEntries(w->ui->export_menu),
             QString("export_XYZDens export_XYZVp exportYZslices exportXZslices ecportXYslices exportVerticalSlice "
                     "export_faults_menu menu export_const_value_surface")
                 .split(' '));
    // Import: four entries and one submenu, without "Effects".
    QCOMPARE(visibleEntries(w->ui->import_menu),
             QString("importXYZDens import_faults import_profiles_scheme importTM2Dmodels menu_2").split(' '));
    // Extra: four entries, no way to show the dock.
    QCOMPARE(visibleEntries(w->ui->view_additional_menu),
             QString("view_faults view_profiles show_3Daxes show_mapsAxes").split(' '));
    // The window starts in Russian, so these are the Russian texts of the two axis toggles.
    QCOMPARE(textOf(w.get(), "show_3Daxes"), QString("Оси (3D)"));
    QCOMPARE(textOf(w.get(), "show_mapsAxes"), QString("Оси (Карты)"));
}

void TestMainForm::toolbar()
{
    auto w = makeWindow();
    QToolBar* bar = w->ui->toolBar;
    // Placed at the top, with 16-pixel icons.
    QCOMPARE(w->toolBarArea(bar), Qt::TopToolBarArea);
    QCOMPARE(bar->iconSize(), QSize(16, 16));
    // The trailing "|" requires a separator after the last action.
    QCOMPARE(entries(bar),
             QString("open_project open3Dgrd | save_project save3Dgrid | view_limits auto_window_size | view_cube "
                     "view_horizons view_cube_horizons view_faults view_profiles changeView | edit_horizons "
                     "horizons_table | forward_grid inversion horizonInversion |")
                 .split(' '));
    // Palette colours set on the toolbar by the form.
    QCOMPARE(bar->palette().color(QPalette::Active, QPalette::ToolTipBase), QColor(255, 255, 220));
    QCOMPARE(bar->palette().color(QPalette::Disabled, QPalette::Text), QColor(127, 127, 127));
    QCOMPARE(bar->palette().color(QPalette::Active, QPalette::Button), QColor(255, 255, 255));
}

void TestMainForm::iconsExistAndOnlyOnToolbarActions()
{
    auto w = makeWindow();
    // The file each of the 17 toolbar actions is expected to use, relative to the :/Images
    // resource prefix.
    const QMap<QString, QString> icons = {
        {"open_project", "open_blue.png"},       {"open3Dgrd", "open_1.png"},
        {"save_project", "save_proj2.png"},      {"save3Dgrid", "save.png"},
        {"view_limits", "window_size.png"},      {"auto_window_size", "fit__window.png"},
        {"view_cube", "cube_opac.png"},          {"view_horizons", "surface_opac.png"},
        {"view_cube_horizons", "cube_surf.png"}, {"view_faults", "faults_icon2.png"},
        {"view_profiles", "net.png"},            {"changeView", "slice.png"},
        {"edit_horizons", "up_down.png"},        {"horizons_table", "spreadsheet.png"},
        {"forward_grid", "start_green.png"},     {"inversion", "start_inv.png"},
        {"horizonInversion", "start_inv_horizon.png"},
    };
    QSet<qint64> seen;
    for (auto it = icons.begin(); it != icons.end(); ++it) {
        // Both the file and a decodable image must exist in the compiled resources.
        const QString path = ":/Images/" + it.value();
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QAction* a = w->findChild<QAction*>(it.key());
        QVERIFY(!a->icon().isNull());
        // The action's icon must render at the toolbar's 16×16 size, not just be non-null.
        QVERIFY(!a->icon().pixmap(16, 16).isNull());
        seen.insert(image.cacheKey());
    }
    // Resources that no toolbar action uses but that must still be present.
    QVERIFY(QFile::exists(":/Images/stop.png"));
    QVERIFY(QFile::exists(":/Images/logo3D.png"));
    QVERIFY(!w->windowIcon().isNull());
    // The drawings differ from each other.
    QSet<QByteArray> pictures;
    // Iterating a QMap yields its values, so this reads each icon file once. If two entries had
    // identical bytes, the set would hold 16 entries against 17 and the comparison below would
    // fail.
    for (const QString& file : icons) {
        QFile f(":/Images/" + file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        pictures.insert(f.readAll());
    }
    QCOMPARE(pictures.size(), icons.size());
    // Commands outside the table above must carry no icon.
    for (QAction* a : commandActions(w.get()))
        if (!icons.contains(a->objectName()))
            QVERIFY2(a->icon().isNull(), qPrintable(a->objectName()));
}

void TestMainForm::shortcuts_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("keys");
    // The eleven actions with a shortcut; each row runs the shortcuts test once.
    const char* rows[][2] = {
        {"open_project", "Ctrl+O"}, {"save_project", "Ctrl+S"}, {"actionUndo", "Ctrl+Z"},
        {"forward_grid", "Ctrl+F"}, {"inversion", "Ctrl+I"},    {"horizons_table", "Ctrl+T"},
        {"view_limits", "Ctrl+W"},  {"view_dens", "Ctrl+1"},    {"view_reg", "Ctrl+2"},
        {"view_Vp", "Ctrl+3"},      {"view_Vs", "Ctrl+4"},
    };
    for (const auto& r : rows)
        QTest::newRow(r[0]) << QString(r[0]) << QString(r[1]);
}

void TestMainForm::shortcuts()
{
    QFETCH(QString, action);
    QFETCH(QString, keys);
    auto w = makeWindow();
    // Both sides go through QKeySequence, so the portable text in the row parses to the same
    // sequence the form set.
    QCOMPARE(w->findChild<QAction*>(action)->shortcut(), QKeySequence(keys));
    // Only these eleven actions have shortcuts, and the switch keeps them.
    int withShortcut = 0;
    for (QAction* a : commandActions(w.get()))
        withShortcut += a->shortcut().isEmpty() ? 0 : 1;
    // Repeated in every row: any other command with a shortcut raises the count above 11.
    QCOMPARE(withShortcut, 11);
    setLanguage(w.get(), Language::English);
    // The language switch must leave the shortcut unchanged.
    QCOMPARE(w->findChild<QAction*>(action)->shortcut(), QKeySequence(keys));
}

void TestMainForm::noShortcutTwice()
{
    // In the table and on the window, in both languages.
    QSet<QString> inTable;
    for (const FormActionInfo& info : formActions()) {
        // A null shortcut field marks a table action without a shortcut.
        if (!info.shortcut)
            continue;
        // Converting through QKeySequence normalizes the spelling, so two spellings of one chord
        // collide. An empty result means the text did not parse.
        const QString keys = QKeySequence(info.shortcut).toString();
        QVERIFY2(!keys.isEmpty(), info.name);
        QVERIFY2(!inTable.contains(keys), info.name);
        inTable.insert(keys);
    }
    auto w = makeWindow();
    for (Language lang : {Language::Russian, Language::English}) {
        setLanguage(w.get(), lang);
        QMap<QString, QString> owner;
        // All actions are checked, menu actions included, and every sequence each action holds,
        // not only its primary one.
        for (QAction* a : w->findChildren<QAction*>()) {
            for (const QKeySequence& keys : a->shortcuts()) {
                const QString k = keys.toString();
                // On a repeat, the message names the key and both actions that hold it.
                QVERIFY2(!owner.contains(k), qPrintable(k + ": " + owner.value(k) + ", " + a->objectName()));
                owner.insert(k, a->objectName());
            }
        }
        // The window's keys must equal the table's keys exactly: none missing and none added, in
        // either language.
        QCOMPARE(QSet<QString>(owner.keyBegin(), owner.keyEnd()), inTable);
    }
}

void TestMainForm::everyTextInBothLanguages_data()
{
    // Every action and menu of the form's table.
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");  // empty: one text in both languages
    for (const FormActionInfo& info : formActions())
        QTest::newRow(info.name) << QString(info.name) << QString::fromUtf8(info.english)
                                 << QString::fromUtf8(info.russian);
    for (const FormMenuInfo& info : formMenus())
        QTest::newRow(info.name) << QString(info.name) << QString::fromUtf8(info.english)
                                 << QString::fromUtf8(info.russian);
}

void TestMainForm::everyTextInBothLanguages()
{
    QFETCH(QString, object);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    QVERIFY(!english.trimmed().isEmpty());
    // Any character in the Unicode Cyrillic block counts as Russian.
    const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    // Skipped when one text serves both languages, because that text may be in either script.
    if (!russian.isEmpty()) {
        // Each text in its own language: a swap of the two shows here.
        QVERIFY2(!english.contains(cyrillic), qPrintable(english));
        QVERIFY2(russian.contains(cyrillic), qPrintable(russian));
    }
    auto w = makeWindow();
    // Switching back and forth twice catches a switch that works only the first time.
    for (Language lang : {Language::English, Language::Russian, Language::English, Language::Russian}) {
        setLanguage(w.get(), lang);
        // For example, in Russian a row with an empty Russian text expects its English text.
        QCOMPARE(textOf(w.get(), object), lang == Language::English || russian.isEmpty() ? english : russian);
    }
}

void TestMainForm::startStates()
{
    auto w = makeWindow();
    // Checkable and checked at start.
    const QSet<QString> checked = {"view_cube", "view_dens", "color_by_depth", "individual_coloring_level",
                                   "view_abs_reg", "reg_not_recalc", "maps_equal_xy", "view_faults",
                                   "view_profiles", "show_3Daxes", "show_mapsAxes"};
    // Checkable but unchecked at start. An action in neither set must not be checkable.
    const QSet<QString> uncheckedCheckable = {"view_horizons", "view_cube_horizons", "view_reg", "view_Vp",
                                              "view_Vs", "color_by_density", "common_coloring_level",
                                              "view_init_reg", "reg_del_means", "reg_del_mins", "show_top",
                                              "edit_horizons"};
    // edit_horizons, view_faults and view_profiles are disabled but still shown. view_faults and
    // view_profiles also start checked.
    const QSet<QString> disabled = {"export_text_table", "save_effects", "import_effects", "showDock",
                                    "edit_horizons", "view_faults", "view_profiles"};
    // Hidden at start, which is why hiddenEntries does not see them.
    const QSet<QString> hidden = {"export_text_table", "save_effects", "import_effects", "showDock"};
    for (QAction* a : commandActions(w.get())) {
        const QString n = a->objectName();
        QVERIFY2(a->isCheckable() == (checked.contains(n) || uncheckedCheckable.contains(n)), qPrintable(n));
        QVERIFY2(a->isChecked() == checked.contains(n), qPrintable(n));
        QVERIFY2(a->isEnabled() == !disabled.contains(n), qPrintable(n));
        QVERIFY2(a->isVisible() == !hidden.contains(n), qPrintable(n));
    }
    QVERIFY(!w->ui->changeView->isCheckable());
    // Every menu is enabled and its entry is visible, including menus whose actions are all hidden
    // or disabled.
    for (QMenu* m : w->findChildren<QMenu*>()) {
        QVERIFY(m->isEnabled());
        QVERIFY(m->menuAction()->isVisible());
    }
    // Dock hidden at start; showDock, the action named for it, is hidden as well.
    QVERIFY(w->ui->dockWidget->isHidden());
    QCOMPARE(w->project_version, 2);
}

void TestMainForm::windowAndWidgets()
{
    auto w = makeWindow();
    MainWindowForm* ui = w->ui;
    // The geometry and title come from the form.
    QCOMPARE(w->size(), QSize(1387, 705));
    QCOMPARE(w->windowTitle(), QString("Tolmera3D"));
    QCOMPARE(w->palette().color(QPalette::Active, QPalette::Window), QColor(Qt::white));
    QCOMPARE(w->palette().color(QPalette::Disabled, QPalette::Base), QColor(Qt::white));
    QCOMPARE(ui->splitter->orientation(), Qt::Horizontal);
    QCOMPARE(ui->splitter->count(), 2);
    // The left side of the splitter holds the plot column and the right side holds the 3D area.
    QCOMPARE(ui->splitter->widget(0), ui->layoutWidget);
    QCOMPARE(ui->splitter->widget(1), ui->layoutWidget1);
    // The two plots are stacked in this order.
    QCOMPARE(ui->verticalLayout->indexOf(ui->observed_axes), 0);
    QCOMPARE(ui->verticalLayout->indexOf(ui->calculated_axes), 1);
    int row, col, rowSpan, colSpan;
    // getItemPosition reads the cell and spans of the widget at the given layout index. Model3D
    // sits at row 0, column 0, spanning 4 rows and 1 column.
    ui->gridLayout->getItemPosition(ui->gridLayout->indexOf(ui->Model3D), &row, &col, &rowSpan, &colSpan);
    QCOMPARE(QList<int>({row, col, rowSpan, colSpan}), QList<int>({0, 0, 4, 1}));
    ui->gridLayout->getItemPosition(ui->gridLayout->indexOf(ui->model_colorscale),
                                    &row, &col, &rowSpan, &colSpan);
    // Only the colour scale's cell is checked here, not its spans.
    QCOMPARE(QList<int>({row, col}), QList<int>({2, 1}));
    ui->gridLayout->getItemPosition(ui->gridLayout->indexOf(ui->line), &row, &col, &rowSpan, &colSpan);
    // The line spans the same four rows as Model3D, at column 3.
    QCOMPARE(QList<int>({row, col, rowSpan, colSpan}), QList<int>({0, 3, 4, 1}));
    QCOMPARE(ui->scale_label->text(), QString());
    QCOMPARE(w->dockWidgetArea(ui->dockWidget), Qt::LeftDockWidgetArea);
    QCOMPARE(ui->treeWidget->headerItem()->text(0), QString("Element"));
    // The tree holds four fixed English items.
    QCOMPARE(ui->treeWidget->topLevelItemCount(), 4);
    QStringList items;
    for (int i = 0; i < 4; ++i)
        items << ui->treeWidget->topLevelItem(i)->text(0);
    QCOMPARE(items, QStringList({"Density", "Horizons", "Regularizer", "Vp"}));
    QCOMPARE(ui->toolBar->windowTitle(), QString("toolBar"));
    // The toolbar action's icon text is checked separately from its text and tooltip.
    QCOMPARE(ui->inversion->iconText(), QString("Gravity inversion"));
}

void TestMainForm::formOwnTexts_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("text");
    // Texts as the form alone sets them, a mix of both languages, before MainWindow applies one. A
    // "#tip" suffix selects the tooltip.
    const char* rows[][2] = {
        {"forward_grid", "Grid"},
        {"horizons_table", "Layer's densities"},
        {"clear_horizons", "Cear horizons"},
        {"calc_means", "Расчет средних"},
        {"new_model", "New model"},
        {"open3Dgrd", "3D Grid"},
        {"multiply_cube", "Уножить на куб"},
        {"centralRegularizer", "Единичная амплитуда"},
        {"save_deltaVz", "Разностное поле"},
        {"horizonInversion", "Подбор границы"},
        {"smooth3Dgrid", "Сгладить"},
        {"centralRegularizerOnHeights", "Амплитуда по мощности слоя"},
        {"open_project", "Project"},
        {"view_Vp", "Vp"},
        {"menuData_type", "Data type"},
        {"view_limits_menu", "Размеры окна"},
        {"mapsMenu", "Карты"},
        {"file_menu", "File"},
        {"menu", "Средняя плотность"},
        {"open3Dgrd#tip", "Open 3D Grid"},
        {"forward_grid#tip", "Решить прямую задачу"},
        {"edit_horizons#tip", "Edit horizons"},
        {"view_cube#tip", "Show cube"},
    };
    for (const auto& r : rows)
        QTest::newRow(r[0]) << QString(r[0]) << QString(r[1]);
}

void TestMainForm::formOwnTexts()
{
    // The form alone, on a plain window, before any language is chosen.
    QFETCH(QString, object);
    QFETCH(QString, text);
    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);
    // Strips the suffix: "open3Dgrd#tip" becomes "open3Dgrd", and a name without '#' is unchanged.
    const QString name = object.section('#', 0, 0);
    QString actual;
    // Menus are checked before actions, in the same way as textOf.
    if (object.endsWith("#tip"))
        actual = window.findChild<QAction*>(name)->toolTip();
    else if (auto* m = window.findChild<QMenu*>(name))
        actual = m->title();
    else
        actual = window.findChild<QAction*>(name)->text();
    QCOMPARE(actual, text);
}

void TestMainForm::languageTexts_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    // Keys use the allTexts form; a "#tip" row checks a toolbar tooltip.
    const char* rows[][3] = {
        {"open3Dgrd", "3D density grid", "3D грид плотности"},
        {"save_deltaVz", "Residual field", "Разностное поле"},
        {"actionUndo", "Undo", "Отмена"},
        {"delete_profiles_scheme", "Profiles", "Схема профилей"},
        {"clear_horizons", "Horizons", "Горизонты"},
        {"clear_3D_grid", "3D density grid", "3D грид плотности"},
        {"clear_Vp", "3D Vp grid", "3D грид Vp"},
        {"clear_regularizer", "Regularizer", "Регуляризатор"},
        {"delete_faults", "Faults", "Разломы"},
        {"regrid", "Regrid", "Параметры разбиения"},
        {"show_top", "Show top", "Показать верх модели"},
        {"horizons_table", "Layers table", "Слои"},
        {"Create_empty_grid", "Empty 3D grid", "По координатам"},
        {"Zparams", "Using horizons", "По горизонтам"},
        {"fill_zeros", "Reset to zero", "Обнулить плотность"},
        {"gardner_formula", "Vp → Density", "Скорость → Плотность"},
        {"inverse_gardner_formula", "Density → Vp", "Плотность → Скорость"},
        {"forward_grid", "Forward", "Прямая задача"},
        {"inversion", "3D grid", "3D грид"},
        {"horizonInversion", "Fit horizon", "Подбор границы"},
        {"centralRegularizer", "Constant amplitude", "Единичная ампилитуда"},
        {"centralRegularizerOnHeights", "Thickness based amplitude", "Амплитуда по мощности слоя"},
        {"smooth3Dgrid", "Smooth", "Сгладить"},
        {"reg_not_recalc", "Initial", "Исходный"},
        {"about_programm", "About programm", "О программе"},
        {"new_model", "New project", "Новый проект"},
        {"exportVerticalSlice", "Vertical slice (section)", "Вертикальный срез (разрез)"},
        {"view_cube_horizons", "3D Grid + Horizons", "3D грид + Горизонты"},
        {"color_by_density", "Density (top)", "Плотность (кровля)"},
        {"file_menu", "File", "Файл"},
        {"export_faults_menu", "Faults", "Разломы"},
        {"edit_3Dmodel_menu", "3D Grid", "3D грид плотности"},
        {"view_limits_menu", "Limits", "Размеры окон"},
        {"menuData_type", "Model type", "Тип модели"},
        {"view_3D_menu", "3D Grid", "3D Грид"},
        {"Gardner_menu", "Gardner's formula", "Формула Гарднера"},
        {"menuMath_2", "Math", "Математические операции"},
        {"centralRegularizerMenu_2", "Central regularizer", "Срединный регуляризатор"},
        {"help_menu", "Help", "Помощь"},
        {"open_project#tip", "Open project", "Открыть проект"},
        {"open3Dgrd#tip", "Open 3D density grid", "Открыть 3D плотностной грид"},
        {"view_cube_horizons#tip", "3D grid + horizons", "3D Грид + Горизонты"},
        {"view_profiles#tip", "Profiles", "Схема профилей"},
        {"forward_grid#tip", "Forward gravity", "Решить прямую задачу"},
        {"inversion#tip", "Gravity inversion", "Обратная задача (3D grid)"},
        {"horizonInversion#tip", "Fir horizon's shape", "Подбор формы границы"},
    };
    for (const auto& r : rows)
        QTest::newRow(r[0]) << QString(r[0]) << QString(r[1]) << QString(r[2]);
}

void TestMainForm::languageTexts()
{
    QFETCH(QString, object);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    auto w = makeWindow();
    // The window starts in Russian.
    QCOMPARE(w->language, Language::Russian);
    // value() gives an empty string for an unknown key, and no row expects an empty text, so a
    // wrong key fails.
    QCOMPARE(allTexts(w.get()).value(object), russian);
    setLanguage(w.get(), Language::English);
    QCOMPARE(w->language, Language::English);
    QCOMPARE(allTexts(w.get()).value(object), english);
    setLanguage(w.get(), Language::Russian);
    // Switching back to Russian must restore the Russian text.
    QCOMPARE(allTexts(w.get()).value(object), russian);
}

void TestMainForm::languageRoundTripRestoresRussian()
{
    auto w = makeWindow();
    setLanguage(w.get(), Language::Russian);
    const auto first = allTexts(w.get());
    setLanguage(w.get(), Language::English);
    // Switching to English must change at least one text.
    QVERIFY(allTexts(w.get()) != first);
    setLanguage(w.get(), Language::Russian);
    // The whole map, tooltips included, returns exactly to the Russian state.
    QCOMPARE(allTexts(w.get()), first);
    // Same value twice changes nothing.
    setLanguage(w.get(), Language::Russian);
    QCOMPARE(allTexts(w.get()), first);
}

void TestMainForm::languageSwitchCounts()
{
    // 83 action texts, 33 menu titles and the 17 toolbar tooltips differ
    // between the two languages; everything else is shared.
    auto w = makeWindow();
    setLanguage(w.get(), Language::Russian);
    // Both maps come from the same objects, so they have the same keys.
    const auto ru = allTexts(w.get());
    setLanguage(w.get(), Language::English);
    const auto en = allTexts(w.get());
    int actionTexts = 0, menuTitles = 0, tips = 0;
    for (auto it = ru.begin(); it != ru.end(); ++it) {
        if (it.value() == en.value(it.key()))
            continue;
        // A differing tooltip counts only when its action is on the toolbar. Other differing
        // tooltips follow their action's text and are not counted.
        if (it.key().endsWith("#tip")) {
            QAction* a = w->findChild<QAction*>(it.key().section('#', 0, 0));
            if (a->associatedWidgets().contains(w->ui->toolBar))
                ++tips;
        }
        else if (w->findChild<QMenu*>(it.key()))
            ++menuTitles;
        else
            ++actionTexts;
    }
    QCOMPARE(menuTitles, 33);
    // Toolbar tooltips are switched; others follow their action's text.
    for (QAction* a : commandActions(w.get()))
        if (!a->associatedWidgets().contains(w->ui->toolBar) && a != w->ui->inversion)
            QCOMPARE(a->toolTip(), QString(a->text()).remove('&').trimmed());
    QCOMPARE(actionTexts, 83);
    QCOMPARE(tips, 17);
}

void TestMainForm::otherLanguageValueChangesNothing()
{
    auto w = makeWindow();
    // An item the preferences' language list does not offer keeps the
    // language and every text, in either language.
    for (const Language language : {Language::English, Language::Russian}) {
        setLanguage(w.get(), language);
        const auto texts = allTexts(w.get());
        for (const double item : {2.0, -1.0}) {
            // Starts from the window's own preferences, resized to ten items: missing items are
            // filled with zeros and extra items are dropped.
            std::vector<double> record = w->preferences;
            record.resize(10, 0.0);
            record[0] = 1;
            // Item 7 is set to a value outside the language list, and the window must then keep
            // both its language and all its texts.
            record[7] = item;
            w->set_preferences(record);
            QCOMPARE(w->language, language);
            QCOMPARE(allTexts(w.get()), texts);
        }
    }
}

void TestMainForm::fixedTextsNeverSwitch()
{
    auto w = makeWindow();
    // Texts identical in both languages; the trailing spaces in the two "Сместить" texts are part
    // of the text.
    const QMap<QString, QString> fixed = {
        {"view_regularizer_menu", "Регуляризатор"}, {"view_abs_reg", "Модуль"},
        {"view_init_reg", "Исходный"},              {"menu", "Средняя плотность"},
        {"menu_2", "Средняя плотность"},            {"move_3Dgrid_tozero", "Сместить координаты на 0 "},
        {"move_horizons_tozero", "Сместить координаты на 0 "},
        {"importXYZDens", "XYZσ"},                  {"view_Vp", "Vp"},
        {"view_Vs", "Vs"},                          {"ML_density_conversion", "ML"},
        {"actionZ_XY", "Z:XY"},                     {"maps_equal_xy", "1:1"},
        {"vertical_gradient", "∂σ/∂z"},             {"export_const_value_surface", "Поверхность постоянного значения"},
        {"showDock", "Dock"},
    };
    // English, then Russian, then English, so a change in either direction would show.
    for (Language lang : {Language::English, Language::Russian, Language::English}) {
        setLanguage(w.get(), lang);
        for (auto it = fixed.begin(); it != fixed.end(); ++it)
            QCOMPARE(textOf(w.get(), it.key()), it.value());
        QCOMPARE(w->windowTitle(), QString("Tolmera3D"));
        QCOMPARE(w->ui->toolBar->windowTitle(), QString("toolBar"));
        QCOMPARE(w->ui->treeWidget->topLevelItem(0)->text(0), QString("Density"));
        // inversion keeps its icon text even though its tooltip switches.
        QCOMPARE(w->ui->inversion->iconText(), QString("Gravity inversion"));
    }
    // Edit > Delete in English.
    setLanguage(w.get(), Language::English);
    QStringList texts;
    // Entries of Edit > Delete in display order, hidden ones included.
    for (QAction* a : w->ui->delete_menu_2->actions())
        texts << a->text();
    QCOMPARE(texts, QStringList({"Horizons", "3D density grid", "3D Vp grid", "Regularizer", "Faults", "Profiles"}));
}

void TestMainForm::newProjectChangesNothing()
{
    auto w = makeWindow();
    // A 2×2×2 grid filled with 1.5, so any clearing of the grid would be visible.
    w->den_grid = vector3D(2, vector2D(2, std::vector<data_type>(2, 1.5f)));
    const auto texts = allTexts(w.get());
    w->ui->new_model->trigger();
    // After the trigger the grid keeps its outer size, no text changes, and no note or question
    // reaches the interaction.
    QCOMPARE(w->den_grid.size(), std::size_t(2));
    QCOMPARE(allTexts(w.get()), texts);
    QVERIFY(fake->notes.isEmpty());
    QVERIFY(fake->questions.isEmpty());
}

void TestMainForm::messagesGoThroughInteraction()
{
    auto w = makeWindow();
    // Both calls must reach the installed fake, each sorted into its own list.
    w->show_error("3D density grid is empty");
    w->show_message("Ok");
    QCOMPARE(fake->errors(), QStringList{"3D density grid is empty"});
    QCOMPARE(fake->messages(), QStringList{"Ok"});
    // The first note carries an empty title.
    QCOMPARE(fake->notes.first().title, QString());
    // Questions take the scripted answer, then the default button.
    fake->answers << QMessageBox::No;
    QCOMPARE(interaction()->question("Tolmera3D", "?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
             QMessageBox::No);
    QCOMPARE(interaction()->question("Tolmera3D", "?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
             QMessageBox::Yes);
    // Both questions are recorded, whether the answer was scripted or the default.
    QCOMPARE(fake->questions.size(), 2);
    // Removing the fake restores the previous interaction.
    Interaction* installed = interaction();
    QCOMPARE(installed, static_cast<Interaction*>(fake.get()));
    // Destroying the fake restores the earlier interaction, which must be a DialogInteraction. The
    // reset in cleanup then has nothing left to do.
    fake.reset();
    QVERIFY(interaction() != installed);
    QVERIFY(dynamic_cast<DialogInteraction*>(interaction()));
}

void TestMainForm::surfWithoutGraphDoesNothing()
{
    // A Surf with no graph: every call below must run without one and add no series or surfaces.
    Surf surf(nullptr);
    surf.setAlpha(128);
    // The alpha value is still stored without a graph.
    QCOMPARE(surf.alpha, 128);
    surf.updateAxesRanges();
    surf.clearSurfaces();
    surf.clearFaults();
    std::vector<QString> names{"F1"};
    surf.addFaults({{{QVector3D(0, 0, 1), QVector3D(0, 0, 2)}}}, names);
    surf.setFaultsVisible(false);
    surf.changeTheme(2);
    QVERIFY(surf.fault_series.isEmpty());
    QVERIFY(surf.surfaces.isEmpty());
    QCOMPARE(surf.selectedHorizon(), -1);
    QCOMPARE(surf.selectedPoint(), QPoint(-1, -1));
    // The bookkeeping goes on without a graph: cleared bounds are reset.
    QCOMPARE(surf.min_x, 1e20);
    QCOMPARE(surf.max_z, -1e20);
    // The SIGNAL string selects the signal named selectedPoint, not the getter of the same name
    // checked above.
    QSignalSpy spy(&surf, SIGNAL(selectedPoint(QPoint)));
    // point_selected must re-emit the point it receives, once and unchanged.
    surf.point_selected(QPoint(3, 4));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toPoint(), QPoint(3, 4));
}

void TestMainForm::offscreenSmoke()
{
    auto w = makeWindow();
    // On the offscreen platform no OpenGL graph is made, yet the Surf still exists without one.
    QVERIFY(!w->graph);  // no OpenGL offscreen
    QVERIFY(w->surf);
    QVERIFY(!w->surf->graph);
    w->show();
    // Waits until the window is actually shown, then processes pending events, so that anything
    // scheduled at startup has run.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    // Showing the window must neither open the dock nor reveal the showDock action, and no message
    // may have reached the interaction.
    QVERIFY(w->ui->dockWidget->isHidden());
    QVERIFY(!w->ui->showDock->isVisible());
    QVERIFY(fake->notes.isEmpty());
    w->close();
    QCoreApplication::processEvents();
}

// Creates the application object and runs every private slot of TestMainForm.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
