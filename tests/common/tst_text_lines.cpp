// Lines of other programs' text files: CR, LF and CR LF line ends alike,
// also where a CR LF pair or a long line straddles the reader's chunks, and
// Windows-1251 text (Russian tools) told from UTF-8.
#include "common/text_lines.h"

#include <QBuffer>
#include <QTextCodec>
#include <QtTest>

namespace {

QStringList all_lines(const QByteArray& bytes, bool* windows1251 = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    text_lines::Reader reader(buffer);
    if (windows1251)
        *windows1251 = reader.windows1251();
    QStringList lines;
    QString line;
    while (reader.next(line))
        lines << line;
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

void TestTextLines::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("windows1251");
    const QString north = QString::fromUtf8("Север"), west = QString::fromUtf8("Запад");
    QTest::newRow("UTF-8 Cyrillic") << (north + "\n" + west).toUtf8() << QStringList{north, west} << false;
    QTest::newRow("Windows-1251 Cyrillic") << cp1251(north + "\n" + west) << QStringList{north, west} << true;
    // One line that is not UTF-8 makes the whole file Windows-1251, also
    // the lines before it.
    QTest::newRow("Windows-1251 after ASCII") << QByteArray("plain\n") + cp1251(west)
                                                << QStringList{"plain", west} << true;
    QTest::newRow("ASCII") << QByteArray("x 1\ny 2") << QStringList{"x 1", "y 2"} << false;
    // A UTF-8 sequence cut off by the end of the file is not UTF-8.
    QTest::newRow("cut UTF-8 sequence") << QByteArray("a\n\xD0") << QStringList{"a", QString::fromUtf8("Р")} << true;
}

void TestTextLines::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(bool, windows1251);
    bool read_as_1251 = !windows1251;
    QCOMPARE(all_lines(bytes, &read_as_1251), lines);
    QCOMPARE(read_as_1251, windows1251);
    QCOMPARE(text_lines::is_utf8(bytes), !windows1251);
    QCOMPARE(text_lines::decode(bytes), lines.join('\n'));
}

QTEST_MAIN(TestTextLines)
#include "tst_text_lines.moc"
