#pragma once
// A map's values as one line of text ("1 2 3 | 4 5 6", rows split by " | "),
// so that a table row can compare a whole map as one value.
#include "common/types.h"

#include <QString>
#include <QStringList>

inline QString text_of(const field2D& f)
{
    QStringList rows;
    for (const auto& row : f) {
        QStringList cells;
        for (double v : row)
            cells << QString::number(v);
        rows << cells.join(' ');
    }
    return rows.join(QStringLiteral(" | "));
}
