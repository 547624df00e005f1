#include "app/qt_catalogue.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

// Qt's catalogue for what Qt shows by itself: standard buttons, message
// boxes, file dialogs, the context menus and key names of input fields.
// Other texts of Qt (the error strings of files and processes, which the
// program's own messages quote) stay as Qt writes them.
class WidgetCatalogue : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        static const char* const shown[] = {
            "QPlatformTheme", "QGnomeTheme", "QDialogButtonBox", "QMessageBox", "QFileDialog",
            "QFileSystemModel", "QFileDialogTreeView", "QSideBar", "QWidgetTextControl", "QLineEdit",
            "QAbstractSpinBox", "QInputDialog", "QColorDialog", "QProgressDialog", "QScrollBar",
            "QUnicodeControlCharacterMenu", "QErrorMessage", "QShortcut", "QKeySequenceEdit", "QTabBar",
            "QToolBar", "QDockWidget", "QMdiSubWindow", "QCalendarWidget", "QDateTimeEdit", "QWizard",
        };
        if (!context)
            return QString();
        for (const char* name : shown)
            if (qstrcmp(context, name) == 0)
                return QTranslator::translate(context, source, disambiguation, n);
        return QString();
    }
};

// Owned by the application; installed while the language is Russian.
QPointer<QTranslator> g_catalogue;
bool g_installed = false;

}  // namespace

bool use_qt_catalogue(Language language)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const bool russian = language == Language::Russian;
    if (russian == g_installed && (!russian || g_catalogue))
        return g_installed;
    if (!russian) {
        if (g_catalogue)
            QCoreApplication::removeTranslator(g_catalogue);
        g_installed = false;
        return false;
    }
    if (!g_catalogue) {
        auto* catalogue = new WidgetCatalogue(app);
        if (!catalogue->load(QStringLiteral("qtbase_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
            delete catalogue;
            g_installed = false;
            return false;  // not installed on this machine: Qt's texts stay English
        }
        g_catalogue = catalogue;
    }
    g_installed = QCoreApplication::installTranslator(g_catalogue);
    return g_installed;
}

bool qt_catalogue_installed()
{
    return g_installed && g_catalogue;
}
