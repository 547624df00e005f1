#pragma once
// A user text in both of the program's languages. Each language is named
// where the text is made, English(...) and Russian(...), in either order:
//
//     BilingualText(English("File is empty"), Russian("Файл пуст"))
//
// Two bare strings are refused by the compiler, so the languages cannot be
// swapped by their position.

#include "common/language.h"

#include <QString>

#include <utility>

class English
{
public:
    explicit English(const char* utf8) : text_(QString::fromUtf8(utf8)) {}
    explicit English(QString text) : text_(std::move(text)) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

class Russian
{
public:
    explicit Russian(const char* utf8) : text_(QString::fromUtf8(utf8)) {}
    explicit Russian(QString text) : text_(std::move(text)) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

class BilingualText
{
public:
    BilingualText() = default;
    BilingualText(English english, Russian russian) : english_(english.text()), russian_(russian.text()) {}
    BilingualText(Russian russian, English english) : english_(english.text()), russian_(russian.text()) {}
    // A text that has no Russian form: shown in English in both languages.
    explicit BilingualText(English english) : english_(english.text()) {}

    const QString& english() const { return english_; }
    // The Russian text; empty when the text has no Russian form.
    const QString& russian() const { return russian_; }
    bool isEmpty() const { return english_.isEmpty() && russian_.isEmpty(); }

    // The text in `language`; the English text in Russian when there is no
    // Russian one.
    QString in(Language language) const
    {
        return language == Language::Russian && !russian_.isEmpty() ? russian_ : english_;
    }

private:
    QString english_;
    QString russian_;
};
