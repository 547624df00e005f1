// Charisma fault sticks: reading, writing and the names of per-fault files,
// from small text fixtures.
#include "formats/fault_sticks.h"

#include "format_test_support.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

using namespace fmt_test;

Q_DECLARE_METATYPE(CodecError)

namespace {

// Builds the path by pasting a string-literal macro and "/" at compile time, so
// TOLMERA_TEST_DATA_DIR must expand to a string literal; the name is appended at run time.
QString fixture(const char* name)
{
    return QStringLiteral(TOLMERA_TEST_DATA_DIR "/") + QLatin1String(name);
}

// Writes the bytes to name inside dir and returns the path, or an empty QString if the write
// fails, so a failed write reaches the reader as an empty path. Calls that keep the default name
// overwrite the same f.txt, which loops and repeated reads below rely on.
QString text_file(const QTemporaryDir& dir, const QByteArray& text, const char* name = "f.txt")
{
    const QString path = dir.filePath(QLatin1String(name));
    return write_file(path, text) ? path : QString();
}

// Reduces a fault to its point count per stick, so tests can check the shape of a read without
// listing every point.
std::vector<std::size_t> stick_sizes(const std::vector<std::vector<FaultPoint>>& fault)
{
    std::vector<std::size_t> sizes;
    for (const auto& s : fault)
        sizes.push_back(s.size());
    return sizes;
}

// Two faults in crossline mode: "A" has two sticks (two points, then one) and "Б 2" has one stick
// of one point. The second name holds a blank and a Cyrillic letter. inlines and crosslines have
// the same nesting as sticks, one int per point. Each call builds a fresh value, so tests compare
// against a new call to prove a refused read changed nothing.
FaultSticks two_faults()
{
    FaultSticks f;
    f.inline_type = false;
    f.names = {QStringLiteral("A"), QStringLiteral("Б 2")};
    f.sticks = {{{{523456.78f, 6712345.5f, 0.f}, {523456.78f, 6712345.5f, 4500.25f}}, {{1.f, 2.f, 3.f}}},
                {{{-0.125f, 1e-3f, 123456.7f}}}};
    f.inlines = {{{10, 10}, {11}}, {{0}}};
    f.crosslines = {{{20, 21}, {22}}, {{-5}}};
    return f;
}

}  // namespace

class TestFaultSticks : public QObject {
    Q_OBJECT

private slots:
    void readFixture();
    void singleLine();
    void keywordSetsType_data();
    void keywordSetsType();
    void shortLinesSkipped();
    void emptyFileChangesNothing();
    void badNumbers_data();
    void badNumbers();
    void writeLayout();
    void writeOneFault();
    void roundTripAtFullPrecision();
    void namesWithSeparators();
    void decimalCommas_data();
    void decimalCommas();
    void ambiguousLinesRefused_data();
    void ambiguousLinesRefused();
    void encodings();
    void namesWithBlanksAndCodePages_data();
    void namesWithBlanksAndCodePages();
    void fileNames();
};

// Reads sticks_inline.txt from the test data; every expected value below is what that file must
// yield.
void TestFaultSticks::readFixture()
{
    FaultSticks f;
    // A CodecStatus converts to true on success, which is what QVERIFY tests here and in later
    // reads.
    QVERIFY(read_charisma_fault_sticks(fixture("sticks_inline.txt"), f));
    QVERIFY(f.inline_type);
    // Names F1, F2, F1: a name that comes back starts a further fault.
    QCOMPARE(f.names, (std::vector<QString>{"F1", "F2", "F1"}));
    // Stick numbers 1, 1, 2, 2, 1: three sticks of two, two and one points.
    QCOMPARE(stick_sizes(f.sticks[0]), (std::vector<std::size_t>{2, 2, 1}));
    QCOMPARE(stick_sizes(f.sticks[1]), (std::vector<std::size_t>{1}));
    QCOMPARE(stick_sizes(f.sticks[2]), (std::vector<std::size_t>{1}));
    // The extra parentheses keep the commas in the braced FaultPoint from splitting the macro
    // argument; the comparison is exact float equality.
    QVERIFY((f.sticks[0][0][1] == FaultPoint{523456.78f, 6712345.5f, 1500.25f}));
    QVERIFY((f.sticks[0][2][0] == FaultPoint{523470, 6712360, 100}));
    // Inline and crossline numbers nest like sticks: fault, stick, then one number per point.
    QCOMPARE(f.inlines[0], (std::vector<std::vector<int>>{{100, 100}, {101, 101}, {102}}));
    QCOMPARE(f.crosslines[0], (std::vector<std::vector<int>>{{200, 201}, {200, 201}, {200}}));
    QCOMPARE(f.inlines[1], (std::vector<std::vector<int>>{{7}}));
    QCOMPARE(f.crosslines[2], (std::vector<std::vector<int>>{{10}}));
}

void TestFaultSticks::singleLine()
{
    QTemporaryDir dir;
    FaultSticks f;
    // Fields are keyword, inline, crossline, x, y, z, name and stick number. Stick number 4 still
    // gives the first stick, because numbering is only compared between lines.
    QVERIFY(read_charisma_fault_sticks(text_file(dir, "CROSSLINE- 1.9 -2.7 10 20 30 X 4"), f));
    QVERIFY(!f.inline_type);
    QCOMPARE(f.names, std::vector<QString>{"X"});
    // One fault holding one stick of one point.
    QVERIFY((f.sticks == std::vector<std::vector<std::vector<FaultPoint>>>{{{{10, 20, 30}}}}));
    // Inline and crossline numbers are truncated reals.
    QCOMPARE(f.inlines, (std::vector<std::vector<std::vector<int>>>{{{1}}}));
    QCOMPARE(f.crosslines, (std::vector<std::vector<std::vector<int>>>{{{-2}}}));
}

// Any keyword that starts with "inline", in any letter case, sets inline mode; every other word,
// including FAULT, gives crossline mode.
void TestFaultSticks::keywordSetsType_data()
{
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<bool>("inlineType");
    QTest::newRow("INLINE-") << QByteArray("INLINE-") << true;
    QTest::newRow("inline lower case") << QByteArray("inline") << true;
    QTest::newRow("CROSSLINE-") << QByteArray("CROSSLINE-") << false;
    QTest::newRow("other") << QByteArray("FAULT") << false;
}

void TestFaultSticks::keywordSetsType()
{
    QFETCH(QByteArray, keyword);
    QFETCH(bool, inlineType);
    QTemporaryDir dir;
    FaultSticks f;
    // Only the first point line's keyword counts.
    QVERIFY(read_charisma_fault_sticks(
        text_file(dir, keyword + " 1 2 3 4 5 F 1\nCROSSLINE- 1 2 3 4 6 F 1\n"), f));
    QCOMPARE(f.inline_type, inlineType);
}

void TestFaultSticks::shortLinesSkipped()
{
    QTemporaryDir dir;
    FaultSticks f;
    // The comment line, the empty and all-blank lines and the three-field line are skipped without
    // error. The two full lines share name F and stick 1, so they join into one stick.
    QVERIFY(read_charisma_fault_sticks(
        text_file(dir, "# exported faults\n\nINLINE- 1 2 3 4 5 F 1\n   \nINLINE- 1 2 3\nINLINE- 1 2 6 7 8 F 1\n"),
        f));
    QVERIFY((f.sticks == std::vector<std::vector<std::vector<FaultPoint>>>{{{{3, 4, 5}, {6, 7, 8}}}}));
}

// When no line holds a point, the result is UnknownFormat. A file that cannot be opened gives
// OpenFailed. In both cases the FaultSticks passed in keeps its earlier content.
void TestFaultSticks::emptyFileChangesNothing()
{
    QTemporaryDir dir;
    FaultSticks f = two_faults();
    // Each text overwrites the same f.txt, and f is checked after every round, so no earlier round
    // can hide a change.
    for (const QByteArray& text : {QByteArray(), QByteArray("\n\n"), QByteArray("short line\n")}) {
        const CodecStatus s = read_charisma_fault_sticks(text_file(dir, text), f);
        QCOMPARE(s.code(), CodecError::UnknownFormat);
        QCOMPARE(f.names, two_faults().names);
        QVERIFY(f.sticks == two_faults().sticks);
    }
    // none.txt is never created in dir, so opening it fails.
    QCOMPARE(read_charisma_fault_sticks(dir.filePath("none.txt"), f).code(), CodecError::OpenFailed);
    QCOMPARE(f.names, two_faults().names);
}

// Field numbers include the keyword as field 1. In "INLINE- 1 2 abc ..." the fields are keyword 1,
// inline 2, crossline 3, so "abc" is field 4, where x belongs. For the last three rows the second
// column is only a fragment, since those messages name the value, not the field.
void TestFaultSticks::badNumbers_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("field");
    // The field, counted from 1, and the column expected there.
    QTest::newRow("x") << QByteArray("INLINE- 1 2 abc 4 5 F 1")
                       << "line 2, field 4: \"abc\" is not a number; x is expected there";
    QTest::newRow("inline") << QByteArray("INLINE- one 2 3 4 5 F 1")
                            << "line 2, field 2: \"one\" is not a number; the inline number is expected there";
    QTest::newRow("crossline") << QByteArray("INLINE- 1 2a 3 4 5 F 1")
                               << "line 2, field 3: \"2a\" is not a number; the crossline number is expected there";
    QTest::newRow("stick") << QByteArray("INLINE- 1 2 3 4 5 F s")
                           << "line 2, field 8: \"s\" is not a number; the stick number is expected there";
    // The name "Fault A" takes both blank-separated words, and the last field is read as the stick
    // number. That is why "B", field 9, is the one refused.
    QTest::newRow("stick after a name with blanks")
        << QByteArray("INLINE- 1 2 3 4 5 Fault A B")
        << "line 2, field 9: \"B\" is not a number; the stick number is expected there";
    // Text that parses to a value that is not finite is reported in the same "not a number"
    // wording as letters.
    QTest::newRow("z not finite") << QByteArray("INLINE- 1 2 3 4 nan F 1")
                                  << "line 2, field 6: \"nan\" is not a number; z is expected there";
    // Numbers beyond what the views hold are named as such, not as "not a
    // number".
    QTest::newRow("y beyond float") << QByteArray("INLINE- 1 2 3 1e300 5 F 1")
                                    << "holds a coordinate of 1e+300, beyond the ±1e+15";
    // 2e15 fits in a float but is still past ±1e15, so the limit itself is what refuses it, not
    // the float range.
    QTest::newRow("x beyond what the views hold") << QByteArray("INLINE- 1 2 2000000000000000.0 4 5 F 1")
                                                  << "holds a coordinate of 2e+15, beyond the ±1e+15";
    QTest::newRow("z beyond what the views hold") << QByteArray("INLINE- 1 2 3 4 -2e15 F 1")
                                                  << "holds a coordinate of -2e+15, beyond the ±1e+15";
}

void TestFaultSticks::badNumbers()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, field);
    QTemporaryDir dir;
    FaultSticks f = two_faults();
    // const char* + QByteArray yields a QByteArray, so the two lines join without conversion.
    const CodecStatus s = read_charisma_fault_sticks(text_file(dir, "INLINE- 1 2 3 4 5 F 1\n" + line + "\n"), f);
    QCOMPARE(s.code(), CodecError::BadValue);
    QVERIFY2(s.message().contains("line 2") && s.message().contains(field), qPrintable(s.message()));
    // The same status also renders in Russian, and the line number appears there as well.
    QVERIFY2(s.message(Language::Russian).contains(QStringLiteral("строка 2")), qPrintable(s.message(Language::Russian)));
    // For the limit rows, both languages must use the out-of-range wording, not the not-a-number
    // wording.
    if (field.contains("beyond"))
        QVERIFY2(!s.message().contains("not a number") && s.message(Language::Russian).contains(QStringLiteral("по модулю больше")),
                 qPrintable(s.message(Language::Russian)));
    QCOMPARE(f.names, two_faults().names);
}

// One tab-separated line per point, in order of fault, stick and point. Stick numbers restart at 1
// in each fault, floats are printed in short form (0, 0.001 for 1e-3f), and names are written with
// their blanks. The second stick of A, point {1,2,3}, gets inline 11, crossline 22 and stick 2.
void TestFaultSticks::writeLayout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    QVERIFY(write_charisma_fault_sticks(path, two_faults()));
    QCOMPARE(read_file(path),
             QByteArray("CROSSLINE-\t10\t20\t523456.78\t6712345.5\t0\tA\t1\n"
                        "CROSSLINE-\t10\t21\t523456.78\t6712345.5\t4500.25\tA\t1\n"
                        "CROSSLINE-\t11\t22\t1\t2\t3\tA\t2\n"
                        "CROSSLINE-\t0\t-5\t-0.125\t0.001\t123456.7\tБ 2\t1\n"));
    // Only the keyword depends on inline_type; the other fields are unchanged.
    FaultSticks inl = two_faults();
    inl.inline_type = true;
    QVERIFY(write_charisma_fault_sticks(path, inl));
    QVERIFY(read_file(path).startsWith("INLINE-\t10\t20\t"));
}

void TestFaultSticks::writeOneFault()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("one.txt");
    // The third argument picks a fault by index: 1 writes only "Б 2", with its stick numbered 1.
    // Index 2 is past the two faults and gives BadGrid.
    QVERIFY(write_charisma_fault_sticks(path, two_faults(), 1));
    QCOMPARE(read_file(path), QByteArray("CROSSLINE-\t0\t-5\t-0.125\t0.001\t123456.7\tБ 2\t1\n"));
    QCOMPARE(write_charisma_fault_sticks(path, two_faults(), 2).code(), CodecError::BadGrid);
}

// 6543210.5f, 7654321.25f and 1/3 need up to nine significant digits to come back as the same
// float, so the writer must print enough digits.
void TestFaultSticks::roundTripAtFullPrecision()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rt.txt");
    FaultSticks f = two_faults();
    f.names[1] = QStringLiteral("B");
    f.sticks[1][0][0] = FaultPoint{6543210.5f, 7654321.25f, 1.0f / 3.0f};
    QVERIFY(write_charisma_fault_sticks(path, f));
    FaultSticks back;
    QVERIFY(read_charisma_fault_sticks(path, back));
    QCOMPARE(back.names, f.names);
    // Vector equality compares the floats exactly, so any rounding in writing or reading fails
    // this check.
    QVERIFY(back.sticks == f.sticks);  // bit for bit
    QCOMPARE(back.inlines, f.inlines);
    QCOMPARE(back.crosslines, f.crosslines);
    QCOMPARE(back.inline_type, f.inline_type);
}

// A name is written as the reader gives it back: its blanks kept (one
// between words), "_" only for what would end a field.
void TestFaultSticks::namesWithSeparators()
{
    // The double blank collapses to one, the tab becomes a blank, and the comma between letters
    // becomes "_". In "F1,5;x" the comma between digits stays, because it could be a decimal
    // comma, while the semicolon becomes "_".
    QCOMPARE(charisma_name_field(QStringLiteral("Main  fault,north\tside")), QStringLiteral("Main fault_north side"));
    QCOMPARE(charisma_name_field(QStringLiteral("F1,5;x")), QStringLiteral("F1,5_x"));
    QTemporaryDir dir;
    const QString path = dir.filePath("n.txt");
    FaultSticks f = two_faults();
    // The second name ends in a number, so the reader must keep "2" in the name and take only the
    // last field as the stick number.
    f.names = {QString::fromUtf8("Разлом Север"), QString::fromUtf8("Main fault north 2")};
    QVERIFY(write_charisma_fault_sticks(path, f));
    FaultSticks back;
    QVERIFY(read_charisma_fault_sticks(path, back));
    QCOMPARE(back.names, f.names);
    QVERIFY(back.sticks == f.sticks);
    // Read again after a second write: the same names, the same bytes.
    const QByteArray first = read_file(path);
    QVERIFY(write_charisma_fault_sticks(path, back));
    QCOMPARE(read_file(path), first);
}

// Decimal commas in a line whose fields are separated by blanks or tabs, as
// a Russian locale writes them: each comma between digits belongs to its
// number, never splits it.
void TestFaultSticks::decimalCommas_data()
{
    // Each row encodes the same point. Commas between digits are decimal commas when blanks, tabs
    // or semicolons separate fields. When commas are the separators, decimal points must be used.
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("blanks") << QByteArray("INLINE- 1201 2300 523456,12 6712345,50 1500,25 F1 1");
    QTest::newRow("tabs") << QByteArray("INLINE-\t1201\t2300\t523456,12\t6712345,50\t1500,25\tF1\t1");
    QTest::newRow("decimal points") << QByteArray("INLINE- 1201 2300 523456.12 6712345.50 1500.25 F1 1");
    QTest::newRow("commas alone") << QByteArray("INLINE-,1201,2300,523456.12,6712345.50,1500.25,F1,1");
    QTest::newRow("semicolons") << QByteArray("INLINE-;1201;2300;523456,12;6712345,50;1500,25;F1;1");
}

void TestFaultSticks::decimalCommas()
{
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    FaultSticks f;
    const CodecStatus s = read_charisma_fault_sticks(text_file(dir, line + "\n"), f);
    QVERIFY2(s, qPrintable(s.message()));
    QCOMPARE(f.names, std::vector<QString>{"F1"});
    // Exact comparison: "523456,12" must parse to the same float as the literal 523456.12f.
    QCOMPARE(f.sticks[0][0][0], (FaultPoint{523456.12f, 6712345.50f, 1500.25f}));
    QCOMPARE(f.inlines[0][0][0], 1201);
    QCOMPARE(f.crosslines[0][0][0], 2300);
}

// A line whose numbers cannot be told apart is refused, naming the line,
// and the faults stay as they were.
void TestFaultSticks::ambiguousLinesRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    // The two commas inside one field make the decimal comma unclear, and the extra trailing field
    // leaves the columns unclear as well.
    QTest::newRow("two decimal commas in a field") << QByteArray("INLINE- 1201 2300 523456,12,6712345,50 1500,25 F1 1 2");
    QTest::newRow("thousands separator") << QByteArray("INLINE- 1201 2300 523 456,12 6712345,50 1500,25 F1 1");
    // U+00A0, encoded here as UTF-8, splits 523 from 456,12 in the same way an ordinary blank does
    // in the row above.
    QTest::newRow("no-break thousands separator")
        << QString::fromUtf8("INLINE- 1201 2300 523\u00A0456,12 6712345,50 1500,25 F1 1").toUtf8();
}

void TestFaultSticks::ambiguousLinesRefused()
{
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    FaultSticks f = two_faults();
    const CodecStatus s = read_charisma_fault_sticks(text_file(dir, "INLINE- 1 2 3 4 5 F 1\n" + line + "\n"), f);
    QCOMPARE(s.code(), CodecError::BadValue);
    QVERIFY2(s.message().contains("line 2") && s.message().contains("cannot be told apart"), qPrintable(s.message()));
    QVERIFY2(s.message(Language::Russian).contains(QStringLiteral("строка 2")), qPrintable(s.message(Language::Russian)));
    QCOMPARE(f.names, two_faults().names);
}

// A file with UTF-8 and CP1251 lines: each line is decoded by itself, so the
// UTF-8 names stay as they are and "РА" and "Р А" stay two faults; a byte
// order mark before CP1251 text is dropped. UTF-16 is refused with its
// reason.
void TestFaultSticks::encodings()
{
    // The CP1251 codec is used to produce the Russian Windows bytes fed to the reader.
    QTextCodec* cp1251 = QTextCodec::codecForName("windows-1251");
    const QString ra = QString::fromUtf8("РА"), r_a = QString::fromUtf8("Р А"), north = QString::fromUtf8("Север");
    // arg replaces the lowest-numbered marker first, so z goes into %1 (the z field) and the name
    // into %2. For example, ("Север", 2) gives "INLINE- 1 2 3 4 2 Север 1".
    auto line = [](const QString& name, int z) {
        return QStringLiteral("INLINE- 1 2 3 4 %1 %2 1\n").arg(z).arg(name);
    };
    QTemporaryDir dir;
    FaultSticks f;
    // Lines one and three are UTF-8, line two is CP1251, with z values 0, 1 and 2.
    const QByteArray mixed = line(ra, 0).toUtf8() + cp1251->fromUnicode(line(r_a, 1)) + line(north, 2).toUtf8();
    CodecStatus s = read_charisma_fault_sticks(text_file(dir, mixed), f);
    QVERIFY2(s, qPrintable(s.message()));
    QCOMPARE(f.names, (std::vector<QString>{ra, r_a, north}));

    // A byte order mark followed by CP1251 bytes. The read replaces the three names from the
    // previous read with the single north fault.
    s = read_charisma_fault_sticks(text_file(dir, QByteArray("\xEF\xBB\xBF") + cp1251->fromUnicode(line(north, 0))), f);
    QVERIFY2(s, qPrintable(s.message()));
    QCOMPARE(f.names, std::vector<QString>{north});

    const QString text = line(north, 0);
    // Copies the QString's 16-bit code units in host byte order after a two-byte mark. ASCII
    // characters therefore carry zero bytes, which must not leak into the message as NUL
    // characters.
    const QByteArray utf16 = QByteArray("\xFF\xFE") +
                             QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    s = read_charisma_fault_sticks(text_file(dir, utf16), f);
    QVERIFY(!s);
    QVERIFY2(s.message().contains("UTF-16 text: save it as UTF-8 or Windows-1251") && !s.message().contains(QChar(0)),
             qPrintable(s.message()));
    QVERIFY2(s.message(Language::Russian).contains(QStringLiteral("UTF-16")), qPrintable(s.message(Language::Russian)));
    // The refused UTF-16 read leaves the names from the preceding successful read.
    QCOMPARE(f.names, std::vector<QString>{north});
}

// Names as interpretation packages write them: with blanks (also before a
// number, which is not the stick number), and in CP1251 from Russian
// Windows. Each fault comes back whole under its own name.
void TestFaultSticks::namesWithBlanksAndCodePages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("sticks"); // points per stick, sticks by ",", faults by "|"
    // For each fault f and each stick s from 1 to sticks[f], two points are written with z 0 and
    // 100: inline 10+s, crossline 20, x 100·f+s, y 7, then the name and s. Fault "F 1", stick 1, z
    // 0 gives "INLINE- 11 20 1 7 0 F 1 1". The reader must split off only the last "1" as the
    // stick number.
    auto lines = [](const QStringList& names, const QList<int>& sticks, const char* end = "\n") {
        QString text;
        for (int f = 0; f < names.size(); ++f)
            for (int s = 1; s <= sticks[f]; ++s)
                for (int z : {0, 100})
                    text += QStringLiteral("INLINE- %1 20 %2 7 %3 %4 %5").arg(10 + s).arg(100 * f + s).arg(z)
                                .arg(names[f]).arg(s) + QLatin1String(end);
        return text;
    };
    QTextCodec* cp1251 = QTextCodec::codecForName("windows-1251");
    const QStringList numbered{"F 1", "F 2"};
    // {2, 1}: "F 1" has two sticks of two points and "F 2" has one, giving "2,2|2".
    QTest::newRow("a blank before a number") << lines(numbered, {2, 1}).toUtf8() << numbered << "2,2|2";
    const QStringList lettered{"Fault A", "Fault B"};
    QTest::newRow("a blank before a letter") << lines(lettered, {1, 3}).toUtf8() << lettered << "2|2,2,2";
    // With tabs between fields, the three-word name is a single field. Both lines have stick 1, so
    // they form one stick of two points.
    QTest::newRow("tabs, a name of three words")
        << QByteArray("CROSSLINE-\t1\t2\t3\t4\t5\tMain fault north\t1\n"
                      "CROSSLINE-\t1\t2\t3\t4\t9\tMain fault north\t1\n")
        << QStringList{"Main fault north"} << "2";
    const QStringList russian{QString::fromUtf8("Север"), QString::fromUtf8("Запад")};
    QTest::newRow("CP1251") << cp1251->fromUnicode(lines(russian, {2, 1})) << russian << "2,2|2";
    QTest::newRow("UTF-8 Cyrillic") << lines(russian, {2, 1}).toUtf8() << russian << "2,2|2";
    const QStringList spaced{QString::fromUtf8("Разлом 1"), QString::fromUtf8("Разлом 2")};
    // The lines end in bare CR, and the names hold blanks inside CP1251 text.
    QTest::newRow("CP1251 with blanks, CR line ends")
        << cp1251->fromUnicode(lines(spaced, {1, 2}, "\r")) << spaced << "2|2,2";
    QTest::newRow("CR LF line ends") << lines(lettered, {1, 1}, "\r\n").toUtf8() << lettered << "2|2";
}

void TestFaultSticks::namesWithBlanksAndCodePages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    QFETCH(QString, sticks);
    QTemporaryDir dir;
    FaultSticks f;
    const CodecStatus s = read_charisma_fault_sticks(text_file(dir, bytes), f);
    QVERIFY2(s, qPrintable(s.message()));
    // The number of faults must equal the number of expected names before the names and sizes are
    // compared.
    QCOMPARE(int(f.sticks.size()), names.size());
    QCOMPARE(QStringList(f.names.begin(), f.names.end()), names);
    // Builds the same shape string as the data column, for example "2,2|2".
    QStringList faults;
    for (const auto& fault : f.sticks) {
        QStringList sizes;
        for (std::size_t n : stick_sizes(fault))
            sizes << QString::number(n);
        faults << sizes.join(',');
    }
    QCOMPARE(faults.join('|'), sticks);
    // Every point keeps its own coordinates: z alternates 0, 100 down each stick.
    for (const auto& fault : f.sticks)
        for (const auto& stick : fault)
            QVERIFY(stick.front().z != stick.back().z);
}

// Each fault gets "fault <name>.txt" in the folder.
void TestFaultSticks::fileNames()
{
    QCOMPARE(fault_file_names("/d", {"F1", "F2"}), (std::vector<QString>{"/d/fault F1.txt", "/d/fault F2.txt"}));
    // Equal names, also in other letter case, never share a file.
    QCOMPARE(fault_file_names("/d", {"A", "A", "a", "A (2)"}),
             (std::vector<QString>{"/d/fault A.txt", "/d/fault A (2).txt", "/d/fault a (3).txt",
                                   "/d/fault A (2) (2).txt"}));
    // Names cannot lead out of the folder; nothing left gives the position.
    const std::vector<QString> unsafe = fault_file_names("/d", {"../../etc/x", "a/b\\c:d", "", "  "});
    QCOMPARE(unsafe.size(), std::size_t(4));
    for (const QString& name : unsafe) {
        // mid(3) skips the leading "/d/", so any other slash, or a "..", would mean the name
        // escaped the folder.
        QVERIFY2(name.startsWith("/d/fault ") && !name.mid(3).contains('/') && !name.contains(".."),
                 qPrintable(name));
        QVERIFY(name.endsWith(".txt"));
    }
    QCOMPARE(unsafe[2], QStringLiteral("/d/fault 3.txt"));
    QCOMPARE(unsafe[3], QStringLiteral("/d/fault 4.txt"));
}

QTEST_GUILESS_MAIN(TestFaultSticks)
#include "tst_fault_sticks.moc"
