// Lines of other programs' text files: CR, LF and CR LF line ends alike,
// also where a CR LF pair or a long line straddles the reader's chunks, and
// Windows-1251 text (Russian tools) told from UTF-8.
#include "common/text_lines.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

QStringList all_lines(const QByteArray& bytes, text_lines::Failure* failure = nullptr, int max_line = text_lines::max_line_bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    text_lines::Reader reader(buffer, max_line);
    QStringList lines;
    QString line;
    while (reader.next(line))
        lines << line;
    if (failure)
        *failure = reader.failure();
    return lines;
}

QByteArray cp1251(const QString& text)
{
    return QTextCodec::codecForName("windows-1251")->fromUnicode(text);
}

} // namespace

class TestTextLines : public QObject
{
    Q_OBJECT

private slots:
    void lineEnds_data();
    void lineEnds();
    void pairAcrossChunks();
    void encodings_data();
    void encodings();
    void utf16_data();
    void utf16();
    void longLineStops();
    void fileShortenedWhileRead();
};

void TestTextLines::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    const QStringList abc{"a 1", "b 2", "c 3"};
    QTest::newRow("LF") << QByteArray("a 1\nb 2\nc 3\n") << abc;
    QTest::newRow("CR LF") << QByteArray("a 1\r\nb 2\r\nc 3\r\n") << abc;
    QTest::newRow("CR only") << QByteArray("a 1\rb 2\rc 3\r") << abc;
    QTest::newRow("mixed, no end on the last line") << QByteArray("a 1\rb 2\r\nc 3") << abc;
    QTest::newRow("empty lines kept") << QByteArray("a 1\r\rb 2\n\nc 3") << QStringList{"a 1", "", "b 2", "", "c 3"};
    QTest::newRow("CR LF CR is two ends") << QByteArray("a\r\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("UTF-8 byte order mark dropped") << QByteArray("\xEF\xBB\xBF" "a 1\nb 2") << QStringList{"a 1", "b 2"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("one line end") << QByteArray("\r\n") << QStringList{""};
}

void TestTextLines::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QCOMPARE(all_lines(bytes), lines);
}

// The reader takes the file in chunks of 64 KiB: a CR at the end of a chunk
// whose LF starts the next is one line end, and a line longer than a chunk
// is one line.
void TestTextLines::pairAcrossChunks()
{
    const int chunk = 1 << 16;
    for (int shift : {-2, -1, 0, 1}) {
        QByteArray bytes(chunk + shift - 1, 'x');
        bytes += "\r\ny\rz";
        const QStringList lines = all_lines(bytes);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].size(), chunk + shift - 1);
        QCOMPARE(lines[1], QString("y"));
        QCOMPARE(lines[2], QString("z"));
    }
    QByteArray longest(3 * chunk + 5, 'q');
    const QStringList lines = all_lines(longest + "\nend");
    QCOMPARE(lines, (QStringList{QString(longest), "end"}));
}

// Each line is decoded by itself: UTF-8 when its bytes are valid UTF-8,
// otherwise Windows-1251, so one CP1251 line leaves the UTF-8 names of the
// others as they are and two names never fuse; a byte order mark goes
// whatever follows it.
void TestTextLines::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    const QString north = QString::fromUtf8("Север"), west = QString::fromUtf8("Запад");
    QTest::newRow("UTF-8 Cyrillic") << (north + "\n" + west).toUtf8() << QStringList{north, west};
    QTest::newRow("Windows-1251 Cyrillic") << cp1251(north + "\n" + west) << QStringList{north, west};
    QTest::newRow("Windows-1251 after ASCII") << QByteArray("plain\n") + cp1251(west) << QStringList{"plain", west};
    QTest::newRow("ASCII") << QByteArray("x 1\ny 2") << QStringList{"x 1", "y 2"};
    QTest::newRow("UTF-8 and Windows-1251 lines")
        << north.toUtf8() + "\n" + cp1251(west) + "\n" + west.toUtf8() << QStringList{north, west, west};
    // "РА" in UTF-8 and "Р А" in CP1251 stay two names.
    QTest::newRow("names that would fuse")
        << QString::fromUtf8("РА").toUtf8() + "\n" + cp1251(QString::fromUtf8("Р А"))
        << QStringList{QString::fromUtf8("РА"), QString::fromUtf8("Р А")};
    QTest::newRow("byte order mark before Windows-1251") << QByteArray("\xEF\xBB\xBF") + cp1251(west)
                                                          << QStringList{west};
    QTest::newRow("byte order mark before UTF-8") << QByteArray("\xEF\xBB\xBF") + west.toUtf8() << QStringList{west};
    // A UTF-8 sequence cut off by the end of the line is not UTF-8.
    QTest::newRow("cut UTF-8 sequence") << QByteArray("a\n\xD0") << QStringList{"a", QString::fromUtf8("Р")};
}

void TestTextLines::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    text_lines::Failure failure = text_lines::Failure::Utf16;
    QCOMPARE(all_lines(bytes, &failure), lines);
    QCOMPARE(int(failure), int(text_lines::Failure::None));
    QCOMPARE(text_lines::decode(bytes), lines.join('\n'));
}

// UTF-16 (Windows' "Unicode" text) is recognised by its byte order mark or
// by the NUL bytes of its ASCII characters, and read as no lines.
void TestTextLines::utf16_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = QString::fromUtf8("INLINE- 1 2 3 4 5 Разлом 1\r\n");
    const QByteArray le(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray be;
    for (int i = 0; i < le.size(); i += 2)
        be += le.mid(i + 1, 1) + le.mid(i, 1);
    QTest::newRow("little-endian with mark") << QByteArray("\xFF\xFE") + le;
    QTest::newRow("big-endian with mark") << QByteArray("\xFE\xFF") + be;
    QTest::newRow("little-endian without mark") << le;
    QTest::newRow("big-endian without mark") << be;
}

void TestTextLines::utf16()
{
    QFETCH(QByteArray, bytes);
    text_lines::Failure failure = text_lines::Failure::None;
    QCOMPARE(all_lines(bytes, &failure), QStringList{});
    QCOMPARE(int(failure), int(text_lines::Failure::Utf16));
}

// A line longer than the bound stops the reader, whether the file goes on
// or not: a file without line breaks is never read whole.
void TestTextLines::longLineStops()
{
    text_lines::Failure failure = text_lines::Failure::None;
    QCOMPARE(all_lines(QByteArray("ab\n") + QByteArray(5000, 'x') + "\nc", &failure, 4096), QStringList{"ab"});
    QCOMPARE(int(failure), int(text_lines::Failure::LineTooLong));
    QCOMPARE(all_lines(QByteArray(5000, 'x'), &failure, 4096), QStringList{});
    QCOMPARE(int(failure), int(text_lines::Failure::LineTooLong));
    // Zeros (a disk image) are no UTF-16: a long line.
    QCOMPARE(all_lines(QByteArray(text_lines::max_line_bytes + 10, '\0'), &failure), QStringList{});
    QCOMPARE(int(failure), int(text_lines::Failure::LineTooLong));
    QCOMPARE(all_lines(QByteArray(4096, 'y'), &failure, 4096), QStringList{QString(4096, 'y')});
    QCOMPARE(int(failure), int(text_lines::Failure::None));
}

// A file shortened after the reader started (another program rewriting it)
// ends the reading with Shortened, not as if the file ended there.
void TestTextLines::fileShortenedWhileRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shrinking.txt");
    QByteArray text;
    for (int i = 0; i < 100000; ++i)
        text += QByteArray::number(i) + " 1\n";
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    text_lines::Reader reader(in);
    QString line;
    QVERIFY(reader.next(line));
    QVERIFY(QFile::resize(path, text.size() / 2));
    while (reader.next(line)) {
    }
    QCOMPARE(int(reader.failure()), int(text_lines::Failure::Shortened));
}

QTEST_MAIN(TestTextLines)
#include "tst_text_lines.moc"
