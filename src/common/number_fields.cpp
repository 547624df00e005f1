#include "common/number_fields.h"

#include <cmath>

namespace number_fields {

namespace {

bool digit_at(const QString& s, int i)
{
    return i >= 0 && i < s.size() && s[i].isDigit();
}

bool no_break_space(QChar c)
{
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
    if (f.size() < 5 || f[3] != QLatin1Char(','))
        return false;
    for (int i = 0; i < f.size(); ++i)
        if (i != 3 && !f[i].isDigit())
            return false;
    return true;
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
    for (int i = 0; i < line.size(); ++i)
        if (no_break_space(line[i]) && digit_at(line, i - 1) && digit_at(line, i + 1))
            out.ambiguous = true;
    const QString simple = line.simplified();
    if (!simple.contains(QLatin1Char(' '))) {
        if (simple.contains(QLatin1Char(','))) {
            out.fields = split_at(simple, QLatin1Char(','));
            out.dropped_empty = drop_trailing_empty(out.fields);
        } else if (!simple.isEmpty()) {
            out.fields << simple;
        }
        return out;
    }
    bool decimal_commas = false;
    for (const QString& token : simple.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Commas between digits stay in their field; any other comma ends
        // one. Empty pieces at the token's ends belong to no field.
        QStringList pieces;
        QString piece;
        int decimal = 0;
        for (int i = 0; i < token.size(); ++i) {
            if (token[i] != QLatin1Char(',')) {
                piece += token[i];
            } else if (digit_at(token, i - 1) && digit_at(token, i + 1)) {
                piece += token[i];
                ++decimal;
            } else {
                pieces << piece;
                piece.clear();
                decimal = 0;
            }
            if (decimal > 1)
                out.ambiguous = true;
            decimal_commas = decimal_commas || decimal > 0;
        }
        pieces << piece;
        if (pieces.front().isEmpty())
            pieces.removeFirst();
        if (!pieces.isEmpty() && pieces.back().isEmpty())
            pieces.removeLast();
        out.fields << pieces;
    }
    if (decimal_commas)
        for (int f = 0; f + 1 < out.fields.size(); ++f)
            if (whole_of_up_to_three_digits(out.fields[f]) && three_digits_and_decimal_comma(out.fields[f + 1]))
                out.ambiguous = true;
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
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

}  // namespace number_fields
