#pragma once
// The program's two languages. Where a language leaves the program's own
// types (the settings store, the preferences record, a language combo box)
// it is the index of the two-item list "Русский", "English": 0 Russian,
// 1 English. language_from_index and language_index are the only crossings.

#include <QMetaType>

#include <optional>

enum class Language { Russian, English };
// Carried in Qt's variants (a test's data column, an argument of a slot
// invoked by name).
Q_DECLARE_METATYPE(Language)

// The language at `index` of the list; none for an index the list does not
// offer (the caller keeps its language, or takes the default).
constexpr std::optional<Language> language_from_index(int index)
{
    if (index == 0)
        return Language::Russian;
    if (index == 1)
        return Language::English;
    return std::nullopt;
}

// The index of `language` in the list.
constexpr int language_index(Language language)
{
    return language == Language::Russian ? 0 : 1;
}
