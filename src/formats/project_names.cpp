// The names of a project file and of its sidecars, from the name the user
// chose.
#include "formats/project_file.h"

#include <QFileInfo>

namespace {

// Counts as a project name only with the suffix 3dproj in any case and more than seven characters,
// so "a.3dproj" qualifies but a bare ".3dproj" does not.
bool has_project_suffix(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("3dproj"), Qt::CaseInsensitive) == 0 &&
           path.size() > 7;
}

}  // namespace

QString project_file_name(const QString& chosen)
{
    if (chosen.isEmpty() || has_project_suffix(chosen))
        return chosen;
    QString name = chosen;
    // A trailing dot is dropped first, so "scan." becomes "scan.3Dproj", not "scan..3Dproj".
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name + QStringLiteral(".3Dproj");
}

QString project_display_name(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    if (has_project_suffix(name))
        name.chop(7);
    return name;
}

QString project_sidecar_path(const QString& project_path, const QString& extension)
{
    if (has_project_suffix(project_path))
        return project_path.left(project_path.size() - 6) + extension;
    return project_path + QLatin1Char('.') + extension;
}
