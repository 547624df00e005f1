#pragma once
// The fields of a line of numbers as spreadsheets, editors and other
// programs write them, decimal commas included:
// - a line holding ";" is split at every ";": each ";" ends one field, so
//   an empty cell is an empty field;
// - a line without blanks or tabs is split at every "," the same way
//   ("100,2.2", "5,1");
// - any other line is split at blanks and tabs (a run of them is one
//   separator; the no-break spaces of a Russian locale count as blanks).
//   A comma between two digits belongs to its number as a decimal comma
//   ("100 2,2"); any other comma separates ("523456.1, 6712345.2").
// Blanks around a field are dropped, and so are empty fields at the end of
// a line ("0;2,5;;" has two fields), as spreadsheets write them after the
// last filled cell.
//
// A line whose numbers cannot be told apart is marked ambiguous rather than
// split one way or the other:
// - a field of a blank-separated line holding two or more decimal commas
//   ("523456,12,6712345,50");
// - a thousands separator: in a line with decimal commas, a whole number of
//   one to three digits followed by a field of three digits with a decimal
//   comma ("1 234,5": one number or two?), or digits on both sides of a
//   no-break space.
#include <QString>
#include <QStringList>

namespace number_fields {

struct Split {
    QStringList fields;
    int dropped_empty = 0;   // empty fields dropped from the line's end
    bool ambiguous = false;  // see above
};

Split split(const QString& line);

// A field as a finite number: a decimal point or one decimal comma.
bool read_number(const QString& field, double& value);

}  // namespace number_fields
