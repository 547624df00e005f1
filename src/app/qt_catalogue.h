#pragma once
// Qt's own texts (standard buttons, message boxes, file dialogs, the
// context menus of text fields) in the language the user chose: Qt's
// Russian catalogue qtbase_ru is installed in the application while the
// language is Russian and taken out for English. The program's own texts
// are not translated by it, nor the error strings of Qt's files that its
// messages quote.

#include "common/language.h"

// Installs or removes the catalogue for `language`.
// True when the Russian catalogue is installed afterwards.
bool use_qt_catalogue(Language language);

// Whether the Russian catalogue is installed now.
bool qt_catalogue_installed();
