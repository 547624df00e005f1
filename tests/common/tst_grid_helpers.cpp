/*
 * Tests the free grid helpers that work on nested vectors of floats and doubles: extrema, the
 * finite range, absolute maximum, means with and without a blank mask, deviation and layer range,
 * in-place scaling and arithmetic, the elapsed-time line, evenly spaced nodes and the count of
 * non-finite cells. Most are data-driven, a _data function filling a table that its paired slot
 * reads with QFETCH. Where exact results matter, the expected value comes from a plain reference
 * written in the test, plain_data_mean or reference_non_finite, and is compared bit for bit or
 * field by field.
 */
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <iostream>

// These registrations let the row tables hold the nested vector types as columns.
Q_DECLARE_METATYPE(vector2D)
Q_DECLARE_METATYPE(vector3D)
Q_DECLARE_METATYPE(field2D)

class TestGridHelpers : public QObject
{
    Q_OBJECT

private slots:
    void extrema_data();
    void extrema();
    void extrema_ignore_nan_after_first();
    void extrema_of_cubes();
    void finite_range_data();
    void finite_range();
    void vector_extrema();
    void abs_max_data();
    void abs_max();
    void mean();
    void dataMeans_data();
    void dataMeans();
    void max_deviation_data();
    void max_deviation();
    void max_layer_range();
    void scale_and_add_scalar();
    void subtract_and_add_data();
    void subtract_and_add();
    void elapsed_line();
    void even_nodes_end_on_the_last_data();
    void even_nodes_end_on_the_last();
    void non_finite_cells_counted_data();
    void non_finite_cells_counted();
};

void TestGridHelpers::extrema_data()
{
    QTest::addColumn<field2D>("grid");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("min");
    QTest::newRow("2x2") << field2D{{3, 1}, {7, 7}} << 7.0 << 1.0;
    QTest::newRow("single") << field2D{{-2.5}} << -2.5 << -2.5;
    QTest::newRow("negative") << field2D{{-1, -9, -3}, {-4, -0.5, -8}} << -0.5 << -9.0;
    // The extreme sits in the last cell, so a scan that stopped early would miss it.
    QTest::newRow("extreme in last cell") << field2D{{0, 0}, {0, 1e300}} << 1e300 << 0.0;
}

void TestGridHelpers::extrema()
{
    QFETCH(field2D, grid);
    QFETCH(double, max);
    QFETCH(double, min);
    QCOMPARE(grid_max(grid), max);
    QCOMPARE(grid_min(grid), min);

    // The same grid narrowed to floats, to check that the float overloads give the float of the
    // same answers.
    vector2D f(grid.size());
    for (size_t i = 0; i < grid.size(); ++i)
        for (double v : grid[i])
            f[i].push_back(static_cast<float>(v));
    QCOMPARE(grid_max(f), static_cast<float>(max));
    QCOMPARE(grid_min(f), static_cast<float>(min));
}

void TestGridHelpers::extrema_ignore_nan_after_first()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN after the first cell is passed over, so the extrema come from the other cells.
    field2D g{{1, nan}, {5, -2}};
    QCOMPARE(grid_max(g), 5.0);
    QCOMPARE(grid_min(g), -2.0);
    // With NaN in the first cell both extrema are expected to be NaN, unlike the case above.
    field2D first_nan{{nan, 3}, {4, 5}};
    QVERIFY(std::isnan(grid_max(first_nan)));
    QVERIFY(std::isnan(grid_min(first_nan)));
}

void TestGridHelpers::extrema_of_cubes()
{
    vector3D c{{{1, 2}, {3, 4}}, {{-6, 0}, {9, 2}}};
    QCOMPARE(grid_max(c), 9.0f);
    QCOMPARE(grid_min(c), -6.0f);
    field3D d{{{1, 2}, {3, 4}}, {{-6, 0}, {9, 2}}, {{0, 0}, {0, -7.5}}};
    QCOMPARE(grid_max(d), 9.0);
    QCOMPARE(grid_min(d), -7.5);
}

void TestGridHelpers::finite_range_data()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::addColumn<vector3D>("cube");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::newRow("all finite") << vector3D{{{1, 2}, {3, 4}}, {{-6, 0}, {9, 2}}} << -6.0 << 9.0;
    // Unlike grid_max and grid_min, finite_range is expected to pass over a NaN even in the first
    // cell.
    QTest::newRow("first cell NaN") << vector3D{{{nan, 2}, {3, 4}}, {{-6, 0}, {9, 2}}} << -6.0 << 9.0;
    QTest::newRow("first cell NaN, then the smallest")
        << vector3D{{{nan, -8}, {3, 4}}, {{-6, 0}, {9, 2}}} << -8.0 << 9.0;
    // The finite cells are 2, 4, 0.5, 1 and 2, so the range is 0.5 to 4.
    QTest::newRow("infinities skipped") << vector3D{{{-inf, 2}, {inf, 4}}, {{nan, 0.5f}, {1, 2}}} << 0.5 << 4.0;
    QTest::newRow("one finite cell") << vector3D{{{nan, nan}, {nan, 2.5f}}} << 2.5 << 2.5;
    // With no finite cell, as with an empty cube, the range is expected as (0, 0).
    QTest::newRow("no finite cell") << vector3D{{{nan, inf}}} << 0.0 << 0.0;
    QTest::newRow("empty") << vector3D{} << 0.0 << 0.0;
}

void TestGridHelpers::finite_range()
{
    QFETCH(vector3D, cube);
    QFETCH(double, lo);
    QFETCH(double, hi);
    // Qualified because inside the member function the slot's own name, finite_range, would be
    // found first.
    const auto r = ::finite_range(cube);
    QCOMPARE(r.first, lo);
    QCOMPARE(r.second, hi);
}

void TestGridHelpers::vector_extrema()
{
    QCOMPARE(vector_max({4.25}), 4.25);
    QCOMPARE(vector_min({4.25}), 4.25);
    // The maximum 8 appears twice; either copy gives the same answer.
    QCOMPARE(vector_max({1, 8, -3, 8, 2}), 8.0);
    QCOMPARE(vector_min({1, 8, -3, 8, 2}), -3.0);
}

void TestGridHelpers::abs_max_data()
{
    QTest::addColumn<vector3D>("grid");
    QTest::addColumn<float>("expected");
    QTest::newRow("negative wins") << vector3D{{{-5, 2}}} << 5.0f;
    QTest::newRow("positive wins") << vector3D{{{-1, 2}}} << 2.0f;
    // -3 and 3 have the same magnitude, so the expected answer is 3.
    QTest::newRow("tie keeps max") << vector3D{{{-3}}, {{3}}} << 3.0f;
    QTest::newRow("all negative") << vector3D{{{-1, -4}}, {{-2, -3}}} << 4.0f;
}

void TestGridHelpers::abs_max()
{
    QFETCH(vector3D, grid);
    QFETCH(float, expected);
    QCOMPARE(grid_abs_max(grid), expected);
}

void TestGridHelpers::mean()
{
    QCOMPARE(grid_mean(field2D{{1, 2}, {3, 4}}), 2.5);
    QCOMPARE(grid_mean(vector2D{{1, 2}, {3, 4}}), 2.5);
    // The float form sums in double: 0.1f ten times is the double sum of the
    // widened values, not a float accumulation.
    vector2D tenth(1, std::vector<float>(10, 0.1f));
    QCOMPARE(grid_mean(tenth), static_cast<double>(0.1f));
    // A grid whose only row is empty has no cell, and its mean is NaN.
    QVERIFY(std::isnan(grid_mean(field2D{{}})));
}

namespace {

// The mean of the data nodes summed one by one in row order, as written
// plainly.
double plain_data_mean(const field2D& g, const node_mask& blanks)
{
    double sum = 0;
    long long n = 0;
    for (std::size_t i = 0; i < g.size(); ++i)
        for (std::size_t j = 0; j < g[i].size(); ++j)
            if (!node_is_blank(blanks, i, j)) {
                sum += g[i][j];
                ++n;
            }
    // With no data node the mean is NaN rather than a division by zero.
    return n > 0 ? sum / static_cast<double>(n) : std::numeric_limits<double>::quiet_NaN();
}

// memcmp tells -0.0 from 0.0 and catches any last-bit difference that QCOMPARE's fuzzy double
// comparison would let pass; any two NaNs count as the same, since their bits may differ.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

} // namespace

void TestGridHelpers::dataMeans_data()
{
    QTest::addColumn<int>("grids");
    QTest::addColumn<QString>("mask");
    // Seven grid counts times five mask kinds give 35 rows.
    for (int n : {1, 2, 3, 5, 8, 9, 13})
        for (const char* m : {"none", "sparse", "short", "all", "odd shape"})
            QTest::newRow(qPrintable(QString("%1 grids, mask %2").arg(n).arg(m))) << n << QString(m);
}

// data_mean and data_means, summed side by side, give the plain sum's mean
// to the bit (values of mixed magnitudes, so that another order would round
// otherwise), for any number of grids and any mask; a grid of another shape
// among them takes its own rows.
void TestGridHelpers::dataMeans()
{
    QFETCH(int, grids);
    QFETCH(QString, mask);
    // Odd sizes, 9 rows by 23 columns.
    const std::size_t rows = 9, columns = 23;
    std::vector<field2D> g;
    for (int k = 0; k < grids; ++k) {
        field2D f(rows, std::vector<double>(columns));
        // Cells where i * 31 + j * 17 + k * 7 is a multiple of 11 are scaled by 1e9, mixing
        // magnitudes so that summing in another order would round differently; every third column
        // adds -0.0 and the rest 0.1 per grid index.
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < columns; ++j)
                f[i][j] = ((i * 31 + j * 17 + k * 7) % 11 == 0 ? 1e9 : 1.0) * std::sin(1.3 * i + 0.7 * j + k)
                          + (j % 3 == 0 ? -0.0 : 0.1 * k);
        // The middle grid, index grids / 2, is cut to 7 rows, so it has fewer rows than the mask
        // and the other grids.
        if (mask == "odd shape" && k == grids / 2)
            f.resize(rows - 2, std::vector<double>(columns + 3, 0.25));
        g.push_back(f);
    }
    node_mask blanks;
    if (mask == "sparse" || mask == "odd shape") {
        // Marks each node where i * 5 + j * 3 is a multiple of 7, for example (0, 0) and (1, 3).
        blanks.assign(rows, std::vector<unsigned char>(columns, 0));
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < columns; ++j)
                blanks[i][j] = (i * 5 + j * 3) % 7 == 0 ? 1 : 0;
    } else if (mask == "short") {
        // A 6 x 18 mask of all blanks: nodes beyond it are data, so the mean is not NaN.
        blanks.assign(rows - 3, std::vector<unsigned char>(columns - 5, 1));
    } else if (mask == "all") {
        blanks.assign(rows, std::vector<unsigned char>(columns, 1));
    }
    std::vector<const field2D*> pointers;
    for (const field2D& f : g)
        pointers.push_back(&f);
    // One mean per pointed-to grid, in the same order as the pointers.
    const std::vector<double> means = data_means(pointers, blanks);
    QCOMPARE(means.size(), g.size());
    for (int k = 0; k < grids; ++k) {
        const double plain = plain_data_mean(g[k], blanks);
        QVERIFY2(same_bits(data_mean(g[k], blanks), plain), qPrintable(QString("grid %1 alone").arg(k)));
        QVERIFY2(same_bits(means[k], plain), qPrintable(QString("grid %1: %2 against %3").arg(k).arg(means[k], 0, 'g', 17)
                                                            .arg(plain, 0, 'g', 17)));
        // Only the all-blank mask leaves no data node, and so a NaN mean.
        QCOMPARE(std::isnan(plain), mask == "all");
    }
}

void TestGridHelpers::max_deviation_data()
{
    QTest::addColumn<vector3D>("grid");
    QTest::addColumn<double>("expected");
    // start 7.5 (max 10 - mean 2.5); neither d1 = 7.5 nor d2 = 2.5 is greater
    QTest::newRow("one level") << vector3D{{{0, 0, 0, 10}}} << 7.5;
    // start 5; second level: mean -7, d1 = 9 > 5 wins although d2 = 23
    QTest::newRow("d1 before d2") << vector3D{{{0, 10, 0, 10}}, {{-30, 0, 0, 2}}} << 9.0;
    // second level: mean 3.6, d1 = 2.4 is not greater than 5, d2 = 13.6 is
    QTest::newRow("d2 when d1 is not greater")
        << vector3D{{{0, 10, 0, 10}}, {{-10, 5, 5, 5, 5, 5, 5, 5, 5, 6}}} << 36.0 / 10.0 + 10.0;
}

void TestGridHelpers::max_deviation()
{
    QFETCH(vector3D, grid);
    QFETCH(double, expected);
    QCOMPARE(grid_max_deviation(grid), expected);
}

void TestGridHelpers::max_layer_range()
{
    // The layer ranges are 10, 32 and 1; the largest is 32.
    QCOMPARE(grid_max_layer_range(vector3D{{{0, 10}}, {{-30, 2}}, {{5, 6}}}), 32.0);
    // A constant layer has range 0.
    QCOMPARE(grid_max_layer_range(vector3D{{{1, 1}, {1, 1}}}), 0.0);
}

void TestGridHelpers::scale_and_add_scalar()
{
    vector3D c(2, vector2D(2, std::vector<float>(3, 3.0f)));
    // Every 3.0f halved gives exactly 1.5f, so exact comparison holds.
    grid_scale(c, 0.5);
    for (const auto& l : c)
        for (const auto& r : l)
            for (float v : r)
                QCOMPARE(v, 1.5f);
    vector3D empty;
    // Scaling an empty cube leaves it empty.
    grid_scale(empty, 2.0);
    QVERIFY(empty.empty());

    vector2D f{{1.0f}};
    grid_add_scalar(f, 0.1);
    // The sum is expected as the float of the double sum 1.0 + 0.1, which here also equals 1.1f.
    QCOMPARE(f[0][0], static_cast<float>(1.0 + 0.1));
    QCOMPARE(f[0][0], 1.1f);

    field2D d{{1, 2}, {3, 4}};
    grid_add_scalar(d, -1.5);
    // All values are exact in binary, so the shift by -1.5 compares exactly.
    QCOMPARE(d, (field2D{{-0.5, 0.5}, {1.5, 2.5}}));
    field2D de;
    grid_add_scalar(de, 1.0);
    QVERIFY(de.empty());
}

void TestGridHelpers::subtract_and_add_data()
{
    QTest::addColumn<field2D>("a");
    QTest::addColumn<field2D>("b");
    QTest::addColumn<field2D>("difference");
    QTest::addColumn<field2D>("sum");
    const field2D a{{1, 2, 3}, {4, 5, 6}};
    QTest::newRow("same shape") << a << field2D{{1, 1, 1}, {2, 2, 2}}
                                << field2D{{0, 1, 2}, {2, 3, 4}} << field2D{{2, 3, 4}, {6, 7, 8}};
    // When b differs from a in row count or row length, both grid_subtract and grid_add leave a as
    // it was.
    QTest::newRow("more rows in b") << a << field2D{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}} << a << a;
    QTest::newRow("other row length") << a << field2D{{1, 1}, {1, 1}} << a << a;
    QTest::newRow("empty b") << a << field2D{} << a << a;
    // Both empty: nothing to change.
    QTest::newRow("empty a") << field2D{} << field2D{} << field2D{} << field2D{};
}

void TestGridHelpers::subtract_and_add()
{
    QFETCH(field2D, a);
    QFETCH(field2D, b);
    QFETCH(field2D, difference);
    QFETCH(field2D, sum);
    field2D d = a;
    grid_subtract(d, b);
    QCOMPARE(d, difference);
    field2D s = a;
    grid_add(s, b);
    QCOMPARE(s, sum);
}

void TestGridHelpers::elapsed_line()
{
    // Backdates the start by 1.5 s in nanoseconds, so the printed line must show at least 1500 ms.
    const long long start = elapsed_clock_ns() - 1500000000LL; // 1.5 s ago
    std::ostringstream captured;
    // std::cerr is pointed at a string buffer to capture the line, and restored before any check
    // so a failing check cannot leave it redirected.
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    print_elapsed_ms(start);
    std::cerr.rdbuf(old);
    const std::string line = captured.str();
    QVERIFY2(line.size() > 4 && line.compare(line.size() - 4, 4, " ms\n") == 0, line.c_str());
    // std::stoll reads the leading integer and stops at the space before ms.
    const long long ms = std::stoll(line);
    // The upper bound leaves wide room for a slow run.
    QVERIFY(ms >= 1500 && ms < 60000);
    // monotonic
    const long long a = elapsed_clock_ns();
    const long long b = elapsed_clock_ns();
    QVERIFY(b >= a);
}

// Nodes spread from the first to the last node end on the last one
// exactly, so nodes rebuilt from their own first node, last node and count
// are the same nodes: a file of them reads back the same at every open.
void TestGridHelpers::even_nodes_end_on_the_last_data()
{
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("size");
    // 10751.4 + 269 * 228: the step taken back from the two ends is not 269.
    QTest::newRow("drifting axis") << 10751.4 << 10751.4 + 269.0 * 228 << 229 << 229;
    QTest::newRow("three nodes") << 0.0 << 1.0 << 3 << 3;
    QTest::newRow("falling") << 100.0 << -100.3 << 7 << 7;
    QTest::newRow("one node") << 5.0 << 9.0 << 1 << 1;
    QTest::newRow("none") << 0.0 << 1.0 << 0 << 0;
    // A negative count is expected to give no node, like zero.
    QTest::newRow("negative count") << 0.0 << 1.0 << -3 << 0;
}

void TestGridHelpers::even_nodes_end_on_the_last()
{
    QFETCH(double, first);
    QFETCH(double, last);
    QFETCH(int, n);
    QFETCH(int, size);
    const std::vector<double> v = even_nodes(first, last, n);
    QCOMPARE(int(v.size()), size);
    if (v.empty())
        return;
    QCOMPARE(v.front(), first);
    if (n > 1) {
        // Exact equality rather than QCOMPARE's fuzzy one: the last node must be last itself.
        QVERIFY(v.back() == last);
        // Interior nodes are expected as first + i * step with the step taken from the two ends;
        // three nodes on 0 to 1 give 0, 0.5 and 1.
        const double step = (last - first) / (n - 1);
        for (int i = 0; i + 1 < n; ++i)
            QCOMPARE(v[std::size_t(i)], first + i * step);
    }
    // Rebuilding from the nodes' own ends and count must give the same vector exactly.
    QVERIFY(even_nodes(v.front(), v.back(), n) == v);
}

namespace {

// The non-finite cells as a plain reading of every cell finds them.
template <typename Row>
NonFiniteCells reference_non_finite(const std::vector<std::vector<Row>>& rows, int level, NonFiniteCells out)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            if (!std::isfinite(rows[i][j]) && out.count++ == 0) {
                out.level = level;
                out.row = int(i);
                out.column = int(j);
            }
    return out;
}

double from_bits(std::uint64_t bits)
{
    double v;
    // memcpy sets the double from the given bit pattern without breaking type-aliasing rules.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace

// Every kind of value that is not a finite number, at the first and the
// last cell of a row, in each position within a group of four floats (two
// doubles) and in the tail a row leaves beyond whole groups, for row
// lengths around those groups: the count and the first cell, in a cube of
// floats and in a map of doubles, are those of a plain reading. Finite
// values at the ends of each type's range (and a double whose lower half
// holds an infinite float's bits) count as finite.
void TestGridHelpers::non_finite_cells_counted_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("map_value");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QVector<int>>("cells");  // level, row, column of each cell set
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<const char*, double>> bad = {{"NaN", nan}, {"+inf", inf}, {"-inf", -inf}};
    // Each bad value at level 1, row 2, in columns 0 to 4 and the last one, for each row length;
    // positions past the row's end are skipped.
    for (const auto& [name, v] : bad)
        for (int columns : {1, 2, 3, 4, 5, 7, 8, 9, 403})
            for (int column : {0, 1, 2, 3, 4, columns - 1}) {
                if (column >= columns)
                    continue;
                QTest::addRow("%s at column %d of %d", name, column, columns)
                    << v << v << columns << QVector<int>{1, 2, column};
            }
    // Level 0, row 3, column 5 comes before level 2, row 0, column 8 in a level-first reading, so
    // it is the expected first cell.
    QTest::addRow("NaN and -inf on two levels") << nan << -inf << 9 << QVector<int>{2, 0, 8, 0, 3, 5};
    QTest::addRow("three in one row") << inf << nan << 403 << QVector<int>{1, 1, 2, 1, 1, 0, 1, 1, 402};
    // Each type's largest finite value in three cells: the count must stay 0.
    QTest::addRow("largest finite") << double(std::numeric_limits<float>::max())
                                    << std::numeric_limits<double>::max() << 9 << QVector<int>{0, 0, 0, 2, 3, 8};
    QTest::addRow("lowest finite") << double(std::numeric_limits<float>::lowest())
                                   << std::numeric_limits<double>::lowest() << 9 << QVector<int>{1, 2, 4};
    QTest::addRow("denormal") << double(std::numeric_limits<float>::denorm_min())
                              << std::numeric_limits<double>::denorm_min() << 5 << QVector<int>{1, 2, 1};
    QTest::addRow("lower half of a double all exponent") << 0.0 << from_bits(0x3ff000007ff00000ULL) << 8
                                                          << QVector<int>{0, 1, 0, 1, 2, 3, 2, 3, 7};
}

void TestGridHelpers::non_finite_cells_counted()
{
    QFETCH(double, value);
    QFETCH(double, map_value);
    QFETCH(int, columns);
    QFETCH(QVector<int>, cells);
    const std::size_t nx = std::size_t(columns);
    // Filled with finite values so that only the cells set below are non-finite.
    vector3D cube(3, vector2D(4, std::vector<float>(nx, 2.5f)));
    std::vector<field2D> maps(3, field2D(4, std::vector<double>(nx, -1.25)));
    // cells holds triples of level, row and column; each sets the cube cell to the float of value
    // and the map cell to map_value.
    for (int c = 0; c + 2 < cells.size(); c += 3) {
        cube[std::size_t(cells[c])][std::size_t(cells[c + 1])][std::size_t(cells[c + 2])] = float(value);
        maps[std::size_t(cells[c])][std::size_t(cells[c + 1])][std::size_t(cells[c + 2])] = map_value;
    }
    NonFiniteCells expected;
    // Carrying expected through the levels keeps the first cell at the earliest level and sums the
    // count over all of them.
    for (std::size_t k = 0; k < cube.size(); ++k)
        expected = reference_non_finite(cube[k], int(k), expected);
    const NonFiniteCells got = non_finite_cells(cube);
    QCOMPARE(got.count, expected.count);
    QCOMPARE(got.level, expected.level);
    QCOMPARE(got.row, expected.row);
    QCOMPARE(got.column, expected.column);
    // A cell counts only when value is non-finite once narrowed to float, as the cube holds it.
    QCOMPARE(got.count > 0, !std::isfinite(float(value)));
    for (const field2D& map : maps) {
        // Each map is checked alone, with level -1 since a map has no levels.
        const NonFiniteCells want = reference_non_finite(map, -1, NonFiniteCells());
        const NonFiniteCells c = non_finite_cells(map);
        QCOMPARE(c.count, want.count);
        QCOMPARE(c.level, -1);
        QCOMPARE(c.row, want.row);
        QCOMPARE(c.column, want.column);
    }
}

QTEST_APPLESS_MAIN(TestGridHelpers)
#include "tst_grid_helpers.moc"
