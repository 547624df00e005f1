// SEG-Y surveys turned by any angle, their coordinates stored truncated to
// the unit of their scalar: opened turned onto the x and y axes about their
// first trace when the caller agrees, unchanged when it does not; sheared
// grids refused; and every other refusal naming its true reason.
#include "formats/segy.h"
#include "formats/segy_lattice.h"

#include "format_test_support.h"
#include "segy_test_fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using namespace fmt_test;
using namespace segy_test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A survey of ny lines of nx traces, its lines at `angle` degrees
// (counter-clockwise from x), bins `along` and `across` metres: trace (i,
// j) at origin + j along (cos, sin) + i across (-sin, cos), its
// coordinates stored truncated to the unit of `scalar` (0: whole metres),
// its samples telling its line and trace: 1000 i + j + k / 4.
struct TurnedSurvey {
    int nx = 200, ny = 150;
    double angle = 33;
    qint16 scalar = 0;
    double along = 25, across = 20;
    double x0 = 500000.37, y0 = 6000000.81;

    double unit() const { return scalar < 0 ? 1.0 / -scalar : scalar > 0 ? double(scalar) : 1.0; }
    QPointF at(int i, int j) const
    {
        const double a = angle * kPi / 180;
        return {x0 + j * along * std::cos(a) - i * across * std::sin(a),
                y0 + j * along * std::sin(a) + i * across * std::cos(a)};
    }
    // As stored: truncated to the scalar's unit, then scaled back.
    qint32 stored(double v) const { return qint32(std::trunc(v / unit())); }
    // As the reader scales them back.
    double scaled(qint32 v) const { return scalar < 0 ? double(v) / -double(scalar) : scalar > 0 ? double(v) * scalar : v; }
    QPointF read_at(int i, int j) const
    {
        const QPointF p = at(i, j);
        return {scaled(stored(p.x())), scaled(stored(p.y()))};
    }
    QByteArray bytes() const
    {
        Fixture f;
        f.nx = nx;
        f.ny = ny;
        f.nz = 2;
        f.scalar = scalar;
        const TurnedSurvey s = *this;
        f.x = [s](int i, int j) { return s.stored(s.at(i, j).x()); };
        f.y = [s](int i, int j) { return s.stored(s.at(i, j).y()); };
        f.value = [](int k, int i, int j) { return 1000.0 * i + j + 0.25 * k; };
        return f.bytes();
    }
};

// The first of a placement's cube and notes that differs between a and b,
// compared to the bit: the cube's size, every trace's cell, the nodes, the
// coordinate fields read, the file's lines, and the notes' order flags,
// bins, line angle and turn. Empty when they all agree. The fields the
// sample pass checks again (raw, scalar) are not compared.
QString placement_difference(const segy_detail::TracePlacement& a, const segy_detail::TracePlacement& b)
{
    const segy_placement& m = a.notes;
    const segy_placement& n = b.notes;
    const std::pair<const char*, bool> same[] = {
        {"nx", a.nx == b.nx},
        {"ny", a.ny == b.ny},
        {"cell", a.cell == b.cell},
        {"x", a.x == b.x},
        {"y", a.y == b.y},
        {"x_position", a.x_position == b.x_position},
        {"traces_per_line", a.traces_per_line == b.traces_per_line},
        {"lines", a.lines == b.lines},
        {"columns_reversed", m.columns_reversed == n.columns_reversed},
        {"rows_reversed", m.rows_reversed == n.rows_reversed},
        {"lines_along_y", m.lines_along_y == n.lines_along_y},
        {"serpentine", m.serpentine == n.serpentine},
        {"bin_x", m.bin_x == n.bin_x},
        {"bin_y", m.bin_y == n.bin_y},
        {"line_angle", m.line_angle == n.line_angle},
        {"rotation", m.rotation == n.rotation},
    };
    for (const auto& [name, equal] : same)
        if (!equal)
            return QString::fromLatin1(name);
    return QString();
}

}  // namespace

Q_DECLARE_METATYPE(TurnedSurvey)
Q_DECLARE_METATYPE(CodecError)

class TestSegyLattice : public QObject {
    Q_OBJECT

private slots:
    void turnedSurveys_data();
    void turnedSurveys();
    void shearedGridIsRefused_data();
    void shearedGridIsRefused();
    void refusalsNameTheirReason_data();
    void refusalsNameTheirReason();
    void variableExtendedHeadersAreRead_data();
    void variableExtendedHeadersAreRead();
    void confirmedGuessPlacesAsAFreshSearch_data();
    void confirmedGuessPlacesAsAFreshSearch();
    void headersReadOnEveryThreadCountAlike_data();
    void headersReadOnEveryThreadCountAlike();
    void turnedSurveyReadOnceAfterYes_data();
    void turnedSurveyReadOnceAfterYes();
    void roundingAsTheLibraryRounds_data();
    void roundingAsTheLibraryRounds();
    void everyProcessorFitsAlike_data();
    void everyProcessorFitsAlike();
};

void TestSegyLattice::turnedSurveys_data()
{
    QTest::addColumn<TurnedSurvey>("survey");
    QTest::addColumn<bool>("asked");  // the survey runs off the axes beyond the tolerance
    for (double angle : {0.5, 3.0, 33.0, 45.0, 60.0, 135.0, 315.0})
        for (qint16 scalar : {qint16(0), qint16(-10), qint16(-100)}) {
            TurnedSurvey s;
            s.angle = angle;
            s.scalar = scalar;
            QTest::addRow("200 x 150 at %g degrees, scalar %d", angle, int(scalar)) << s << true;
        }
    auto small = [](int nx, int ny, double angle, double bins) {
        TurnedSurvey s;
        s.nx = nx;
        s.ny = ny;
        s.angle = angle;
        s.along = s.across = bins;
        return s;
    };
    QTest::newRow("8 x 6 at 45 degrees, whole metres") << small(8, 6, 45, 25) << true;
    QTest::newRow("10 x 8 at 3 degrees, whole metres") << small(10, 8, 3, 25) << true;
    QTest::newRow("5 x 5 at 135 degrees") << small(5, 5, 135, 25) << true;
    QTest::newRow("5 x 5 at 315 degrees") << small(5, 5, 315, 25) << true;
    QTest::newRow("one line of 12 at 30 degrees") << small(12, 1, 30, 25) << true;
    QTest::newRow("one trace per line, 9 lines at 30 degrees") << small(1, 9, 30, 25) << true;
    // Turns by multiples of 90 degrees, and a small survey whose drift stays
    // within a tenth of a step plus a unit, open as they lie.
    for (double angle : {90.0, 180.0, 270.0})
        for (qint16 scalar : {qint16(0), qint16(-100)}) {
            TurnedSurvey s = small(20, 15, angle, 25);
            s.across = 20;
            s.scalar = scalar;
            QTest::addRow("20 x 15 at %g degrees, scalar %d", angle, int(scalar)) << s << false;
        }
    QTest::newRow("5 x 5 at 0.5 degrees") << small(5, 5, 0.5, 25) << false;
}

// With the caller's yes, every trace of a turned survey fills one cell;
// neighbours on the survey's lattice are neighbours in the cube; both node
// steps are the survey's bins (a turn, not a squeeze); x and y rise; and
// every node lies where the turn about the first trace puts its trace. With
// no, the read stops and the outputs stay as they were. A survey along the
// axes is read without the question.
void TestSegyLattice::turnedSurveys()
{
    QFETCH(TurnedSurvey, survey);
    QFETCH(bool, asked);
    QTemporaryDir dir;
    const QString path = dir.filePath("turned.sgy");
    QVERIFY(write_file(path, survey.bytes()));

    // No: nothing changes.
    int questions = 0;
    Sentinel s;
    const CodecStatus refused = read_segy_cube(path, s.cube, s.x, s.y, s.z, CodecProgress(), nullptr,
                                               CodecMemoryCheck(), 1, [&](const segy_placement&) {
                                                   ++questions;
                                                   return false;
                                               });
    QCOMPARE(questions, asked ? 1 : 0);
    if (asked) {
        QCOMPARE(refused.code(), CodecError::Cancelled);
        QVERIFY(s.unchanged());
    } else {
        QVERIFY2(refused, qPrintable(refused.message()));
    }

    // Yes.
    segy_placement asked_about;
    vector3D cube;
    std::vector<double> x, y, z;
    segy_placement placement;
    const CodecStatus status = read_segy_cube(path, cube, x, y, z, CodecProgress(), &placement, CodecMemoryCheck(), 2,
                                              [&](const segy_placement& p) {
                                                  asked_about = p;
                                                  return true;
                                              });
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(placement.rotation != 0, asked);
    QCOMPARE(asked_about.rotation, asked ? placement.rotation : 0.0);
    // On one thread, the same to the bit.
    {
        vector3D cube1;
        std::vector<double> x1, y1, z1;
        const CodecStatus one = read_segy_cube(path, cube1, x1, y1, z1, CodecProgress(), nullptr, CodecMemoryCheck(), 1,
                                               [](const segy_placement&) { return true; });
        QVERIFY2(one, qPrintable(one.message()));
        QVERIFY(cube1 == cube);
        QVERIFY(x1 == x && y1 == y && z1 == z);
    }
    const int nx = int(x.size()), ny = int(y.size());
    QCOMPARE(nx * ny, survey.nx * survey.ny);
    QCOMPARE(int(cube[0].size()), ny);
    QCOMPARE(int(cube[0][0].size()), nx);
    for (int c = 1; c < nx; ++c)
        QVERIFY(x[c] > x[c - 1]);
    for (int r = 1; r < ny; ++r)
        QVERIFY(y[r] > y[r - 1]);

    // Every trace in exactly one cell.
    std::vector<std::pair<int, int>> trace(size_t(nx * ny));
    std::set<std::pair<int, int>> seen;
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c) {
            const int v = int(cube[0][r][c]);
            QCOMPARE(cube[1][r][c], float(v + 0.25));
            const std::pair<int, int> ij{v / 1000, v % 1000};
            QVERIFY(ij.first < survey.ny && ij.second < survey.nx);
            QVERIFY2(seen.insert(ij).second, qPrintable(QString("trace %1, %2 twice").arg(ij.first).arg(ij.second)));
            trace[size_t(r * nx + c)] = ij;
        }
    // Lattice neighbours side by side: one step of the cube is one and the
    // same step of the survey everywhere.
    auto step = [&](int c0, int r0, int c1, int r1) {
        const auto a = trace[size_t(r0 * nx + c0)], b = trace[size_t(r1 * nx + c1)];
        return std::make_pair(b.first - a.first, b.second - a.second);
    };
    const auto along_x = nx > 1 ? step(0, 0, 1, 0) : std::make_pair(0, 0);
    const auto along_y = ny > 1 ? step(0, 0, 0, 1) : std::make_pair(0, 0);
    if (nx > 1)
        QCOMPARE(std::abs(along_x.first) + std::abs(along_x.second), 1);
    if (ny > 1)
        QCOMPARE(std::abs(along_y.first) + std::abs(along_y.second), 1);
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c) {
            if (c + 1 < nx)
                QCOMPARE(step(c, r, c + 1, r), along_x);
            if (r + 1 < ny)
                QCOMPARE(step(c, r, c, r + 1), along_y);
        }
    // Both node steps are the survey's bins.
    const double bin_x = along_x.second != 0 ? survey.along : survey.across;
    const double bin_y = along_y.second != 0 ? survey.along : survey.across;
    const double tolerance = 0.002 * survey.along + (asked ? 0.0 : survey.unit());
    if (nx > 1) {
        QVERIFY2(std::fabs(placement.bin_x - bin_x) <= tolerance, qPrintable(QString::number(placement.bin_x, 'g', 10)));
        for (int c = 1; c < nx; ++c)
            QVERIFY(std::fabs(x[c] - x[c - 1] - bin_x) <= tolerance);
    }
    if (ny > 1) {
        QVERIFY2(std::fabs(placement.bin_y - bin_y) <= tolerance, qPrintable(QString::number(placement.bin_y, 'g', 10)));
        for (int r = 1; r < ny; ++r)
            QVERIFY(std::fabs(y[r] - y[r - 1] - bin_y) <= tolerance);
    }
    // Each node where its trace lies, turned about the first trace (which
    // keeps its stored place) by the angle told: within a tenth of a bin
    // plus the coordinates' unit.
    const QPointF pivot = survey.read_at(0, 0);
    if (asked) {
        QCOMPARE(placement.pivot_x, pivot.x());
        QCOMPARE(placement.pivot_y, pivot.y());
        double off_by = 0;
        for (int r = 0; r < ny; ++r)
            for (int c = 0; c < nx; ++c)
                if (trace[size_t(r * nx + c)] == std::make_pair(0, 0)) {
                    QCOMPARE(x[c], pivot.x());
                    QCOMPARE(y[r], pivot.y());
                }
        const double a = placement.rotation * kPi / 180;
        for (int r = 0; r < ny; ++r)
            for (int c = 0; c < nx; ++c) {
                const QPointF p = survey.at(trace[size_t(r * nx + c)].first, trace[size_t(r * nx + c)].second) - pivot;
                const QPointF turned(pivot.x() + p.x() * std::cos(a) - p.y() * std::sin(a),
                                     pivot.y() + p.x() * std::sin(a) + p.y() * std::cos(a));
                off_by = std::max(off_by, std::hypot(turned.x() - x[c], turned.y() - y[r]));
            }
        QVERIFY2(off_by <= 0.1 * std::min(survey.along, survey.across) + 2 * survey.unit(),
                 qPrintable(QString::number(off_by)));
        // The least turn that puts the lines on the axes.
        QVERIFY2(std::fabs(placement.rotation) <= 45.01, qPrintable(QString::number(placement.rotation)));
        // To what the stored coordinates can tell over the survey's span.
        const double span = std::max(survey.nx - 1, survey.ny - 1) * std::max(survey.along, survey.across);
        const double expected = std::remainder(-survey.angle, 90.0);
        QVERIFY2(std::fabs(std::remainder(placement.rotation - expected, 90.0)) < 2 * survey.unit() / span * 180 / kPi,
                 qPrintable(QString::number(placement.rotation)));
        if (survey.nx > 1)
            QVERIFY2(std::fabs(std::remainder(placement.line_angle - survey.angle, 360.0)) < 0.5,
                     qPrintable(QString::number(placement.line_angle)));
        // The question and the note name the angle, in both languages.
        const QString turn = QString::number(std::fabs(placement.rotation), 'f', 1) + QStringLiteral("\u00b0");
        for (Language language : {Language::Russian, Language::English}) {
            QVERIFY2(segy_turn_question(path, placement, language).contains(turn),
                     qPrintable(segy_turn_question(path, placement, language)));
            QVERIFY2(segy_turn_note(placement, language).contains(turn), qPrintable(segy_turn_note(placement, language)));
        }
        QVERIFY(segy_turn_question(path, placement, Language::English).contains("No leaves the project as it is"));
        QVERIFY(segy_turn_question(path, placement, Language::Russian).contains(QString::fromUtf8("«Нет» оставляет проект как есть")));
    } else {
        QVERIFY(segy_turn_note(placement, Language::English).isEmpty());
    }
}

void TestSegyLattice::shearedGridIsRefused_data()
{
    QTest::addColumn<double>("shift");  // each line's start along the line, in steps, from the line before
    QTest::addColumn<QString>("reason");
    QTest::newRow("two steps a line") << 2.0 << "each of its lines lies 2 steps further along than the one before";
    QTest::newRow("one step a line") << 1.0 << "each of its lines lies 1 step further along than the one before";
    QTest::newRow("half a step a line") << 0.5 << "its two steps (25 and 27.95";
    QTest::newRow("half a step a line, the angle")
        << 0.5 << "m, bytes 81-88 of the trace headers) meet at 63.4\u00b0, not at a right angle";
    QTest::newRow("a fifth of a step a line") << 0.2 << "meet at 78.7\u00b0, not at a right angle";
}

// A file whose lines are shifted along each other (no regular survey) is
// refused, saying that its grid is sheared.
void TestSegyLattice::shearedGridIsRefused()
{
    QFETCH(double, shift);
    QFETCH(QString, reason);
    Fixture f;
    f.nx = 10;
    f.ny = 6;
    f.scalar = -100;
    f.x = [shift](int i, int j) { return qint32(std::lround((1000 + 25 * j + 25 * shift * i) * 100)); };
    f.y = [](int i, int) { return qint32((5000 + 25 * i) * 100); };
    QTemporaryDir dir;
    const QString path = dir.filePath("sheared.sgy");
    QVERIFY(write_file(path, f.bytes()));
    Sentinel s;
    const CodecStatus status = read_segy_cube(path, s.cube, s.x, s.y, s.z, CodecProgress(), nullptr,
                                              CodecMemoryCheck(), 1, [](const segy_placement&) { return true; });
    QVERIFY(!status);
    QCOMPARE(status.code(), CodecError::BadHeader);
    QVERIFY2(status.message().contains("sheared.sgy\" does not hold a readable cube: its traces make a sheared grid, "
                                       "no regular survey: "),
             qPrintable(status.message()));
    QVERIFY2(status.message().contains(reason), qPrintable(status.message()));
    QVERIFY2(status.message(Language::Russian).contains(QString::fromUtf8("скошенную сетку")), qPrintable(status.message(Language::Russian)));
    QVERIFY(s.unchanged());
}

void TestSegyLattice::refusalsNameTheirReason_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CodecError>("error");
    QTest::addColumn<QString>("reason");   // in the English message
    QTest::addColumn<QString>("russian");  // in the Russian one
    Fixture f;
    f.nz = 4;
    const QByteArray good = f.bytes();
    const int trace = 240 + 4 * f.nz;
    auto with = [](QByteArray b, int position, const QByteArray& field) {
        b.replace(position - 1, field.size(), field);
        return b;
    };
    // Every trace header declares its samples at 115-116; trace 5 has 2.
    QByteArray declared = good;
    for (int t = 0; t < f.nx * f.ny; ++t)
        declared = with(declared, 3600 + t * trace + 115, le16(qint16(f.nz)));
    QByteArray shorter = declared;
    shorter = with(shorter, 3600 + 4 * trace + 115, le16(2));
    shorter.remove(3600 + 4 * trace + 240 + 8, 8);
    QTest::newRow("trace 5 shorter, the file no whole number of traces")
        << shorter << CodecError::BadHeader
        << "its traces differ in length: trace 5 declares 2 samples (bytes 115-116 of its header) where the binary "
           "header gives 4 for every trace (bytes 3221-3222)"
        << QString::fromUtf8("его трассы разной длины: в трассе 5 2 отсчёта");
    // Trace 5 two samples shorter and trace 9 two longer: the file is a
    // whole number of traces of the binary header's length.
    QByteArray evened = shorter;
    evened = with(evened, 3600 + 8 * trace - 8 + 115, le16(6));
    evened.insert(3600 + 9 * trace - 8, QByteArray(8, '\0'));
    QTest::newRow("trace 5 shorter, trace 9 longer")
        << evened << CodecError::BadHeader << "its traces differ in length: trace 5 declares 2 samples"
        << QString::fromUtf8("в трассе 5 2 отсчёта");

    // Inline and crossline numbers, no coordinates.
    Fixture numbered = f;
    auto zero = [](int, int) { return 0; };
    numbered.x = numbered.y = numbered.key = zero;
    numbered.more = [](int, int j) { return QList<QPair<int, qint32>>{{193, j + 101}}; };
    QTest::newRow("inline and crossline numbers, no coordinates")
        << numbered.bytes() << CodecError::BadHeader
        << "its traces have no coordinates: x and y are 0 in bytes 81-88, 181-188 and 73-80 of every trace header. It "
           "numbers its traces by inline (bytes 189-192: 1 to 3) and crossline (bytes 193-196: 101 to 104), but those "
           "numbers tell neither where the traces lie nor how far apart: a cube needs the traces' x and y coordinates"
        << QString::fromUtf8("Трассы пронумерованы по инлайнам (байты 189-192: от 1 до 3) и кросслайнам");

    // The standard's sample formats that are not read, named.
    const QList<QPair<int, QString>> formats = {{9, "64-bit integer"},           {10, "32-bit unsigned integer"},
                                                {11, "16-bit unsigned integer"}, {12, "64-bit unsigned integer"},
                                                {15, "24-bit unsigned integer"}, {16, "8-bit unsigned integer"}};
    for (const auto& format : formats)
        for (bool big : {false, true})
            QTest::addRow("format %d, %s", format.first, big ? "big-endian" : "little-endian")
                << with(good, 3225, big ? be16(qint16(format.first)) : le16(qint16(format.first)))
                << CodecError::Unsupported
                << QStringLiteral("uses sample format %1 (%2), which can't be read; formats 1 (IBM float), 2 (32-bit "
                                  "integer), 3 (16-bit integer) and 5 (IEEE float) can")
                       .arg(format.first)
                       .arg(format.second)
                << QString::fromUtf8("использует формат отсчётов %1 (").arg(format.first);

    // A variable number of extended textual headers with none ending them.
    for (quint16 revision : {quint16(0), quint16(0x100), quint16(0x200)})
        QTest::addRow("extended headers -1, revision %x, no end stanza", revision)
            << with(with(good, 3501, le16(qint16(revision))), 3505, le16(-1)) << CodecError::Unsupported
            << "declares a variable number of extended textual headers (-1 at bytes 3505-3506), but no 3200-byte "
               "header after the file header ends them with the stanza ((SEG: EndText))"
            << QString::fromUtf8("заявлено переменное число расширенных текстовых заголовков");

    // A turned survey read with no one to ask.
    TurnedSurvey turned;
    turned.nx = 6;
    turned.ny = 4;
    turned.angle = 20;
    turned.scalar = -100;
    QTest::newRow("turned survey, no one asked")
        << turned.bytes() << CodecError::BadHeader
        << "its lines run at 20.0\u00b0 to the x axis, off the x and y axes of this program's grids; it opens turned "
           "onto them only when the user agrees"
        << QString::fromUtf8("его линии идут под углом 20.0° к оси x");
}

void TestSegyLattice::refusalsNameTheirReason()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CodecError, error);
    QFETCH(QString, reason);
    QFETCH(QString, russian);
    CodecStatus status;
    read_refused(bytes, "refused.sgy", status);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(status.code(), error);
    QVERIFY2(status.message().contains(reason), qPrintable(status.message()));
    QVERIFY2(status.message(Language::Russian).contains(russian), qPrintable(status.message(Language::Russian)));
}

void TestSegyLattice::variableExtendedHeadersAreRead_data()
{
    QTest::addColumn<int>("records");  // extended textual headers, the last holding the stanza
    QTest::addColumn<bool>("ebcdic");
    QTest::addColumn<quint16>("revision");
    QTest::newRow("one, ASCII, no revision") << 1 << false << quint16(0);
    QTest::newRow("three, ASCII, revision 1") << 3 << false << quint16(0x100);
    QTest::newRow("two, EBCDIC, revision 1") << 2 << true << quint16(0x100);
    QTest::newRow("one, EBCDIC, revision 2") << 1 << true << quint16(0x200);
}

// A count of -1 at 3505-3506: the extended textual headers run on to the
// one holding ((SEG: EndText)), and the traces start after it.
void TestSegyLattice::variableExtendedHeadersAreRead()
{
    QFETCH(int, records);
    QFETCH(bool, ebcdic);
    QFETCH(quint16, revision);
    Fixture f;
    f.revision = revision;
    QByteArray bytes = f.bytes();
    bytes.replace(3504, 2, le16(-1));
    QByteArray headers(3200 * records, ebcdic ? '\x40' : ' ');
    const QByteArray stanza = ebcdic ? QByteArray("\x4d\x4d\xe2\xc5\xc7\x7a\x40\xc5\x95\x84\xe3\x85\xa7\xa3\x5d\x5d", 16)
                                     : QByteArray("((SEG: EndText))");
    headers.replace(3200 * (records - 1), stanza.size(), stanza);
    bytes.insert(3600, headers);
    QTemporaryDir dir;
    const QString path = dir.filePath("extended.sgy");
    QVERIFY(write_file(path, bytes));
    vector3D cube;
    std::vector<double> x, y, z;
    const CodecStatus status = read_segy_cube(path, cube, x, y, z);
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(x, nodes(1000, 50, f.nx));
    QCOMPARE(y, nodes(2000, 25, f.ny));
    for (int k = 0; k < f.nz; ++k)
        for (int i = 0; i < f.ny; ++i)
            for (int j = 0; j < f.nx; ++j)
                QCOMPARE(cube[k][i][j], float(f.value(k, i, j)));
}

void TestSegyLattice::confirmedGuessPlacesAsAFreshSearch_data()
{
    QTest::addColumn<TurnedSurvey>("survey");
    QTest::addColumn<int>("first");    // traces the guess is made from, with the last
    QTest::addColumn<bool>("swapped"); // two traces' guessed cells exchanged
    // Surveys along the axes, each way round (lines along x or y, x or y
    // falling), coordinates stored at every scalar; one turned by so little
    // that its traces stay within the tolerance of the axes.
    for (double angle : {0.0, 90.0, 180.0, 270.0, 0.001})
        for (qint16 scalar : {qint16(0), qint16(-10), qint16(-100)}) {
            TurnedSurvey s;
            s.angle = angle;
            s.scalar = scalar;
            QTest::newRow(qPrintable(QString("%1 degrees, scalar %2").arg(angle).arg(scalar))) << s << 4000 << false;
        }
    TurnedSurvey s;
    s.angle = 0;
    s.scalar = -100;
    QTest::newRow("guess from the first two lines and the last trace") << s << 2 * s.nx << false;
    QTest::newRow("two traces' cells exchanged") << s << 4000 << true;
    // Lines of 600 traces: the read's first try, from a sixteenth of the
    // traces (375) and the last, finds one line only; the first block
    // holds six.
    TurnedSurvey long_lines = s;
    long_lines.nx = 600;
    long_lines.ny = 10;
    QTest::newRow("lines of 600 traces") << long_lines << 4000 << false;
    // A file whose every trace the guess saw: its lattice is the search's.
    TurnedSurvey small = s;
    small.nx = 16;
    small.ny = 16;
    QTest::newRow("guess from every trace") << small << 255 << false;
    QTest::newRow("guess from every trace, two traces' cells exchanged") << small << 255 << true;
}

// The single pass's placement: the lattice guessed from the file's first
// traces and its last, every trace's cell from it, then that lattice
// refitted to all and checked (TraceCoordinates::confirm). It gives what
// the search from scratch gives (TraceCoordinates::place), to the bit, or
// refuses and leaves the search to tell.
void TestSegyLattice::confirmedGuessPlacesAsAFreshSearch()
{
    QFETCH(TurnedSurvey, survey);
    QFETCH(int, first);
    QFETCH(bool, swapped);
    survey.angle = std::fmod(survey.angle, 360.0);
    TurnedSurvey turned = survey;
    if (survey.angle != 0.001) {
        // Exact quarter turns: the coordinates of a survey along the axes.
        turned.angle = 0;
        turned.along = survey.angle == 0 || survey.angle == 180 ? survey.along : survey.across;
        turned.across = survey.angle == 0 || survey.angle == 180 ? survey.across : survey.along;
    }
    const QByteArray bytes = survey.bytes();
    const qint64 traces = qint64(survey.nx) * survey.ny, trace_bytes = 240 + 4 * 2;
    auto header = [&](qint64 t) { return reinterpret_cast<const uchar*>(bytes.constData()) + 3600 + t * trace_bytes; };
    QCOMPARE(qint64(bytes.size()), 3600 + traces * trace_bytes);

    segy_detail::TraceCoordinates all(false), seen(false);
    QVERIFY(all.reserve(traces) && seen.reserve(first + 1));
    for (qint64 t = 0; t < traces; ++t)
        all.add(header(t));
    for (qint64 t = 0; t < first; ++t)
        seen.add(header(t));
    seen.add(header(traces - 1));
    segy_detail::CellGuess guess;
    QVERIFY(seen.guess(traces, guess));
    std::vector<qint64> cells(static_cast<size_t>(traces));
    std::vector<segy_detail::Vec> positions(static_cast<size_t>(traces));
    const segy_detail::HeaderFields fields{false};
    for (qint64 t = 0; t < traces; ++t) {
        cells[size_t(t)] = guess.cell(fields, header(t));
        QVERIFY(cells[size_t(t)] >= 0);
        qint64 column = -1, row = -1;
        QVERIFY(guess.place(fields, header(t), positions[size_t(t)], column, row));
        QCOMPARE(row * guess.axes.nx + column, cells[size_t(t)]);
    }
    if (swapped)
        std::swap(cells[10], cells[size_t(traces / 2)]);

    segy_detail::TracePlacement searched, confirmed, by_positions;
    const CodecStatus status = all.place("survey.sgy", searched);
    QVERIFY2(status, qPrintable(status.message()));
    const bool held = all.confirm(guess, cells, confirmed);
    QCOMPARE(held, !swapped);
    // The read's pass hands over the positions it worked out: the same
    // answer, to the bit.
    QCOMPARE(all.confirm(guess, cells, by_positions, &positions), held);
    // And on three threads.
    segy_detail::TracePlacement by_threads;
    QCOMPARE(all.confirm(guess, cells, by_threads, nullptr, 3), held);
    if (!held) {
        QCOMPARE(confirmed.nx, qint64(0));
        QCOMPARE(by_positions.nx, qint64(0));
        QCOMPARE(by_threads.nx, qint64(0));
        return;
    }
    QVERIFY2(placement_difference(by_threads, confirmed).isEmpty(),
             qPrintable("three threads: " + placement_difference(by_threads, confirmed)));
    QVERIFY2(placement_difference(by_positions, confirmed).isEmpty(),
             qPrintable("positions handed over: " + placement_difference(by_positions, confirmed)));
    QVERIFY2(placement_difference(confirmed, searched).isEmpty(),
             qPrintable("confirmed against searched: " + placement_difference(confirmed, searched)));
    QVERIFY(confirmed.cell == cells);
    QCOMPARE(confirmed.notes.rotation, 0.0);
    // And the nodes are where the survey puts its corner traces.
    QCOMPARE(int(confirmed.x.size()) * int(confirmed.y.size()), int(traces));
    const QPointF corner = turned.read_at(0, 0);
    QVERIFY(std::find(confirmed.x.begin(), confirmed.x.end(), corner.x()) != confirmed.x.end());
    QVERIFY(std::find(confirmed.y.begin(), confirmed.y.end(), corner.y()) != confirmed.y.end());
}

void TestSegyLattice::headersReadOnEveryThreadCountAlike_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("1 thread") << 1;
    QTest::newRow("3 threads") << 3;
    QTest::newRow("8 threads") << 8;
}

// A turned survey's headers are all read before the question, a block of
// traces at a time, by several readers at once when the read has threads:
// of two traces of another length in different blocks, the first is named,
// however many threads read them.
void TestSegyLattice::headersReadOnEveryThreadCountAlike()
{
    QFETCH(int, threads);
    TurnedSurvey survey;  // 30 000 traces of 248 bytes: blocks of some 4 000
    survey.scalar = -100;
    QByteArray bytes = survey.bytes();
    const int traces = survey.nx * survey.ny, trace = 240 + 4 * 2;
    for (int t = 0; t < traces; ++t)
        bytes.replace(3600 + t * trace + 114, 2, le16(2));
    for (int t : {25000, 13000})
        bytes.replace(3600 + t * trace + 114, 2, le16(3));
    QTemporaryDir dir;
    const QString path = dir.filePath("lengths.sgy");
    QVERIFY(write_file(path, bytes));
    Sentinel s;
    int questions = 0;
    const CodecStatus status = read_segy_cube(path, s.cube, s.x, s.y, s.z, CodecProgress(), nullptr,
                                              CodecMemoryCheck(), threads, [&](const segy_placement&) {
                                                  ++questions;
                                                  return true;
                                              });
    QCOMPARE(status.code(), CodecError::BadHeader);
    QVERIFY2(status.message().contains("its traces differ in length: trace 13001 declares 3 samples"),
             qPrintable(status.message()));
    QCOMPARE(questions, 0);
    QVERIFY(s.unchanged());
}

void TestSegyLattice::turnedSurveyReadOnceAfterYes_data()
{
    QTest::addColumn<bool>("move_a_trace");
    QTest::addColumn<int>("threads");
    for (int threads : {1, 3}) {
        QTest::newRow(qPrintable(QString("samples rewritten, %1 thread(s)").arg(threads))) << false << threads;
        QTest::newRow(qPrintable(QString("a trace moved, %1 thread(s)").arg(threads))) << true << threads;
    }
}

// A turned survey's traces are placed once, before the question; after Yes
// only their samples are read. The file is rewritten while the question is
// asked: new samples are what the cube holds; a trace moved meanwhile is
// told as a change (the placement made before the question stands, and the
// outputs stay as they were).
void TestSegyLattice::turnedSurveyReadOnceAfterYes()
{
    QFETCH(bool, move_a_trace);
    QFETCH(int, threads);
    TurnedSurvey survey;
    survey.scalar = -10;
    const QByteArray bytes = survey.bytes();
    QTemporaryDir dir;
    const QString path = dir.filePath("turned.sgy");
    QVERIFY(write_file(path, bytes));
    const int traces = survey.nx * survey.ny, trace = 240 + 4 * 2, moved = 12345;
    int questions = 0;
    const SegyTurnCheck rewrite = [&](const segy_placement&) {
        ++questions;
        QByteArray changed = bytes;
        if (move_a_trace) {
            const qint32 x = qFromLittleEndian<qint32>(changed.constData() + 3600 + moved * trace + 80);
            changed.replace(3600 + moved * trace + 80, 4, le32(x + 1));
        } else {
            // Every sample half a unit more: 1000 i + j + k / 4 + 1 / 2.
            for (int t = 0; t < traces; ++t)
                for (int k = 0; k < 2; ++k) {
                    const char* at = changed.constData() + 3600 + t * trace + 240 + 4 * k;
                    float v = 0;
                    std::memcpy(&v, at, 4);
                    v += 0.5f;
                    QByteArray field(4, '\0');
                    std::memcpy(field.data(), &v, 4);
                    changed.replace(3600 + t * trace + 240 + 4 * k, 4, field);
                }
        }
        QFile f(path);
        return f.open(QIODevice::ReadWrite) && f.write(changed) == changed.size();
    };
    Sentinel s;
    const CodecStatus status = read_segy_cube(path, s.cube, s.x, s.y, s.z, CodecProgress(), nullptr,
                                              CodecMemoryCheck(), threads, rewrite);
    QCOMPARE(questions, 1);
    if (move_a_trace) {
        QCOMPARE(status.code(), CodecError::ReadFailed);
        QVERIFY2(status.message().contains(QString("it changed while it was read (trace %1 no longer holds the "
                                                   "coordinates it had)")
                                               .arg(moved + 1)),
                 qPrintable(status.message()));
        QVERIFY(s.unchanged());
        return;
    }
    QVERIFY2(status, qPrintable(status.message()));
    QCOMPARE(int(s.cube.size()), 2);
    for (int k = 0; k < 2; ++k)
        for (const auto& row : s.cube[size_t(k)])
            for (data_type v : row)
                if (v - std::floor(v) != 0.25 * k + 0.5)
                    QFAIL(qPrintable(QString("level %1 holds %2, not a rewritten sample").arg(k).arg(v)));
}

void TestSegyLattice::roundingAsTheLibraryRounds_data()
{
    QTest::addColumn<double>("value");
    const double big = 4503599627370496.0;  // 2^52: from here on every double is whole
    const struct {
        const char* name;
        double value;
    } rows[] = {
        {"zero", 0.0},
        {"negative zero", -0.0},
        {"a half", 0.5},
        {"minus a half", -0.5},
        {"just below a half", std::nextafter(0.5, 0.0)},
        {"just above minus a half", std::nextafter(-0.5, 0.0)},
        {"two and a half", 2.5},
        {"minus two and a half", -2.5},
        {"a tenth below a node", 6.9},
        {"a tenth above a node", -7.1},
        {"just below one and a half", std::nextafter(1.5, 0.0)},
        {"just above minus one and a half", std::nextafter(-1.5, 0.0)},
        {"just below 2^52", std::nextafter(big, 0.0)},
        {"2^52 less a half", big - 0.5},
        {"just below 2^51 and a half", std::nextafter(big / 2 + 0.5, 0.0)},
        {"2^50 and three quarters", big / 4 + 0.75},
        {"2^51 and a half", big / 2 + 0.5},
        {"2^52", big},
        {"minus 2^52", -big},
        {"1e300", 1e300},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minus infinity", -std::numeric_limits<double>::infinity()},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min()},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << r.value;
}

// The lattice's rounding gives std::round's result, bit for bit, sign of
// zero included.
void TestSegyLattice::roundingAsTheLibraryRounds()
{
    QFETCH(double, value);
    const double ours = segy_detail::round_half_away(value), theirs = std::round(value);
    QCOMPARE(ours, theirs);
    QCOMPARE(std::signbit(ours), std::signbit(theirs));
    QVERIFY(std::isnan(segy_detail::round_half_away(std::numeric_limits<double>::quiet_NaN())));
}

void TestSegyLattice::everyProcessorFitsAlike_data()
{
    QTest::addColumn<TurnedSurvey>("survey");
    QTest::addColumn<int>("moved");  // a trace moved a third of a step off its node, -1 none
    QTest::addColumn<int>("dead");   // a trace at 0, 0 left out of the live ones, -1 none
    for (double angle : {0.0, 3.0, 33.0, 135.0})
        for (qint16 scalar : {qint16(0), qint16(-10), qint16(-100)}) {
            TurnedSurvey s;
            s.nx = 13;  // 91 traces: the last group of eight is short
            s.ny = 7;
            s.angle = angle;
            s.scalar = scalar;
            QTest::newRow(qPrintable(QString("%1 degrees, scalar %2").arg(angle).arg(scalar))) << s << -1 << -1;
        }
    TurnedSurvey s;
    s.nx = 40;
    s.ny = 30;
    s.angle = 17;
    s.scalar = -100;
    QTest::newRow("the first trace off its node") << s << 0 << -1;
    QTest::newRow("a trace within off its node") << s << 437 << -1;
    QTest::newRow("a dead trace: the live ones by their list") << s << -1 << 611;
}

// The passes over every trace take eight at a time, in vectors where the
// processor has them: the lattice found and refitted, and the check of
// every trace at its cell, are the same bits whichever way they are taken,
// on any stretch of the traces.
void TestSegyLattice::everyProcessorFitsAlike()
{
    QFETCH(TurnedSurvey, survey);
    QFETCH(int, moved);
    QFETCH(int, dead);
    using namespace segy_detail;
    TracePoints points;
    for (int i = 0; i < survey.ny; ++i)
        for (int j = 0; j < survey.nx; ++j) {
            const QPointF p = survey.read_at(i, j);
            points.at.push_back({p.x(), p.y()});
            points.res.push_back(survey.unit());
            points.zero.push_back(0);
        }
    const qint64 T = points.size();
    if (moved >= 0)
        points.at[size_t(moved)].x += survey.along / 3;
    for (qint64 t = 0; t < T; ++t)
        if (t != dead)
            points.live.push_back(t);
    points.largest_res = survey.unit();
    auto same = [](const Lattice& a, const Lattice& b) {
        const double da[] = {a.o.x, a.o.y, a.u.x, a.u.y, a.v.x, a.v.y}, db[] = {b.o.x, b.o.y, b.u.x, b.u.y, b.v.x, b.v.y};
        return std::memcmp(da, db, sizeof da) == 0 && a.one_line == b.one_line;
    };
    std::vector<int> widths{1};
    if (widest_lanes() > 1)
        widths.push_back(widest_lanes());
    else
        qInfo("this processor takes one trace at a time: only that way is checked");

    Lattice found;
    QVERIFY(find_lattice(points, found, 1));
    Lattice settled = found;
    settle_lattice(points, settled, 1);
    for (int lanes : widths) {
        Lattice l;
        QVERIFY(find_lattice(points, l, lanes));
        QVERIFY2(same(l, found), qPrintable(QString("found, %1 lanes").arg(lanes)));
        settle_lattice(points, l, lanes);
        QVERIFY2(same(l, settled), qPrintable(QString("settled, %1 lanes").arg(lanes)));
    }

    // The check of every trace at its cell, against the cells the
    // placement gives; then with two traces' cells exchanged.
    if (dead >= 0 || moved >= 0)
        return;  // no placement: a dead trace has no cell, a moved one lies off every node
    LatticeIndex index;
    CubeAxes axes;
    std::vector<qint64> cell, at_node;
    QVERIFY(index_traces(points, settled, index));
    QVERIFY(orient_axes(points, settled, index, axes));
    QVERIFY(fill_cells(points, settled, index, axes, cell, at_node));
    const NodeTest test(settled);
    std::vector<qint64> exchanged = cell;
    std::swap(exchanged[5], exchanged[size_t(T - 2)]);
    const std::pair<qint64, qint64> stretches[] = {{0, T}, {0, 5}, {3, T}, {8, 16}, {T - 3, T}, {T / 2, T / 2 + 9}};
    for (int lanes : widths)
        for (const auto& [begin, end] : stretches) {
            const QString where = QString("traces %1-%2, %3 lanes").arg(begin).arg(end).arg(lanes);
            QVERIFY2(traces_at_cells(test, points, axes, cell.data(), begin, end, lanes), qPrintable(where));
            const bool holds_exchanged = end <= 5 || (begin > 5 && end <= T - 2);
            QVERIFY2(traces_at_cells(test, points, axes, exchanged.data(), begin, end, lanes) == holds_exchanged,
                     qPrintable(where + " with two cells exchanged"));
        }
    // A trace past the tolerance of its node (a third of a step off it)
    // fails the check on every way of taking it.
    TracePoints off = points;
    off.at[size_t(T - 1)].x += survey.along / 3;
    off.at[size_t(T - 1)].y += survey.across / 3;
    for (int lanes : widths)
        QVERIFY(!traces_at_cells(test, off, axes, cell.data(), T - 6, T, lanes));
}

QTEST_GUILESS_MAIN(TestSegyLattice)
#include "tst_segy_lattice.moc"
