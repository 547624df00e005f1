// The SEG-Y read's words to the user: the status line's notes on how the
// file's order met the cube and on a turned survey, the question asked
// before a survey is turned, and the agreement to a turn kept for the file.
#include "formats/segy.h"

#include "common/bilingual_text.h"
#include "formats/file_io.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <cmath>

using namespace codec_io;

// Builds the status-line note on how the file's order was mapped onto the cube. It gathers at most
// three notes: the exchange, one reversal note and the serpentine note. Each is rendered in
// `language` and joined with "; ". When no flag is set the result is an empty string. For example,
// lines_along_y false with only rows_reversed gives "rows read in reverse order (in the file y
// falls from line to line)".
QString segy_reversal_text(const segy_placement& placement, Language language)
{
    QList<BilingualText> notes;
    // Where y and x run in the file: from line to line or along the lines.
    const bool y_across = !placement.lines_along_y;
    if (placement.lines_along_y)
        notes << BilingualText(Russian("строки и столбцы переставлены местами (в файле линии идут вдоль y)"),
                               English("rows and columns exchanged (in the file the lines run along y)"));
    // Both reversals are tested first so that one combined note replaces two separate ones. The
    // else-if chain then adds at most one reversal note.
    if (placement.rows_reversed && placement.columns_reversed)
        notes << (y_across ? BilingualText(Russian("строки и столбцы прочитаны в обратном порядке (в файле y убывает от "
                                                   "линии к линии, x — вдоль линий)"),
                                           English("rows and columns read in reverse order (in the file y falls from "
                                                   "line to line and x along the lines)"))
                           : BilingualText(Russian("строки и столбцы прочитаны в обратном порядке (в файле y убывает "
                                                   "вдоль линий, x — от линии к линии)"),
                                           English("rows and columns read in reverse order (in the file y falls along "
                                                   "the lines and x from line to line)")));
    else if (placement.rows_reversed)
        notes << (y_across ? BilingualText(Russian("строки прочитаны в обратном порядке (в файле y убывает от линии к линии)"),
                                           English("rows read in reverse order (in the file y falls from line to line)"))
                           : BilingualText(Russian("строки прочитаны в обратном порядке (в файле y убывает вдоль линий)"),
                                           English("rows read in reverse order (in the file y falls along the lines)")));
    else if (placement.columns_reversed)
        notes << (y_across ? BilingualText(Russian("столбцы прочитаны в обратном порядке (в файле x убывает вдоль линий)"),
                                           English("columns read in reverse order (in the file x falls along the lines)"))
                           : BilingualText(Russian("столбцы прочитаны в обратном порядке (в файле x убывает от линии к линии)"),
                                           English("columns read in reverse order (in the file x falls from line to line)")));
    // Serpentine order is independent of the exchange and the reversals, so its note is added
    // whatever they say.
    if (placement.serpentine)
        notes << BilingualText(Russian("линии, идущие в другую сторону, чем первая, прочитаны каждая в своём "
                                       "направлении (порядок «змейкой»)"),
                               English("lines that run the other way than the first read each in its own direction "
                                       "(serpentine order)"));
    // Notes are translated only here, so the list above stays language-neutral until the end.
    QStringList texts;
    for (const BilingualText& note : notes)
        texts << note.in(language);
    return texts.join(QStringLiteral("; "));
}

// Builds the yes/no question asked before a survey is turned, filled from the placement's angle,
// turn, pivot, bin sizes and largest shift.
QString segy_turn_question(const QString& path, const segy_placement& p, Language language)
{
    // Lengths under 100 m keep two decimals and larger ones none: 12.5 gives "12.50" and 250 gives
    // "250".
    auto metres = [](double v) { return QString::number(v, 'f', v < 100 ? 2 : 0); };
    // The turn is shown as a magnitude and its sign picks the word "clockwise" or
    // "counter-clockwise" below. Pivot coordinates use 12 significant digits so that large map
    // coordinates such as 512345.67 print whole rather than in exponent form. The shift is rounded
    // to whole metres.
    const QString name = display_name(path), lines = QString::number(p.line_angle, 'f', 1),
                  turn = QString::number(std::fabs(p.rotation), 'f', 1), bin_x = metres(p.bin_x),
                  bin_y = metres(p.bin_y), shift = QString::number(p.farthest_shift, 'f', 0),
                  px = QString::number(p.pivot_x, 'g', 12), py = QString::number(p.pivot_y, 'g', 12);
    // Both languages are built with the same nine arguments in the same order, and .in() picks
    // one. A negative rotation reads as clockwise; zero or positive reads as counter-clockwise.
    return BilingualText(
               English(QStringLiteral("The survey in SEG-Y file \"%1\" has its lines at %2\u00b0 to the x axis; this "
                                      "program's grids run along x and y. Open it turned %3 by %4\u00b0 onto the x and "
                                      "y axes about its first trace (x %5, y %6)? Its bins keep their size (%7 x %8 m); "
                                      "its traces then lie up to %9 m from where the file puts them. No leaves the "
                                      "project as it is.")
                           .arg(name, lines, p.rotation < 0 ? QStringLiteral("clockwise")
                                                            : QStringLiteral("counter-clockwise"),
                                turn, px, py, bin_x, bin_y, shift)),
               Russian(QStringLiteral("Линии съёмки в SEG-Y файле \"%1\" идут под углом %2\u00b0 к оси x, а сетки "
                                      "программы идут вдоль осей x и y. Открыть её, повернув %3 на %4\u00b0 вокруг первой "
                                      "трассы (x %5, y %6) на оси x и y? Размер ячеек сохранится (%7 x %8 м); трассы "
                                      "окажутся до %9 м от мест, указанных в файле. «Нет» оставляет проект как есть.")
                           .arg(name, lines, p.rotation < 0 ? QStringLiteral("по часовой стрелке")
                                                            : QStringLiteral("против часовой стрелки"),
                                turn, px, py, bin_x, bin_y, shift)))
        .in(language);
}

// The status-line note for a survey that has been turned, formatted as in segy_turn_question so
// that the note repeats the numbers the user agreed to.
QString segy_turn_note(const segy_placement& p, Language language)
{
    // Only an exactly zero rotation counts as no turn; then no note is given.
    if (p.rotation == 0)
        return QString();
    const QString turn = QString::number(std::fabs(p.rotation), 'f', 1),
                  lines = QString::number(p.line_angle, 'f', 1), px = QString::number(p.pivot_x, 'g', 12),
                  py = QString::number(p.pivot_y, 'g', 12);
    return BilingualText(
               English(QStringLiteral("survey turned %1 by %2\u00b0 about its first trace (x %3, y %4) onto the x and y "
                                      "axes (its lines ran at %5\u00b0)")
                           .arg(p.rotation < 0 ? QStringLiteral("clockwise") : QStringLiteral("counter-clockwise"),
                                turn, px, py, lines)),
               Russian(QStringLiteral("съёмка повёрнута %1 на %2\u00b0 вокруг первой трассы (x %3, y %4) на оси x и y "
                                      "(её линии шли под углом %5\u00b0)")
                           .arg(p.rotation < 0 ? QStringLiteral("по часовой стрелке")
                                               : QStringLiteral("против часовой стрелки"),
                                turn, px, py, lines)))
        .in(language);
}

namespace {

// The file's identity as the agreement keeps it: its full path, size and
// modification time.
struct FileStamp {
    // Stored as the absolute path, so relative and absolute names of one file compare equal.
    QString path;
    // -1 until a stamp is taken.
    qint64 size = -1;
    // Milliseconds since the epoch.
    qint64 modified = 0;
};

FileStamp stamp(const QString& path)
{
    // Each call queries the file system afresh, so a file rewritten since the last stamp gives a
    // new size or time.
    const QFileInfo info(path);
    return {info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

}  // namespace

// True only when an agreement has been recorded and the file is the same one, unchanged, and would
// be turned by exactly the same angle. A rewritten file or a different computed rotation makes the
// question be asked again.
bool SegyTurnAgreement::holds(const QString& path, const segy_placement& placement) const
{
    const FileStamp s = stamp(path);
    // A default agreement has an empty path, so it never holds.
    return !path_.isEmpty() && s.path == path_ && s.size == size_ && s.modified == modified_ &&
           placement.rotation == rotation_;
}

// Records the file's current stamp with the rotation agreed to. It replaces any earlier agreement,
// so only one file's agreement is kept at a time.
void SegyTurnAgreement::agree(const QString& path, const segy_placement& placement)
{
    const FileStamp s = stamp(path);
    path_ = s.path;
    size_ = s.size;
    modified_ = s.modified;
    rotation_ = placement.rotation;
}

// Drops the agreement when another file is named. For the same path it is kept even if the file
// has changed, and holds() then rejects it by its size or time.
void SegyTurnAgreement::forget_unless(const QString& path)
{
    // Comparing absolute paths keeps a relative name of the agreed file from clearing the
    // agreement.
    if (!path_.isEmpty() && QFileInfo(path).absoluteFilePath() != path_)
        *this = SegyTurnAgreement();
}
