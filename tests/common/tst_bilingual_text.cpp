// A user text in both languages: each language is named where the text is
// made, in either order, and the program's language picks one; the language
// at an index of the two-item language list and back.
#include "common/bilingual_text.h"

#include <QtTest>

#include <limits>
#include <optional>
#include <type_traits>

// Two bare strings do not make a text: the languages could be swapped.
static_assert(!std::is_constructible_v<BilingualText, const char*, const char*>);
static_assert(!std::is_constructible_v<BilingualText, QString, QString>);
static_assert(!std::is_constructible_v<BilingualText, English, English>);
// Nor does a bare string pass for one language, or one language for the
// other: a helper taking (English, Russian) refuses swapped arguments.
static_assert(!std::is_convertible_v<const char*, English>);
static_assert(!std::is_convertible_v<QString, Russian>);
static_assert(!std::is_convertible_v<English, Russian>);
static_assert(!std::is_convertible_v<Russian, English>);
// The language is named too: a number does not pass for one.
static_assert(!std::is_convertible_v<int, Language>);
static_assert(!std::is_convertible_v<bool, Language>);
static_assert(!std::is_invocable_v<decltype(&BilingualText::in), const BilingualText&, int>);
// The list's indices, as the settings store and the preferences keep them.
static_assert(language_index(Language::Russian) == 0 && language_index(Language::English) == 1);

class TestBilingualText : public QObject
{
    Q_OBJECT

private slots:
    void languagesByName();
    void textWithoutRussian();
    void languageAtIndex_data();
    void languageAtIndex();
};

void TestBilingualText::languagesByName()
{
    const BilingualText a(English("File is empty"), Russian("Файл пуст"));
    const BilingualText b(Russian("Файл пуст"), English("File is empty"));
    for (const BilingualText& t : {a, b}) {
        QCOMPARE(t.english(), QStringLiteral("File is empty"));
        QCOMPARE(t.russian(), QStringLiteral("Файл пуст"));
        QCOMPARE(t.in(Language::Russian), QStringLiteral("Файл пуст"));
        QCOMPARE(t.in(Language::English), QStringLiteral("File is empty"));
        QVERIFY(!t.isEmpty());
    }
}

void TestBilingualText::textWithoutRussian()
{
    const BilingualText t(English(QStringLiteral("Ok")));
    QCOMPARE(t.in(Language::Russian), QStringLiteral("Ok"));
    QCOMPARE(t.in(Language::English), QStringLiteral("Ok"));
    QVERIFY(t.russian().isEmpty());
    QVERIFY(BilingualText().isEmpty());
}

void TestBilingualText::languageAtIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("russian");
    QTest::newRow("0 Russian") << 0 << true << true;
    QTest::newRow("1 English") << 1 << true << false;
    QTest::newRow("2 not offered") << 2 << false << false;
    QTest::newRow("7 not offered") << 7 << false << false;
    QTest::newRow("-1 no choice") << -1 << false << false;
    QTest::newRow("int max") << std::numeric_limits<int>::max() << false << false;
    QTest::newRow("int min") << std::numeric_limits<int>::min() << false << false;
}

void TestBilingualText::languageAtIndex()
{
    QFETCH(int, index);
    QFETCH(bool, offered);
    QFETCH(bool, russian);
    const std::optional<Language> language = language_from_index(index);
    QCOMPARE(language.has_value(), offered);
    if (!language)
        return;
    QCOMPARE(*language == Language::Russian, russian);
    QCOMPARE(language_index(*language), index);
    const BilingualText t(English("File is empty"), Russian("Файл пуст"));
    QCOMPARE(t.in(*language), russian ? QStringLiteral("Файл пуст") : QStringLiteral("File is empty"));
}

QTEST_GUILESS_MAIN(TestBilingualText)
#include "tst_bilingual_text.moc"
