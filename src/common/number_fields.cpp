/*
 * Splits a line of numbers into fields and reads one field as a number. split chooses one rule by
 * what the line holds: a ";" anywhere wins; otherwise a line with a single blank-separated token
 * is split at its commas; otherwise each token is split at the commas not lying between two
 * digits. Ambiguity is flagged along the way and never resolved, and trailing empty fields are
 * removed last and counted in dropped_empty. A line of blanks only has no tokens and gives no
 * fields. read_number does not depend on split.
 */
#include "common/number_fields.h"

#include <QVarLengthArray>

#include <cmath>
#include <utility>

namespace number_fields {

namespace {

bool digit_at(const QString& s, int i)
{
    // Bounds-checked, so callers can probe i - 1 and i + 1 at either end of the line.
    return i >= 0 && i < s.size() && s[i].isDigit();
}

bool no_break_space(QChar c)
{
    // The no-break space and its narrow and figure variants.
    return c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2007);
}

// Splits at every `separator`; fields trimmed.
QStringList split_at(const QString& line, QChar separator)
{
    QStringList fields;
    for (const QString& f : line.split(separator))
        fields << f.trimmed();
    return fields;
}

// "0;2,5;;" splits into "0", "2,5", "", "": two fields are dropped and 2 is returned. A line of
// only ";" ends with no fields.
int drop_trailing_empty(QStringList& fields)
{
    int dropped = 0;
    while (!fields.isEmpty() && fields.back().isEmpty()) {
        fields.removeLast();
        ++dropped;
    }
    return dropped;
}

bool whole_of_up_to_three_digits(const QString& f)
{
    // A sign is allowed; a lone sign has no digits, and a leading zero ("0", "012") never starts a
    // thousands group.
    int i = (f.startsWith(QLatin1Char('-')) || f.startsWith(QLatin1Char('+'))) ? 1 : 0;
    const int digits = f.size() - i;
    if (digits < 1 || digits > 3 || f[i] == QLatin1Char('0'))
        return false;
    for (; i < f.size(); ++i)
        if (!f[i].isDigit())
            return false;
    return true;
}

bool three_digits_and_decimal_comma(const QString& f)
{
    // Needs a digit after the comma: "234,5" and "234,56" match, "234," does not.
    if (f.size() < 5 || f[3] != QLatin1Char(','))
        return false;
    for (int i = 0; i < f.size(); ++i)
        if (i != 3 && !f[i].isDigit())
            return false;
    return true;
}

bool blank(QChar c)
{
    const ushort u = c.unicode();
    if (u == ' ' || u == '\t')
        return true;
    // ASCII controls are listed explicitly; every other code point goes to QChar::isSpace, which
    // is how the no-break spaces become blanks.
    return u < 0x80 ? (u == '\r' || u == '\n' || u == '\v' || u == '\f') : c.isSpace();
}

}  // namespace

Split split(const QString& line)
{
    Split out;
    if (line.contains(QLatin1Char(';'))) {
        out.fields = split_at(line, QLatin1Char(';'));
        out.dropped_empty = drop_trailing_empty(out.fields);
        return out;
    }
    // The tokens between runs of blanks, in one pass.
    const QChar* d = line.constData();
    const int n = line.size();
    QVarLengthArray<std::pair<int, int>, 16> tokens;
    for (int i = 0; i < n;) {
        while (i < n && blank(d[i])) {
            if (no_break_space(d[i]) && digit_at(line, i - 1) && digit_at(line, i + 1))
                out.ambiguous = true;
            ++i;
        }
        if (i == n)
            break;
        const int start = i;
        while (i < n && !blank(d[i]))
            ++i;
        tokens.append({start, i});
    }
    // "100,2.2" gives "100" and "2.2". The no-break-space flag set above still holds.
    if (tokens.size() == 1) {
        const QString token(d + tokens[0].first, tokens[0].second - tokens[0].first);
        if (token.contains(QLatin1Char(','))) {
            out.fields = split_at(token, QLatin1Char(','));
            out.dropped_empty = drop_trailing_empty(out.fields);
        } else {
            out.fields << token;
        }
        return out;
    }
    bool decimal_commas = false;
    for (const auto& [from, to] : tokens) {
        int comma = from;
        while (comma < to && d[comma] != QLatin1Char(','))
            ++comma;
        if (comma == to) {
            out.fields << QString(d + from, to - from);
            continue;
        }
        // Commas between digits stay in their field; any other comma ends
        // one. Empty pieces at the token's ends belong to no field.
        QStringList pieces;
        int piece = from;
        int decimal = 0;
        for (int i = comma; i < to; ++i) {
            if (d[i] != QLatin1Char(','))
                continue;
            // The count restarts at each separating comma, so only a second decimal comma within
            // one piece flags it. "523456,12,6712345,50" has only digit-bounded commas: one field,
            // ambiguous.
            if (i > from && i + 1 < to && d[i - 1].isDigit() && d[i + 1].isDigit()) {
                if (++decimal > 1)
                    out.ambiguous = true;
                decimal_commas = true;
                continue;
            }
            pieces << QString(d + piece, i - piece);
            piece = i + 1;
            decimal = 0;
        }
        pieces << QString(d + piece, to - piece);
        // At least one piece is always appended, so front() exists. A lone "," gives "" and "" and
        // ends with nothing.
        if (pieces.front().isEmpty())
            pieces.removeFirst();
        if (!pieces.isEmpty() && pieces.back().isEmpty())
            pieces.removeLast();
        out.fields << pieces;
    }
    // "1 234,5" gives "1" and "234,5", which is flagged; both fields are kept.
    if (decimal_commas)
        for (int f = 0; f + 1 < out.fields.size(); ++f)
            if (whole_of_up_to_three_digits(out.fields[f]) && three_digits_and_decimal_comma(out.fields[f + 1]))
                out.ambiguous = true;
    // Catches empties left by a token such as "1,,", whose own trim removed only one.
    out.dropped_empty = drop_trailing_empty(out.fields);
    return out;
}

bool read_number(const QString& field, double& value)
{
    QString text = field;
    if (text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = text.toDouble(&ok);
    // `value` is written only on success.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

}  // namespace number_fields
