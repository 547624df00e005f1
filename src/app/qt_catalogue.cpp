#include "app/qt_catalogue.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

// Owned by the application; installed while the language is Russian.
QPointer<QTranslator> g_catalogue;
bool g_installed = false;

}  // namespace

bool use_qt_catalogue(int language)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const bool russian = language == 0;
    if (russian == g_installed && (!russian || g_catalogue))
        return g_installed;
    if (!russian) {
        if (g_catalogue)
            QCoreApplication::removeTranslator(g_catalogue);
        g_installed = false;
        return false;
    }
    if (!g_catalogue) {
        auto* catalogue = new QTranslator(app);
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
