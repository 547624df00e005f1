// A user text in both languages: each language is named where the text is
// made, in either order, and the program's language picks one.
#include "common/bilingual_text.h"

#include <QtTest>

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

class TestBilingualText : public QObject
{
    Q_OBJECT

private slots:
    void languagesByName();
    void textWithoutRussian();
};

void TestBilingualText::languagesByName()
{
    const BilingualText a(English("File is empty"), Russian("Файл пуст"));
    const BilingualText b(Russian("Файл пуст"), English("File is empty"));
    for (const BilingualText& t : {a, b}) {
        QCOMPARE(t.english(), QStringLiteral("File is empty"));
        QCOMPARE(t.russian(), QStringLiteral("Файл пуст"));
        QCOMPARE(t.in(0), QStringLiteral("Файл пуст"));
        QCOMPARE(t.in(1), QStringLiteral("File is empty"));
        QVERIFY(!t.isEmpty());
    }
}

void TestBilingualText::textWithoutRussian()
{
    const BilingualText t(English(QStringLiteral("Ok")));
    QCOMPARE(t.in(0), QStringLiteral("Ok"));
    QCOMPARE(t.in(1), QStringLiteral("Ok"));
    QVERIFY(t.russian().isEmpty());
    QVERIFY(BilingualText().isEmpty());
}

QTEST_GUILESS_MAIN(TestBilingualText)
#include "tst_bilingual_text.moc"
