// What the File menu commands decide around the codecs: the format a name
// asks for, per-horizon file names, the node geometry of a saved map and
// failure texts that name the file, and the texts of these helpers in each
// language.
#include "formats/file_commands.h"

#include "common/placement.h"
#include "engine/field_stats.h"
#include "formats/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

// Registers the enum with Qt's meta-type system so that QTest::addColumn and QFETCH can carry a
// CubeFileKind in a data row.
Q_DECLARE_METATYPE(CubeFileKind)

class TestFileCommands : public QObject {
    Q_OBJECT

private slots:
    // QtTest pairs each slot ending in _data with the slot of the same name: it runs that slot
    // once per row added here, and QFETCH reads the row's columns.
    void cubeKind_data();
    void cubeKind();
    void grdNames();
    void safeNames_data();
    void safeNames();
    void horizonFileNames_data();
    void horizonFileNames();
    void hostileLayerNamesStayInTheFolder();
    void mapGeometry();
    void failureTextNamesTheFile();
    void unknownSuffixNamesTheAcceptedOnes();
    void textsInEachLanguage_data();
    void textsInEachLanguage();
};

// Only the text after the last dot decides the kind, in any letter case. So "cube.sgy.3dgrd" is an
// own cube, a name with no dot is Unknown, and both "sgy" and "segy" mean SEG-Y.
void TestFileCommands::cubeKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<CubeFileKind>("kind");
    QTest::newRow("own") << "/d/model.3Dgrd" << CubeFileKind::OwnCube;
    QTest::newRow("own in capitals") << "/d/MODEL.3DGRD" << CubeFileKind::OwnCube;
    QTest::newRow("segy") << "/d/cube.sgy" << CubeFileKind::SegY;
    QTest::newRow("segy in capitals") << "/d/cube.SGY" << CubeFileKind::SegY;
    QTest::newRow("last dot counts") << "/d/cube.sgy.3dgrd" << CubeFileKind::OwnCube;
    QTest::newRow("other") << "/d/cube.dat" << CubeFileKind::Unknown;
    QTest::newRow("no suffix") << "/d/cube" << CubeFileKind::Unknown;
    QTest::newRow("segy spelled out") << "/d/cube.segy" << CubeFileKind::SegY;
    QTest::newRow("segy spelled out in capitals") << "/d/cube.SeGy" << CubeFileKind::SegY;
}

void TestFileCommands::cubeKind()
{
    QFETCH(QString, name);
    QFETCH(CubeFileKind, kind);
    QCOMPARE(cube_file_kind(name), kind);
}

void TestFileCommands::grdNames()
{
    // The suffix must follow a dot and is matched in any case; a bare name "grd" with no dot is
    // not a grid name.
    QVERIFY(is_grd_name("/a/b.grd"));
    QVERIFY(is_grd_name("/a/b.GRD"));
    QVERIFY(is_grd_name("/a/b.c.grd"));
    QVERIFY(!is_grd_name("/a/b.txt"));
    QVERIFY(!is_grd_name("/a/grd"));
    // The whole filter text is compared word for word, so any change to the dialog filter must be
    // made here too.
    QCOMPARE(cube_file_filter(), QStringLiteral("Tolmera 3D grid (*.3Dgrd) ;; SEG-Y(*.sgy *.segy *.SGY *.SEGY)"));
}

// Each slash, backslash, colon, control character and wildcard becomes "_", and each pair of dots
// becomes one "_". A single dot stays, as do letters outside ASCII and blanks. For
// "../../etc/passwd", the two ".." and the first two "/" give "____", then "etc", "_" and
// "passwd".
void TestFileCommands::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Sand" << "Sand";
    QTest::newRow("Cyrillic and blanks") << QString::fromUtf8("Песчаник верхний") << QString::fromUtf8("Песчаник верхний");
    QTest::newRow("slash") << "a/b" << "a_b";
    QTest::newRow("backslash") << "a\\b" << "a_b";
    QTest::newRow("climbing") << "../../etc/passwd" << "____etc_passwd";
    // With three dots, the first pair becomes "_" and the third dot is kept, giving "_.".
    QTest::newRow("dots only") << ".." << "_";
    QTest::newRow("three dots") << "..." << "_.";
    QTest::newRow("drive") << "C:evil" << "C_evil";
    QTest::newRow("control character") << QString("a") + QChar(10) + "b" << "a_b";
    QTest::newRow("wildcards") << "a*b?c" << "a_b_c";
    QTest::newRow("one dot kept") << "v1.2" << "v1.2";
}

void TestFileCommands::safeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(safe_file_name_part(name), expected);
}

// The chosen name up to its last dot is kept whole, then a blank and the index are added. A blank
// and the layer name follow when the layer has any non-blank character, and the chosen suffix
// comes last. For example, "model.v2.grd", 3 and "Salt" give "model.v2 3 Salt.grd".
void TestFileCommands::horizonFileNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("with layer name") << "/data/out/model.grd" << 1 << "Sand" << "/data/out/model 1 Sand.grd";
    QTest::newRow("empty layer name") << "/data/out/model.grd" << 2 << "" << "/data/out/model 2.grd";
    QTest::newRow("whole name up to the last dot") << "/data/out/model.v2.grd" << 3 << "Salt"
                                                     << "/data/out/model.v2 3 Salt.grd";
    QTest::newRow("dot and blank in the name") << "/data/out/model.2024 A.grd" << 1 << ""
                                                 << "/data/out/model.2024 A 1.grd";
    QTest::newRow("blank-only layer name") << "/data/out/model.grd" << 4 << "   " << "/data/out/model 4.grd";
}

void TestFileCommands::horizonFileNames()
{
    QFETCH(QString, chosen);
    QFETCH(int, index);
    QFETCH(QString, layer);
    QFETCH(QString, expected);
    QCOMPARE(horizon_file_name(chosen, index, layer), expected);
}

// QDir::cleanPath resolves any ".." left in the result. If sanitising let one through,
// absolutePath would no longer equal the folder, and QVERIFY2 prints the offending name.
void TestFileCommands::hostileLayerNamesStayInTheFolder()
{
    const QString folder = QStringLiteral("/data/out");
    for (const QString& layer : {QStringLiteral("../../x"), QStringLiteral("/etc/passwd"), QStringLiteral(".."),
                                 QStringLiteral("a/../../b"), QStringLiteral("..\\..\\c")}) {
        const QString file = horizon_file_name(folder + "/model.grd", 1, layer);
        const QFileInfo info(QDir::cleanPath(file));
        QCOMPARE(info.absolutePath(), folder);
        QVERIFY2(info.fileName().startsWith("model 1 ") && info.fileName().endsWith(".grd"), qPrintable(file));
    }
}

// The first two arguments are row and column counts. A result holds the column count, the row
// count, the first and last x, and the first and last y. In the first case, 3 x values match 3
// columns and 2 y values match 2 rows, giving {3, 2, 0, 20, 5, 15}.
void TestFileCommands::mapGeometry()
{
    // From the node vectors when they fit the map.
    QCOMPARE(map_geometry(2, 3, {0, 10, 20}, {5, 15}), (std::vector<double>{3, 2, 0, 20, 5, 15}));
    // Otherwise from the first record with the map's counts (only six values).
    const std::vector<double> other{4, 2, 1, 2, 3, 4};
    // This record starts with the map's counts 3 and 2 and carries two extra values, which the
    // result drops.
    const std::vector<double> fits{3, 2, 100, 300, 50, 60, 7, 8};
    // The first record is passed over because its counts 4 and 2 do not match the map's 3 and 2.
    QCOMPARE(map_geometry(2, 3, {}, {}, {other, fits}), (std::vector<double>{3, 2, 100, 300, 50, 60}));
    // Two x values do not fit three columns, so the record is used even though node vectors were
    // given.
    QCOMPARE(map_geometry(2, 3, {0, 10}, {5, 15}, {fits}), (std::vector<double>{3, 2, 100, 300, 50, 60}));
    // The only matching record is too short to give six values, so no geometry results.
    QVERIFY(map_geometry(2, 3, {}, {}, {other, {3, 2}}).empty());
    // Zero rows give no geometry, even with an x vector that fits the columns.
    QVERIFY(map_geometry(0, 3, {0, 10, 20}, {}).empty());
}

void TestFileCommands::unknownSuffixNamesTheAcceptedOnes()
{
    // The order of this list is the order the message prints.
    QCOMPARE(cube_file_suffixes(), (QStringList{"3Dgrd", "sgy", "segy"}));
    // The path is shown with native separators, and the rejected suffix is quoted without its dot.
    // The accepted suffixes are joined by ", " and followed by "(in any case)".
    QCOMPARE(unknown_suffix_text("/d/cube.dat", cube_file_suffixes(), Language::English),
             QStringLiteral("File \"%1\" was not opened: the suffix \"dat\" is not read here. Accepted suffixes: "
                            "3Dgrd, sgy, segy (in any case).")
                 .arg(QDir::toNativeSeparators("/d/cube.dat")));
    // A name with no dot gets the "has no suffix" clause instead, listing whatever suffixes the
    // caller passes.
    QCOMPARE(unknown_suffix_text("/d/cube", {"txt", "bln"}, Language::English),
             QStringLiteral("File \"%1\" was not opened: its name has no suffix. Accepted suffixes: txt, bln (in any "
                            "case).")
                 .arg(QDir::toNativeSeparators("/d/cube")));
    // For Russian, only the translated clause and the joined list are checked, not the whole text.
    const QString russian = unknown_suffix_text("/d/cube.dat", cube_file_suffixes(), Language::Russian);
    QVERIFY2(russian.contains(QStringLiteral("расширение \"dat\" не читается")) &&
                 russian.contains(QStringLiteral("3Dgrd, sgy, segy")),
             qPrintable(russian));
}

// The last argument picks the verb: true gives the save wording and false the read wording. The
// message comes from the status's text in the requested language.
void TestFileCommands::failureTextNamesTheFile()
{
    const QString path = QStringLiteral("/tmp/some dir/field.grd");
    const CodecStatus plain = CodecStatus::failure(CodecError::BadGrid, English("The grid is empty"), Russian(QString::fromUtf8("Грид пуст")));
    const QString en = file_failure_text(path, plain, Language::English, true);
    QVERIFY(en.contains(QDir::toNativeSeparators(path)));
    QVERIFY(en.contains("The grid is empty"));
    QVERIFY(en.startsWith("Can't save"));
    const QString ru = file_failure_text(path, plain, Language::Russian, false);
    QVERIFY(ru.contains(QString::fromUtf8("Грид пуст")));
    QVERIFY(ru.contains(QDir::toNativeSeparators(path)));
    // A text that names the file already is kept as it is.
    const CodecStatus named = CodecStatus::failure(CodecError::OpenFailed, English("Can't create file \"" + path + "\": denied"));
    // The status's own message is returned unchanged because it already contains the path.
    QCOMPARE(file_failure_text(path, named, Language::English, true), named.message());
}

// The texts these helpers give, word for word in each language.
void TestFileCommands::textsInEachLanguage_data()
{
    // Each row pairs a text built when the rows are made with the exact text expected, so wording
    // changes in any language fail here.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString path = QStringLiteral("/data/survey/h1.grd");
    const CodecStatus full = CodecStatus::failure(CodecError::WriteFailed, English("No space left on device"),
                                                  Russian(QString::fromUtf8("На устройстве нет места")));
    // Through misfit_text, an rms of 1.23456 shows as "1.235" and a percent of 4.56 as "4.6":
    // three decimals and one decimal.
    FieldMisfit misfit;
    misfit.rms = 1.23456;
    misfit.percent = 4.56;
    // The blank texts name only the file, "h1.grd", not its folder. coordinate_refusal with true
    // changes only the English text, which gains "it holds"; the Russian text stays the same.
    const struct
    {
        const char* name;
        QString text;
        const char* expected;
    } rows[] = {
        {"save failure, ru", file_failure_text(path, full, Language::Russian, true),
         "Не удалось сохранить файл \"/data/survey/h1.grd\": На устройстве нет места"},
        {"save failure, en", file_failure_text(path, full, Language::English, true),
         "Can't save file \"/data/survey/h1.grd\": No space left on device"},
        {"read failure, ru", file_failure_text(path, full, Language::Russian, false),
         "Не удалось прочитать файл \"/data/survey/h1.grd\": На устройстве нет места"},
        {"read failure, en", file_failure_text(path, full, Language::English, false),
         "Can't read file \"/data/survey/h1.grd\": No space left on device"},
        {"non-finite, ru", non_finite_read_text(3, Language::Russian),
         "прочитано ячеек без конечного значения (NaN или бесконечность): 3"},
        {"non-finite, en", non_finite_read_text(3, Language::English), "cells read without a finite value (NaN or infinity): 3"},
        {"blanks taken as 0, ru", blank_read_text(path, 5, Language::Russian), "\"h1.grd\": пустых узлов (бланков): 5, приняты равными 0"},
        {"blanks taken as 0, en", blank_read_text(path, 5, Language::English), "\"h1.grd\": blank nodes: 5, taken as 0"},
        {"blanks without data, ru", blank_field_read_text(path, 5, Language::Russian), "\"h1.grd\": пустых узлов (бланков): 5, без данных"},
        {"blanks without data, en", blank_field_read_text(path, 5, Language::English), "\"h1.grd\": blank nodes: 5, no data"},
        {"coordinate, ru", codec_io::coordinate_refusal(2e15).russian(),
         "координата 2e+15 по модулю больше 1e+15, такие координаты программа не может отобразить"},
        {"coordinate, en", codec_io::coordinate_refusal(2e15).english(),
         "a coordinate of 2e+15, beyond the ±1e+15 the program can show"},
        {"coordinate sentence, ru", codec_io::coordinate_refusal(2e15, true).russian(),
         "координата 2e+15 по модулю больше 1e+15, такие координаты программа не может отобразить"},
        {"coordinate sentence, en", codec_io::coordinate_refusal(2e15, true).english(),
         "it holds a coordinate of 2e+15, beyond the ±1e+15 the program can show"},
        {"typed coordinate, ru", codec_io::typed_coordinate_refusal(-3e15, Language::Russian),
         "Параметры не приняты: координата -3e+15 по модулю больше 1e+15, такие координаты программа не может "
         "отобразить"},
        {"typed coordinate, en", codec_io::typed_coordinate_refusal(-3e15, Language::English),
         "The values are not accepted: they hold a coordinate of -3e+15, beyond the ±1e+15 the program can show"},
        {"forward without comparison, ru", placement::forward_without_comparison_note(Language::Russian),
         "Поле модели рассчитано без сравнения с наблюденным полем, лежащим в других узлах: невязка и разностное "
         "поле не вычислены."},
        {"forward without comparison, en", placement::forward_without_comparison_note(Language::English),
         "The model's field was calculated without comparing it with the observed field, which lies on other "
         "nodes: no misfit or residual."},
        {"misfit, ru", misfit_text(misfit, Language::Russian), "1.235 мГал;  4.6 % (СКО наблюдённого − рассчитанного, средние вычтены)"},
        {"misfit, en", misfit_text(misfit, Language::English), "1.235 mGal;  4.6 % (rms of observed − calculated, means removed)"},
    };
    // The expected texts are UTF-8 literals holding Cyrillic letters, "±" and "−", so they are
    // decoded with fromUtf8 before the comparison.
    for (const auto& r : rows)
        QTest::newRow(r.name) << r.text << QString::fromUtf8(r.expected);
}

void TestFileCommands::textsInEachLanguage()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The whole string is compared, so an added space or a changed number format fails the row.
    QCOMPARE(text, expected);
}

// GUILESS_MAIN runs the tests under a QCoreApplication, since none of these helpers needs a
// window.
QTEST_GUILESS_MAIN(TestFileCommands)
#include "tst_file_commands.moc"
