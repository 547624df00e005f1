#pragma once
// The program's language as a QtTest data column: addColumn<Language>.

#include "common/language.h"

#include <QMetaType>

Q_DECLARE_METATYPE(Language)
