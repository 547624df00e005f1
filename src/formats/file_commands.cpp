/*
 * Helpers that the File menu's open and save commands call around a codec. Suffix checks classify
 * a chosen name. The text builders turn a refusal, a codec status or a read count into a message
 * in the requested language through BilingualText pairs. The name builders make a name fit to be
 * part of a file name and derive one file per horizon, and map_geometry picks the node geometry
 * written with a map. The functions share no state, and save_whole_file and write_failure pass
 * straight to codec_io.
 */
#include "formats/file_commands.h"

#include "formats/file_io.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/path_text.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

QString cube_file_filter()
{
    // Both cases for dialogs that match patterns case-sensitively.
    return QStringLiteral("Tolmera 3D grid (*.3Dgrd) ;; SEG-Y(*.sgy *.segy *.SGY *.SEGY)");
}

QString lower_suffix(const QString& path)
{
    // suffix() is the part after the last dot, so "cube.old.SGY" gives "sgy" and a name without a
    // dot gives "".
    return QFileInfo(path).suffix().toLower();
}

CubeFileKind cube_file_kind(const QString& path)
{
    // Compared in lower case: "Cube.3DGRD" is OwnCube, while "cube.grd" is Unknown.
    const QString suffix = lower_suffix(path);
    if (suffix == QLatin1String("3dgrd"))
        return CubeFileKind::OwnCube;
    if (suffix == QLatin1String("sgy") || suffix == QLatin1String("segy"))
        return CubeFileKind::SegY;
    return CubeFileKind::Unknown;
}

QStringList cube_file_suffixes()
{
    // The spellings the messages show; cube_file_kind compares names against their lower-case
    // forms.
    return {QStringLiteral("3Dgrd"), QStringLiteral("sgy"), QStringLiteral("segy")};
}

QString unknown_suffix_text(const QString& path, const QStringList& accepted, Language language)
{
    const QString shown = shown_path(path);
    const QString suffix = QFileInfo(path).suffix();
    const QString list = accepted.join(QStringLiteral(", "));
    // "model" (no dot) gets the no-suffix text and "model.xyz" the text naming "xyz"; either way
    // the list of accepted suffixes follows as a second sentence.
    const QString refused =
        suffix.isEmpty() ? BilingualText(Russian("Файл \"%1\" не открыт: у имени нет расширения."),
                                         English("File \"%1\" was not opened: its name has no suffix."))
                               .in(language)
                               .arg(shown)
                         : BilingualText(Russian("Файл \"%1\" не открыт: расширение \"%2\" не читается."),
                                         English("File \"%1\" was not opened: the suffix \"%2\" is not read here."))
                               .in(language)
                               .arg(shown, suffix);
    return refused + BilingualText(Russian(" Читаются файлы с расширениями %1 (в любом регистре)."),
                                   English(" Accepted suffixes: %1 (in any case)."))
                         .in(language)
                         .arg(list);
}

bool is_grd_name(const QString& path)
{
    return lower_suffix(path) == QLatin1String("grd");
}

QString safe_file_name_part(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        // Control characters, DEL, both slashes, the drive colon and the wildcard and quoting
        // characters each become one "_": "a/b:c" gives "a_b_c".
        const bool bad = c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('/') ||
                         c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*') ||
                         c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') ||
                         c == QLatin1Char('>') || c == QLatin1Char('|');
        out += bad ? QLatin1Char('_') : c;
    }
    // With the separators gone ".." can no longer climb out of the folder, but
    // keep it out of names anyway.
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("_"));
    // Pairs of dots are replaced until none is left ("a...b" gives "a_.b"). Trimming comes last,
    // so a name of blanks gives "", and horizon_file_name then leaves out the layer part.
    return out.trimmed();
}

QString horizon_file_name(const QString& chosen, int i, const QString& layer_name)
{
    const QFileInfo info(chosen);
    // The chosen name itself lies in the chosen folder; only the layer name
    // comes from elsewhere.
    // The whole chosen name up to its last dot: "model.2024 A.grd" gives
    // "model.2024 A 1.grd", never "model 1.grd", which "model.2025 B.grd"
    // would give as well.
    QString name = info.completeBaseName() + QLatin1Char(' ') + QString::number(i);
    const QString layer = safe_file_name_part(layer_name);
    if (!layer.isEmpty())
        name += QLatin1Char(' ') + layer;
    // For the chosen "/data/model.grd", i = 2 and the layer "Top/Base", the result is "/data/model
    // 2 Top_Base.grd".
    return info.absolutePath() + QLatin1Char('/') + name + QStringLiteral(".grd");
}

std::vector<double> map_geometry(std::size_t rows, std::size_t columns, const std::vector<double>& x,
                                 const std::vector<double>& y, const std::vector<std::vector<double>>& candidates)
{
    // No nodes means no geometry, whatever the vectors hold.
    if (rows == 0 || columns == 0)
        return {};
    // Node vectors of the matching lengths take precedence over every candidate.
    if (x.size() == columns && y.size() == rows)
        return geometry_of_nodes(x, y);
    // Counts compare as exact doubles, and only the first six values are kept: a seven-value
    // candidate starting 100, 50 matches a map of 50 rows of 100 columns.
    for (const std::vector<double>& p : candidates)
        if (p.size() >= 6 && p[0] == static_cast<double>(columns) && p[1] == static_cast<double>(rows))
            return std::vector<double>(p.begin(), p.begin() + 6);
    return {};
}

QString file_failure_text(const QString& path, const CodecStatus& status, Language language, bool writing)
{
    const QString text = status.message(language);
    const QString shown = shown_path(path);
    // The codec's text is shown as it is when it already names the file, by its shown path or by
    // its bare file name.
    if (status.code() == CodecError::UnknownFormat || text.contains(shown)
        || text.contains(QFileInfo(path).fileName()))
        return text;
    const BilingualText failed = writing ? BilingualText(Russian("Не удалось сохранить файл \"%1\": %2"),
                                                         English("Can't save file \"%1\": %2"))
                                         : BilingualText(Russian("Не удалось прочитать файл \"%1\": %2"),
                                                         English("Can't read file \"%1\": %2"));
    return failed.in(language).arg(shown, text);
}

CodecStatus save_whole_file(const QString& path, const QByteArray& bytes)
{
    return codec_io::write_whole_file(path, bytes);
}

CodecStatus write_failure(const QFileDevice& file, int saved_errno)
{
    // The reason comes from the file or the system, so both languages get the same text.
    const QString reason = codec_io::failure_reason(file, saved_errno);
    return CodecStatus::failure(CodecError::WriteFailed, English(reason), Russian(reason));
}

QString non_finite_read_text(long long count, Language language)
{
    if (count == 0)
        return QString();
    return BilingualText(Russian("прочитано ячеек без конечного значения (NaN или бесконечность): %1"),
                         English("cells read without a finite value (NaN or infinity): %1"))
        .in(language)
        .arg(count);
}

QString blank_read_text(const QString& path, long long count, Language language)
{
    // Zero or a negative count gives no note; otherwise only the file's name, not its folder, is
    // shown.
    if (count <= 0)
        return QString();
    return BilingualText(Russian("\"%1\": пустых узлов (бланков): %2, приняты равными 0"),
                         English("\"%1\": blank nodes: %2, taken as 0"))
        .in(language)
        .arg(QFileInfo(path).fileName())
        .arg(count);
}

QString blank_field_read_text(const QString& path, long long count, Language language)
{
    if (count <= 0)
        return QString();
    return BilingualText(Russian("\"%1\": пустых узлов (бланков): %2, без данных"),
                         English("\"%1\": blank nodes: %2, no data"))
        .in(language)
        .arg(QFileInfo(path).fileName())
        .arg(count);
}
