/*
 * Reads and writes fault sticks as Charisma text. The reader splits each line into fields and
 * reads the inline and crossline numbers as truncated integers and x, y and z as coordinates
 * within the limit. It takes the last field as the stick number and the fields between z and it as
 * the name. It opens a new fault when the name differs from the previous point's, and a new stick
 * when the stick number changes, filling the point, inline and crossline arrays in step. The set
 * is built locally and moved into the caller's only on success. The writer turns the same arrays
 * back into tab-separated lines, passing names through charisma_name_field so they read back
 * unchanged.
 */
#include "formats/fault_sticks.h"

#include "common/coordinate_limit.h"
#include "formats/file_commands.h"
#include "formats/file_io.h"
#include "common/text_lines.h"
#include "common/number_fields.h"
#include "common/text_numbers.h"

#include <QSet>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <tuple>
#include <new>
#include <utility>

using namespace codec_io;

namespace {

// The columns of a Charisma line that hold numbers, as the messages name
// them.
enum class Column { Inline, Crossline, X, Y, Z, Stick };

// Column words for bad_line's English text; the final return is reached only for a value outside
// the enumeration.
QString column_english(Column c)
{
    switch (c) {
    case Column::Inline: return QStringLiteral("the inline number");
    case Column::Crossline: return QStringLiteral("the crossline number");
    case Column::X: return QStringLiteral("x");
    case Column::Y: return QStringLiteral("y");
    case Column::Z: return QStringLiteral("z");
    case Column::Stick: return QStringLiteral("the stick number");
    }
    return QString();
}

QString column_russian(Column c)
{
    switch (c) {
    case Column::Inline: return QStringLiteral("номер инлайна");
    case Column::Crossline: return QStringLiteral("номер кросслайна");
    case Column::X: return QStringLiteral("x");
    case Column::Y: return QStringLiteral("y");
    case Column::Z: return QStringLiteral("z");
    case Column::Stick: return QStringLiteral("номер стика");
    }
    return QString();
}

// Field `field` (counted from 1) of a line does not read as the number its
// column holds.
CodecStatus bad_line(const QString& path, qint64 line, int field, const QString& text, Column column)
{
    return CodecStatus::failure(
        CodecError::BadValue,
        English(QStringLiteral("File \"%1\", line %2, field %3: \"%4\" is not a number; %5 is expected there")
            .arg(display_name(path)).arg(line).arg(field).arg(text, column_english(column))),
        Russian(QStringLiteral("Файл \"%1\", строка %2, поле %3: \"%4\" не является числом; здесь ожидается %5")
            .arg(display_name(path)).arg(line).arg(field).arg(text, column_russian(column))));
}

// A real truncated to an int; false when the field is not a number or does
// not fit.
bool read_whole(const QString& field, int& out)
{
    double v = 0;
    if (!number_fields::read_number(field, v))
        return false;
    // Truncates toward zero before the range check: "12.9" gives 12 and "-3.7" gives -3, so a
    // fractional field is accepted.
    v = std::trunc(v);
    if (v < double(std::numeric_limits<int>::min()) || v > double(std::numeric_limits<int>::max()))
        return false;
    out = int(v);
    return true;
}

// A coordinate the views can hold (coordinate_fits): success, or why the
// field of the given line is refused.
CodecStatus read_coordinate(const QString& path, qint64 line, int index, const QString& field, Column column,
                            float& out)
{
    double v = 0;
    // index counts from 0 while the message counts from 1: x, at index 3, is reported as field 4.
    if (!number_fields::read_number(field, v))
        return bad_line(path, line, index + 1, field, column);
    if (!coordinate_fits(v))
        return coordinate_on_line(path, line, v);
    out = float(v);
    return {};
}

}  // namespace

QString charisma_name_field(const QString& name)
{
    // The name as the reader gives it back: blanks kept (one between words,
    // as the reader joins the fields of a name), and no character that
    // would end a field: ";" and a comma not between two digits.
    QString out = name.simplified();
    // For example "Fault  A;1,2" becomes "Fault A;1,2" after simplified(), then "Fault A_1,2": the
    // ";" is replaced and the comma between 1 and 2 is kept as a decimal comma, while "A,B" gives
    // "A_B".
    for (int i = 0; i < out.size(); ++i) {
        const bool decimal_comma = out[i] == QLatin1Char(',') && i > 0 && i + 1 < out.size() && out[i - 1].isDigit()
                                   && out[i + 1].isDigit();
        if (out[i] == QLatin1Char(';') || (out[i] == QLatin1Char(',') && !decimal_comma))
            out[i] = QLatin1Char('_');
    }
    return out;
}

CodecStatus read_charisma_fault_sticks(const QString& path, FaultSticks& out)
try {
    QFile file;
    if (CodecStatus status = open_text_for_reading(file, path); !status)
        return status;
    // Interpretation packages on Russian Windows write names in CP1251.
    text_lines::Reader in(file);

    FaultSticks read;
    // Compared only between points of the same fault; the first point of each fault is placed by
    // the branches below, whatever its stick number.
    int previous_stick = 0;
    qint64 line_number = 0;
    QString text;
    while (in.next(text)) {
        ++line_number;
        const number_fields::Split split = number_fields::split(text);
        const QStringList& f = split.fields;
        // The field count is checked before ambiguity, so a short line whose numbers cannot be
        // told apart is skipped, not refused.
        if (f.size() < 8)
            continue;
        if (split.ambiguous)
            return numbers_apart_on_line(path, line_number);

        FaultPoint p;
        int inline_number = 0, crossline_number = 0, stick = 0;
        if (!read_whole(f[1], inline_number))
            return bad_line(path, line_number, 2, f[1], Column::Inline);
        if (!read_whole(f[2], crossline_number))
            return bad_line(path, line_number, 3, f[2], Column::Crossline);
        for (auto [field, column, value] :
             {std::tuple<int, Column, float*>{3, Column::X, &p.x}, {4, Column::Y, &p.y}, {5, Column::Z, &p.z}})
            if (CodecStatus status = read_coordinate(path, line_number, field, f[field], column, *value); !status)
                return status;
        // A name holding blanks spreads over several fields: the stick
        // number is the last field, the name all between z and it.
        const int last = f.size() - 1;
        // With exactly eight fields last is 7 and the name is f[6] alone; with ten, last is 9 and
        // the name joins f[6], f[7] and f[8].
        if (!read_whole(f[last], stick))
            return bad_line(path, line_number, last + 1, f[last], Column::Stick);
        const QString name = f.mid(6, last - 6).join(QLatin1Char(' '));

        // emplace_back(1) opens a fault holding one empty stick, so the push_back below always has
        // a stick to append to.
        if (read.sticks.empty()) {
            read.inline_type = f[0].contains(QLatin1String("inline"), Qt::CaseInsensitive);
            read.sticks.emplace_back(1);
            read.inlines.emplace_back(1);
            read.crosslines.emplace_back(1);
            read.names.push_back(name);
        } else if (name == read.names.back()) {
            // Only a change counts: stick numbers 1, 1, 2, 2 give two sticks, and 1, 2, 1 give
            // three.
            if (stick != previous_stick) {
                read.sticks.back().emplace_back();
                read.inlines.back().emplace_back();
                read.crosslines.back().emplace_back();
            }
        } else {
            // A new fault even when this name was used by an earlier fault, since only the last
            // fault's name is compared.
            read.sticks.emplace_back(1);
            read.inlines.emplace_back(1);
            read.crosslines.emplace_back(1);
            read.names.push_back(name);
        }
        // The three arrays grow together, so inlines and crosslines keep the shape of sticks.
        read.sticks.back().back().push_back(p);
        read.inlines.back().back().push_back(inline_number);
        read.crosslines.back().back().push_back(crossline_number);
        previous_stick = stick;
    }
    // next() returning false ends the loop both at the end of the file and on a failure; this
    // status tells the two apart.
    if (CodecStatus status = text_read_status(path, in, file); !status)
        return status;
    // Reached when every line had fewer than eight fields, an empty file included.
    if (read.sticks.empty())
        return CodecStatus::failure(
            CodecError::UnknownFormat,
            English(QStringLiteral("File \"%1\" holds no fault sticks").arg(display_name(path))),
            Russian(QStringLiteral("Файл \"%1\" не содержит разломов").arg(display_name(path))));
    out = std::move(read);
    return {};
} catch (const std::bad_alloc&) {
    return out_of_memory_reading(path);
}

CodecStatus write_charisma_fault_sticks(const QString& path, const FaultSticks& faults, int fault)
{
    // Only a nonnegative index is checked; any negative value selects every fault.
    if (fault >= 0 && std::size_t(fault) >= faults.sticks.size())
        return CodecStatus::failure(CodecError::BadGrid, English(QStringLiteral("There is no such fault")),
                                    Russian(QStringLiteral("Такого разлома нет")));
    const QString keyword = faults.inline_type ? QStringLiteral("INLINE-") : QStringLiteral("CROSSLINE-");
    const QChar tab = QLatin1Char('\t');

    QByteArray text;
    // fault 2 gives first 2 and end 3; fault -1 gives 0 up to the number of faults.
    const std::size_t first = fault < 0 ? 0 : std::size_t(fault);
    const std::size_t end = fault < 0 ? faults.sticks.size() : first + 1;
    for (std::size_t f = first; f < end; ++f) {
        // A fault without a name entry is written with an empty name.
        const QString name = charisma_name_field(f < faults.names.size() ? faults.names[f] : QString());
        const auto& sticks = faults.sticks[f];
        for (std::size_t s = 0; s < sticks.size(); ++s) {
            for (std::size_t p = 0; p < sticks[s].size(); ++p) {
                // Numbers missing from an inconsistent set are written as 0.
                auto number = [&](const std::vector<std::vector<std::vector<int>>>& n) {
                    return f < n.size() && s < n[f].size() && p < n[f][s].size() ? n[f][s][p] : 0;
                };
                const FaultPoint& pt = sticks[s][p];
                // Stick numbers are written as s + 1, not as they were read: sticks read as 5 and
                // 7 come out as 1 and 2.
                const QString line = keyword + tab + QString::number(number(faults.inlines)) + tab +
                                     QString::number(number(faults.crosslines)) + tab +
                                     text_numbers::shortest(pt.x) + tab + text_numbers::shortest(pt.y) + tab +
                                     text_numbers::shortest(pt.z) + tab + name + tab + QString::number(s + 1) +
                                     QLatin1Char('\n');
                // Lines are written as UTF-8, which the reader takes as is because it is valid.
                text += line.toUtf8();
            }
        }
    }

    return write_whole_file(path, text);
}

std::vector<QString> fault_file_names(const QString& dir, const std::vector<QString>& names)
{
    std::vector<QString> files;
    QSet<QString> used;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // For the names "A", "a" and "" the files are "fault A", "fault a (2)" and "fault 3" (each
        // with ".txt"): the comparison ignores letter case, and the empty name falls back to its
        // position from 1.
        QString base = safe_file_name_part(names[i]);
        if (base.isEmpty())
            base = QString::number(i + 1);
        base = QStringLiteral("fault ") + base;
        QString candidate = base;
        // Suffixes count from 2 and rise until the lower-cased candidate is unused.
        for (int k = 2; used.contains(candidate.toLower()); ++k)
            candidate = base + QStringLiteral(" (%1)").arg(k);
        used.insert(candidate.toLower());
        files.push_back(dir + QLatin1Char('/') + candidate + QStringLiteral(".txt"));
    }
    return files;
}
