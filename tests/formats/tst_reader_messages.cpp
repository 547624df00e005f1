// What the readers say about a file they refuse, word for word in both
// languages: each row goes through one of the readers' message helpers, so a
// text given in the wrong language shows here.
#include "common/path_text.h"
#include "common/types.h"
#include "formats/bln.h"
#include "formats/cube_file.h"
#include "formats/effects_file.h"
#include "formats/project_file.h"
#include "formats/segy.h"
#include "formats/surfer_grid.h"
#include "formats/xyz_cube.h"
#include "format_test_support.h"

#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cstring>

using fmt_test::big_endian;
using fmt_test::little_endian;

// Picks which function run() calls; every value but SegyWriter names a reader, and SegyWriter
// names a writer that refuses its input. Q_DECLARE_METATYPE lets the enum be a QTest data column.
enum class Reader { Cube, Surfer, Xyz, Effects, EffectsSidecar, Bln, Project, SegyWriter };
Q_DECLARE_METATYPE(Reader)

namespace {

// The header of a 3D grid file: node counts, then x, y, z of the first and
// last node.
QByteArray cube_header(qint32 nx, qint32 ny, qint32 nz, const std::array<double, 6>& bounds)
{
    // Three 32-bit node counts and six 64-bit coordinates make the 60 bytes that the short-grid
    // row names as a header.
    QByteArray bytes = big_endian(nx) + big_endian(ny) + big_endian(nz);
    for (double v : bounds) {
        quint64 bits;
        // Copying the bits into an integer, instead of casting the pointer, avoids aliasing the
        // double. The coordinate is then written as its raw bytes in big-endian order.
        std::memcpy(&bits, &v, sizeof bits);
        bytes += big_endian(bits);
    }
    return bytes;
}

// Calls the chosen reader on path into throwaway locals and returns only its status. The effects
// sidecar is asked for the fixed dimensions 2, 2, 1. SegyWriter writes the still-empty cube and
// axes to path instead of reading.
CodecStatus run(Reader reader, const QString& path)
{
    vector3D cube;
    std::vector<double> x, y, z;
    switch (reader) {
    case Reader::Cube: return read_cube_file(path, cube, x, y, z);
    case Reader::Xyz: return read_xyz_cube(path, cube, x, y, z);
    case Reader::Surfer: {
        field2D rows;
        std::vector<double> params;
        return read_surfer_grid(path, rows, params);
    }
    case Reader::Effects: {
        EffectsOperator effects;
        return read_effects_file(path, effects);
    }
    case Reader::EffectsSidecar: {
        EffectsOperator effects;
        return read_effects_sidecar(path, 2, 2, 1, effects);
    }
    case Reader::Bln: {
        std::vector<bln_polyline> polylines;
        return read_bln_polylines(path, polylines);
    }
    case Reader::Project: {
        ProjectData data;
        return read_project_file(path, data);
    }
    case Reader::SegyWriter: return write_segy_cube(path, cube, x, y, z);
    }
    // Reached only if reader holds a value outside the enum; it keeps every path returning.
    return {};
}

}  // namespace

class TestReaderMessages : public QObject
{
    Q_OBJECT

private slots:
    void bothLanguages_data();
    void bothLanguages();
};

// Each row gives the file's name and bytes and the exact text expected in each language. Rows with
// no %1 expect a message that does not name the file.
void TestReaderMessages::bothLanguages_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QString>("name");
    // The file's bytes; a null array makes a folder of that name.
    QTest::addColumn<QByteArray>("bytes");
    // %1 is the file as the messages show it.
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");

    // QByteArray() is a null array, unlike the zero-filled arrays below, so this row makes a
    // folder where the reader expects a file.
    QTest::newRow("a folder") << Reader::Cube << "folder.3Dgrd" << QByteArray()
                              << "Can't open file \"%1\": it is a folder"
                              << "Не удалось открыть файл \"%1\": это папка";
    QTest::newRow("3D grid shorter than its header")
        << Reader::Cube << "short.3Dgrd" << QByteArray(10, '\0')
        << "File \"%1\" is not a valid 3D grid: it holds 10 bytes, fewer than the 60 bytes of a header"
        << "Файл \"%1\" не является корректным 3D гридом: в нём 10 байт, меньше 60 байт заголовка";
    // The header alone is 60 bytes with no cell data after it, hence "0 bytes of cells".
    QTest::newRow("3D grid without its cells")
        << Reader::Cube << "empty.3Dgrd" << cube_header(2, 2, 2, {0, 1, 0, 1, 0, 1})
        << "File \"%1\" is incomplete: its header announces 2 x 2 x 2 cells but it holds only 0 bytes of cells"
        << "Файл \"%1\" неполон: в заголовке объявлено 2 x 2 x 2 ячеек, а в файле только 0 байт данных";
    // The 32 zero bytes are 4 per cell for the 8 cells, so the data is complete and only the x
    // bound of 1e16 breaks the ±1e15 limit.
    QTest::newRow("3D grid with a far coordinate")
        << Reader::Cube << "far.3Dgrd" << cube_header(2, 2, 2, {0, 1e16, 0, 1, 0, 1}) + QByteArray(32, '\0')
        << "File \"%1\" is not a valid 3D grid: it holds a coordinate of 1e+16, beyond the ±1e+15 the program can "
           "show"
        << "Файл \"%1\" не является корректным 3D гридом: координата 1e+16 по модулю больше 1e+15, такие координаты "
           "программа не может отобразить";
    // The little-endian size 2 follows the "DSRB" tag and is rejected as a header section size.
    QTest::newRow("Surfer grid with a bad header section")
        << Reader::Surfer << "bad.grd" << QByteArray("DSRB") + little_endian<qint32>(2)
        << "File \"%1\" is not a valid Surfer grid: its header section size 2 is not valid"
        << "Файл \"%1\" не является корректным гридом Surfer: неверный размер секции заголовка 2";
    QTest::newRow("XYZ line of three fields")
        << Reader::Xyz << "short.xyz" << QByteArray("1 2 3\n")
        << "File \"%1\" can't be read as an XYZ grid: line 1 holds 3 fields; four are needed (x, y, z, value)"
        << "Файл \"%1\" не читается как XYZ грид: строка 1 содержит полей: 3; нужно четыре (x, y, z, значение)";
    QTest::newRow("XYZ column moving within itself")
        << Reader::Xyz << "moving.xyz" << QByteArray("0 0 -5 1\n0 10 -10 2\n")
        << "File \"%1\" is not a regular XYZ grid: line 2 begins a new column, but its z (-10) differs from the "
           "first z of the first column (-5)"
        << "Файл \"%1\" не является регулярным XYZ гридом: строка 2 начинает новую колонку, но её z (-10) "
           "отличается от первого z первой колонки (-5)";
    // The y nodes are 0, 10 and 30: a span of 30 over 2 steps expects 15, but the first step is
    // 10.
    QTest::newRow("XYZ uneven rows")
        << Reader::Xyz << "uneven.xyz" << QByteArray("0 0 -5 1\n0 10 -5 2\n0 30 -5 3\n")
        << "File \"%1\" is not a regular XYZ grid: its y nodes are not evenly spaced (10 where 15 is expected)"
        << "Файл \"%1\" не является регулярным XYZ гридом: узлы y в нём расположены неравномерно (10 вместо 15)";
    QTest::newRow("effects shorter than their header")
        << Reader::Effects << "short.eff" << QByteArray(4, '\0')
        << "Can't import layers effects:\nthe file is shorter than its header"
        << "Can't import layers effects:\nфайл короче своего заголовка";
    QTest::newRow("effects sidecar shorter than its header")
        << Reader::EffectsSidecar << "short.eff" << QByteArray(4, '\0')
        << "File \"%1\" is incomplete: it is shorter than its header"
        << "Файл \"%1\" неполон: он короче своего заголовка";
    // The header "3,0" announces 3 points, and only "1,2" follows before the end of the file.
    QTest::newRow("BLN polyline cut short")
        << Reader::Bln << "cut.bln" << QByteArray("3,0\n1,2\n")
        << "File \"%1\" is incomplete: the polyline of line 1 announces 3 points, the file ends after 1"
        << "Файл \"%1\" неполон: в ломаной строки 1 объявлено 3 точек, файл кончается после 1";
    // The message repeats the count as read, so a negative horizon count shows as -2 rather than
    // as zero or a huge unsigned number.
    QTest::newRow("project with a negative horizon count")
        << Reader::Project << "negative.3Dproj"
        << QByteArray(big_endian<qint32>(2) + big_endian<qint32>(1) + big_endian<qint32>(2) + big_endian<qint32>(-2) +
                      big_endian<qint32>(1) + big_endian<qint32>(1) + QByteArray(40, '\0'))
        << "Project file \"%1\" is damaged: block 2 (horizons) holds -2 horizons"
        << "Файл проекта \"%1\" поврежден: блок 2 (горизонты): -2 горизонтов";
    // Only three integers are written, so the file ends inside block 2.
    QTest::newRow("project ending inside a block")
        << Reader::Project << "cut.3Dproj"
        << QByteArray(big_endian<qint32>(2) + big_endian<qint32>(1) + big_endian<qint32>(2))
        << "File \"%1\" is incomplete: it ends inside block 2 (horizons)"
        << "Файл \"%1\" неполон: он кончается внутри блока 2 (горизонты)";
    // The size 10 is given explicitly because a char* without a size stops at the first NUL, and
    // UTF-16 text is full of them.
    QTest::newRow("BLN in UTF-16")
        << Reader::Bln << "wide.bln" << QByteArray("\xFF\xFE" "1\0,\0" "1\0\n\0", 10)
        << "Can't read file \"%1\": UTF-16 text: save it as UTF-8 or Windows-1251"
        << "Не удалось прочитать файл \"%1\": текст в кодировке UTF-16: сохраните его в UTF-8 или Windows-1251";
    QTest::newRow("BLN line past 1 MB")
        << Reader::Bln << "long.bln" << QByteArray("1,1\n") + QByteArray((1 << 20) + 5, '1')
        << "Can't read file \"%1\": line 2 is longer than 1 MB, which no text file of this kind holds"
        << "Не удалось прочитать файл \"%1\": строка 2 длиннее 1 МБ, таких строк в текстовых файлах этого вида не бывает";
    // The fields hold both a blank inside a number and decimal commas, so no split of the line is
    // unambiguous.
    QTest::newRow("BLN point with a thousands separator")
        << Reader::Bln << "thousands.bln" << QByteArray("1,1\n523 456,125 6712345,25\n")
        << "File \"%1\", line 2: its numbers cannot be told apart (a thousands separator, or two decimal commas in "
           "one field); write them without thousands separators, separated by blanks, tabs or \";\""
        << "Файл \"%1\", строка 2: числа строки нельзя разделить однозначно (разделитель разрядов или две десятичные "
           "запятые в одном поле); запишите их без разделителя разрядов, через пробелы, табуляции или \";\"";
    // The header declares 2 x 2 nodes, and the node rows "1 2" and "3 -inf" put -inf at row 2,
    // column 2.
    QTest::newRow("Surfer grid with an infinite node")
        << Reader::Surfer << "inf.grd" << QByteArray("DSAA\n2 2\n0 1\n0 1\n0 5\n1 2\n3 -inf\n")
        << "File \"%1\": the value -inf at row 2, column 2 is infinite or beyond the range of a float (±3.4e38)"
        << "Файл \"%1\": значение -inf в строке 2, столбце 2 бесконечно или выходит за пределы типа float (±3.4e38)";
    // No file is written for this row; the empty bytes are never used.
    QTest::newRow("SEG-Y of an empty cube") << Reader::SegyWriter << "empty.sgy" << QByteArray()
                                            << "The cube is empty" << "Куб пуст";
}

// Writes the row's fixture into a fresh temporary folder, runs the reader on it, and compares both
// languages' messages to the row word for word.
void TestReaderMessages::bothLanguages()
{
    QFETCH(Reader, reader);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // The SEG-Y row writes rather than reads, so no fixture may exist at its path.
    if (reader != Reader::SegyWriter) {
        if (bytes.isNull()) {
            QVERIFY(QDir(dir.path()).mkdir(name));
        } else {
            // QFile closes when this block ends, so the bytes are flushed before run() opens the
            // path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
    }
    const CodecStatus status = run(reader, path);
    // A status converts to false when the reader refused the file.
    QVERIFY(!status);
    // The messages show paths through shown_path, so the expected text must use the same form.
    const QString shown = shown_path(path);
    // QString::arg warns when the string has no placeholder, so the path is substituted only into
    // texts that hold %1.
    QCOMPARE(status.message(Language::English), english.contains("%1") ? english.arg(shown) : english);
    QCOMPARE(status.message(Language::Russian), russian.contains("%1") ? russian.arg(shown) : russian);
}

// QTEST_GUILESS_MAIN starts a QCoreApplication, which is all these readers need.
QTEST_GUILESS_MAIN(TestReaderMessages)
#include "tst_reader_messages.moc"
