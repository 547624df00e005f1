// The key of the calculated field's inputs after the calculation level of a
// project file: written only with a calculated field whose key is known,
// read back as written, and passed over by readers that do not know it, as
// bytes after the level that are not a key are passed over by this one.
#include "formats/project_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Checks that a project file can carry the calculated field's key as an optional tail after the
// calculation level. withCalculated builds the project that every test starts from.
// keyReadBackAsWritten writes each project twice, with and without the key, compares the two
// files' sizes and prefixes, then reads the keyed file back. bytesAfterTheLevelPassedOver appends
// bytes that are not a key and expects the reader to ignore them. Both tests write into one
// temporary folder, which init checks before each test function.
ProjectData withCalculated()
{
    ProjectData d;
    d.calculated = {{1.5, 2.5, 3.5}, {4.5, 5.5, 6.5}};
    // The sizes 3 by 2 match the two rows of three values above; the keyReadBackAsWritten test
    // clears the field and these parameters together.
    d.calculated_params = {3, 2, 100, 300, 200, 300};
    d.calc_level = -25;
    d.has_calc_level = true;
    return d;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives empty bytes, so the size and prefix checks fail instead
    // of the test stopping.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestProjectCalculatedKey : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir.isValid()); }
    void keyReadBackAsWritten_data();
    void keyReadBackAsWritten();
    void bytesAfterTheLevelPassedOver_data();
    void bytesAfterTheLevelPassedOver();

private:
    QTemporaryDir dir;
};

void TestProjectCalculatedKey::keyReadBackAsWritten_data()
{
    QTest::addColumn<bool>("calculated");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<bool>("readKeyed");
    QTest::addColumn<int>("trailer");  // bytes written after the level
    QTest::newRow("field with its key") << true << true << true << 12;
    // A key is written only when there is both a field and a known key; if either is missing, the
    // file is the plain one with 0 extra bytes and reads back without a key.
    QTest::newRow("field of unknown origin") << true << false << false << 0;
    QTest::newRow("key without a field") << false << true << false << 0;
}

void TestProjectCalculatedKey::keyReadBackAsWritten()
{
    QFETCH(bool, calculated);
    QFETCH(bool, keyed);
    QFETCH(bool, readKeyed);
    QFETCH(int, trailer);
    ProjectData d = withCalculated();
    if (!calculated) {
        d.calculated.clear();
        d.calculated_params.clear();
    }
    d.has_calculated_key = keyed;
    d.calculated_key = 0xF00DCAFE12345678ull;
    const QString path = dir.filePath("p.3Dproj");
    QVERIFY(write_project_file(path, d).ok());
    // The same project without the key is the baseline: the keyed file must be this file plus
    // exactly trailer bytes, so the key never alters anything written before it.
    ProjectData plain = d;
    plain.has_calculated_key = false;
    const QString plain_path = dir.filePath("plain.3Dproj");
    QVERIFY(write_project_file(plain_path, plain).ok());
    QCOMPARE(bytesOf(path).size() - bytesOf(plain_path).size(), trailer);
    QVERIFY(bytesOf(path).startsWith(bytesOf(plain_path)));

    ProjectData read;
    QVERIFY(read_project_file(path, read).ok());
    QCOMPARE(read.has_calculated_key, readKeyed);
    if (readKeyed)
        QCOMPARE(read.calculated_key, 0xF00DCAFE12345678ull);
    QCOMPARE(read.calculated, d.calculated);
    QCOMPARE(read.calc_level, -25.0);
}

void TestProjectCalculatedKey::bytesAfterTheLevelPassedOver_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("another mark") << QByteArray("XKEY\x01\x02\x03\x04\x05\x06\x07\x08", 12);
    QTest::newRow("a short mark") << QByteArray("TKEY\x01\x02", 6);
    QTest::newRow("one byte") << QByteArray("\x00", 1);
}

void TestProjectCalculatedKey::bytesAfterTheLevelPassedOver()
{
    QFETCH(QByteArray, tail);
    const QString path = dir.filePath("tail.3Dproj");
    QVERIFY(write_project_file(path, withCalculated()).ok());
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    // Appended after the level, where a key would be written.
    f.write(tail);
    f.close();
    ProjectData read;
    QVERIFY(read_project_file(path, read).ok());
    // The tail is not taken as a key, and it is not a reason to refuse the file.
    QVERIFY(!read.has_calculated_key);
    QCOMPARE(read.calc_level, -25.0);
    QCOMPARE(read.calculated, withCalculated().calculated);
}

QTEST_MAIN(TestProjectCalculatedKey)
#include "tst_project_calculated_key.moc"
