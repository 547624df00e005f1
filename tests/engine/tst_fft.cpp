// The transforms against FFTW's unnormalised positive-exponent transform
// (FFTW_BACKWARD), the inverse round trip, and small hand-checked cases.
#include "engine/fft.h"
#include "grid_compare_support.h"

#include <QtTest>

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>

namespace {

template <typename T>
void random_grid(std::vector<std::vector<T>>& re, std::vector<std::vector<T>>& im, size_t rows,
                 size_t cols, unsigned seed)
{
    // Draws every value in double and only then casts to T, so a float grid and a double grid made
    // with the same seed hold the same numbers, the float one rounded; the real and imaginary
    // parts of each node are drawn alternately, and both grids are reassigned to rows × cols.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    re.assign(rows, std::vector<T>(cols));
    im.assign(rows, std::vector<T>(cols));
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j) {
            re[i][j] = static_cast<T>(u(gen));
            im[i][j] = static_cast<T>(u(gen));
        }
}

// FFTW reference in double precision (whatever the precision under test),
// with the exponent +1 and no scaling.
void fftw_reference(const field2D& re, const field2D& im, field2D& out_re, field2D& out_im)
{
    // Needs at least one row, since the column count is read from the first row; the grid is
    // copied row-major into one buffer and transformed in place.
    const int rows = static_cast<int>(re.size());
    const int cols = static_cast<int>(re[0].size());
    fftw_complex* buf = fftw_alloc_complex(size_t(rows) * cols);
    // FFTW_BACKWARD is FFTW's +1 exponent and FFTW applies no scaling, so the output is the sum
    // itself; the buffer is filled only after planning, so the planner never sees or overwrites
    // the input.
    fftw_plan plan = fftw_plan_dft_2d(rows, cols, buf, buf, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            buf[size_t(i) * cols + j][0] = re[i][j];
            buf[size_t(i) * cols + j][1] = im[i][j];
        }
    fftw_execute(plan);
    out_re.assign(rows, std::vector<double>(cols));
    out_im.assign(rows, std::vector<double>(cols));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            out_re[i][j] = buf[size_t(i) * cols + j][0];
            out_im[i][j] = buf[size_t(i) * cols + j][1];
        }
    // The plan and buffer are released on every call; the reference is rebuilt per test row.
    fftw_destroy_plan(plan);
    fftw_free(buf);
}

template <typename T>
field2D widen(const std::vector<std::vector<T>>& g)
{
    // Lifts a float grid to double so the FFTW reference transforms exactly the rounded values the
    // float transform was given, and the error measured is the transform's own.
    field2D d(g.size());
    for (size_t i = 0; i < g.size(); ++i)
        d[i].assign(g[i].begin(), g[i].end());
    return d;
}

// RMS error relative to the RMS of the reference.
template <typename T>
double relative_rms_error(const std::vector<std::vector<T>>& re, const std::vector<std::vector<T>>& im,
                          const field2D& ref_re, const field2D& ref_im)
{
    // Returns sqrt(Σ|error|² / Σ|reference|²) over all nodes, so a uniform relative error of 1e-6
    // gives 1e-6 whatever the grid size; the loops follow the reference's shape.
    double err = 0, norm = 0;
    for (size_t i = 0; i < ref_re.size(); ++i)
        for (size_t j = 0; j < ref_re[i].size(); ++j) {
            const double dr = double(re[i][j]) - ref_re[i][j];
            const double di = double(im[i][j]) - ref_im[i][j];
            err += dr * dr + di * di;
            norm += ref_re[i][j] * ref_re[i][j] + ref_im[i][j] * ref_im[i][j];
        }
    return std::sqrt(err / norm);
}

// Largest error relative to the largest reference magnitude.
template <typename T>
double relative_max_error(const std::vector<std::vector<T>>& re, const std::vector<std::vector<T>>& im,
                          const field2D& ref_re, const field2D& ref_im)
{
    // Divides the largest complex error by the largest reference magnitude, not node by node, so
    // small reference values do not blow up the ratio: an error of 2e-4 against a peak of 10 gives
    // 2e-5.
    double err = 0, norm = 0;
    for (size_t i = 0; i < ref_re.size(); ++i)
        for (size_t j = 0; j < ref_re[i].size(); ++j) {
            err = std::max(err, std::abs(std::complex<double>(double(re[i][j]) - ref_re[i][j],
                                                              double(im[i][j]) - ref_im[i][j])));
            norm = std::max(norm, std::abs(std::complex<double>(ref_re[i][j], ref_im[i][j])));
        }
    return err / norm;
}

// The 2D transform spelled out as its definition: every row (imaginary parts
// negated for the inverse), then every column, through the 1D routine, then
// the division for the inverse.
template <typename T>
void rows_then_columns(std::vector<std::vector<T>>& re, std::vector<std::vector<T>>& im, int direction)
{
    // Direction 1 negates the imaginary inputs of the row pass only; the column pass keeps the
    // grid conjugated, so the result is the conjugate of the inverse, matching the negated
    // imaginary parts that round_trip checks.
    const size_t rows = re.size(), cols = re[0].size();
    for (size_t i = 0; i < rows; ++i) {
        // The 1D routine works on whole vectors, so each row is copied out and written back.
        std::vector<T> r = re[i], m = im[i];
        if (direction == 1)
            for (T& v : m)
                v = -v;
        fft_radix2(r, m);
        re[i] = r;
        im[i] = m;
    }
    for (size_t j = 0; j < cols; ++j) {
        // Each column is gathered into contiguous vectors for the 1D routine and scattered back
        // after.
        std::vector<T> r(rows), m(rows);
        for (size_t i = 0; i < rows; ++i) {
            r[i] = re[i][j];
            m[i] = im[i][j];
        }
        fft_radix2(r, m);
        for (size_t i = 0; i < rows; ++i) {
            re[i][j] = r[i];
            im[i][j] = m[i];
        }
    }
    if (direction == 1) {
        // The divisor is formed in T and applied once after both passes: a 1024×2 grid divides by
        // 2048. The bit-for-bit comparison with fft_2d holds only if the division happens at the
        // same point and in the same precision.
        const T divisor = static_cast<T>(cols) * static_cast<T>(rows);
        for (size_t i = 0; i < rows; ++i)
            for (size_t j = 0; j < cols; ++j) {
                re[i][j] = re[i][j] / divisor;
                im[i][j] = im[i][j] / divisor;
            }
    }
}

} // namespace

// Qt Test runs each private slot as a test; a slot named X_data adds rows that X reads with
// QFETCH, one run per row.
class TestFft : public QObject
{
    Q_OBJECT

private slots:
    void radix2_impulses();
    void radix2_against_fftw_data();
    void radix2_against_fftw();
    void fft2d_against_fftw_data();
    void fft2d_against_fftw();
    void fft2d_same_as_rows_then_columns_data();
    void fft2d_same_as_rows_then_columns();
    void passes_on_ranges_data();
    void passes_on_ranges();
    void gathered_columns_data();
    void gathered_columns();
    void round_trip_data();
    void round_trip();
    void real_grid_comes_back_real();
    void one_by_one_unchanged();
    void invalid_shapes_untouched();
    void shift_rows_data();
    void shift_rows();
    void shift_twice_restores();
    void shift_shape_mismatch_untouched();
    void padded_sizes_data();
    void padded_sizes();
    void halfSpectrumCompletesRealSpectrum_data();
    void halfSpectrumCompletesRealSpectrum();
    void halfSpectrumCompletedInRowRanges_data();
    void halfSpectrumCompletedInRowRanges();
};

// Under the positive exponent, output k of an impulse at 1 is e^{+iπk/2}: 1, i, -1, -i. The 1e-15
// tolerance allows for twiddle cosines and sines that are not exactly 0.
void TestFft::radix2_impulses()
{
    // Impulse at position 1 of length 4: 1, i, -1, -i (positive exponent).
    std::vector<double> re{0, 1, 0, 0}, im(4, 0.0);
    fft_radix2(re, im);
    const double expected_re[4] = {1, 0, -1, 0};
    const double expected_im[4] = {0, 1, 0, -1};
    for (int k = 0; k < 4; ++k) {
        QVERIFY(std::abs(re[k] - expected_re[k]) < 1e-15);
        QVERIFY(std::abs(im[k] - expected_im[k]) < 1e-15);
    }
    std::vector<float> fre{0, 1, 0, 0}, fim(4, 0.0f);
    fft_radix2(fre, fim);
    for (int k = 0; k < 4; ++k) {
        QVERIFY(std::abs(fre[k] - float(expected_re[k])) < 1e-6f);
        QVERIFY(std::abs(fim[k] - float(expected_im[k])) < 1e-6f);
    }
    // Impulse at position 0: all ones, exactly.
    std::vector<float> z(16, 0.0f), zi(16, 0.0f);
    // With only the first input nonzero, every butterfly adds terms multiplied by zero, so each
    // output is exactly 1 and QCOMPARE can demand equality.
    z[0] = 1.0f;
    fft_radix2(z, zi);
    for (int k = 0; k < 16; ++k) {
        QCOMPARE(z[k], 1.0f);
        QCOMPARE(zi[k], 0.0f);
    }
}

void TestFft::radix2_against_fftw_data()
{
    QTest::addColumn<int>("n");
    // Lengths 1, 2, 4 … 4096: thirteen rows, including the trivial length 1.
    for (int n = 1; n <= 4096; n *= 2)
        QTest::newRow(QByteArray::number(n)) << n;
}

void TestFft::radix2_against_fftw()
{
    QFETCH(int, n);
    field2D re, im, ref_re, ref_im;
    // The seed 11 + n gives each length its own data; the float run below reuses it, so both
    // precisions transform the same values.
    random_grid(re, im, 1, size_t(n), 11u + unsigned(n));
    fftw_reference(re, im, ref_re, ref_im);
    std::vector<double> r = re[0], m = im[0];
    fft_radix2(r, m);
    // field2D{r} wraps the row as a one-row grid so the grid error helpers apply.
    QVERIFY(relative_max_error(field2D{r}, field2D{m}, ref_re, ref_im) < 1e-13);

    vector2D fre, fim;
    random_grid(fre, fim, 1, size_t(n), 11u + unsigned(n));
    fftw_reference(widen(fre), widen(fim), ref_re, ref_im);
    std::vector<float> fr = fre[0], fm = fim[0];
    fft_radix2(fr, fm);
    const double e = relative_max_error(vector2D{fr}, vector2D{fm}, ref_re, ref_im);
    // Single precision with twiddles by recurrence: the error grows with the
    // length of the recurrence (about 2e-5 of the peak at 4096).
    QVERIFY2(e < (n <= 1024 ? 1e-5 : 5e-5), QByteArray::number(e));
}

void TestFft::fft2d_against_fftw_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    // Every pair of powers of two from 1 to 1024 in each direction, 121 shapes, including the
    // single-row and single-column ones.
    for (int r = 1; r <= 1024; r *= 2)
        for (int c = 1; c <= 1024; c *= 2)
            QTest::newRow(qPrintable(QString("%1x%2").arg(r).arg(c))) << r << c;
}

void TestFft::fft2d_against_fftw()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    // The column count never exceeds 1024, below 7919, so rows·7919 + cols differs for every
    // shape: 2×4 gives 15842, 4×2 gives 31678.
    const unsigned seed = unsigned(rows * 7919 + cols);

    field2D re, im, ref_re, ref_im;
    random_grid(re, im, size_t(rows), size_t(cols), seed);
    fftw_reference(re, im, ref_re, ref_im);
    fft_2d(re, im, fft_forward);
    const double ed = relative_rms_error(re, im, ref_re, ref_im);
    QVERIFY2(ed < 1e-13, QByteArray::number(ed));
    QVERIFY(relative_max_error(re, im, ref_re, ref_im) < 1e-13);

    vector2D fre, fim;
    random_grid(fre, fim, size_t(rows), size_t(cols), seed);
    fftw_reference(widen(fre), widen(fim), ref_re, ref_im);
    fft_2d(fre, fim, fft_forward);
    const double ef = relative_rms_error(fre, fim, ref_re, ref_im);
    // Single precision is held to 1e-5 in RMS and 2e-5 at the worst node, against 1e-13 for
    // double.
    QVERIFY2(ef < 1e-5, QByteArray::number(ef));
    QVERIFY(relative_max_error(fre, fim, ref_re, ref_im) < 2e-5);
}

void TestFft::fft2d_same_as_rows_then_columns_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("wide");
    // Thirteen shapes, each in both directions and with wide vectors on and off: 52 rows.
    const int shapes[][2] = {{1, 1}, {1, 2}, {2, 1}, {4, 2}, {2, 4}, {8, 4}, {4, 8},
                             {16, 8}, {8, 16}, {2, 1024}, {1024, 2}, {32, 64}, {128, 128}};
    for (const auto& s : shapes)
        for (int d = 0; d < 2; ++d)
            for (bool wide : {true, false})
                QTest::newRow(qPrintable(QString("%1x%2 dir %3 %4")
                                             .arg(s[0])
                                             .arg(s[1])
                                             .arg(d)
                                             .arg(wide ? "wide" : "portable")))
                    << s[0] << s[1] << d << wide;
}

void TestFft::fft2d_same_as_rows_then_columns()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, direction);
    QFETCH(bool, wide);
    // The setter returns the setting in force; the scope guard puts it back even when a failed
    // QVERIFY returns early, so later tests run with the setting they expect.
    const bool previous = fft_allow_wide_vectors(wide);
    auto restore = qScopeGuard([previous] { fft_allow_wide_vectors(previous); });

    vector2D fre, fim;
    random_grid(fre, fim, size_t(rows), size_t(cols), 5u);
    vector2D gre = fre, gim = fim;
    fft_2d(fre, fim, direction);
    rows_then_columns(gre, gim, direction);
    // Exact equality, not a tolerance: both the wide and the portable path must reproduce the 1D
    // routine bit for bit.
    QVERIFY(bit_identical(fre, gre));
    QVERIFY(bit_identical(fim, gim));

    field2D dre, dim;
    random_grid(dre, dim, size_t(rows), size_t(cols), 6u);
    field2D ere = dre, eim = dim;
    fft_2d(dre, dim, direction);
    rows_then_columns(ere, eim, direction);
    QVERIFY(bit_identical(dre, ere));
    QVERIFY(bit_identical(dim, eim));
}

void TestFft::passes_on_ranges_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("row_begin");
    QTest::addColumn<int>("row_end");
    QTest::addColumn<int>("col_begin");
    QTest::addColumn<int>("col_end");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("wide");
    // Each case is rows, cols and the half-open row and column ranges: {4, 128, 1, 2, 0, 65}
    // transforms row 1 alone, then columns 0 to 64 over all four rows; the last case transforms a
    // single row and a single column at the grid's edge.
    const int cases[][6] = {{8, 8, 0, 8, 0, 8},     {16, 32, 0, 9, 0, 17}, {32, 16, 3, 20, 5, 14},
                            {64, 64, 0, 33, 0, 33}, {4, 128, 1, 2, 0, 65}, {128, 4, 0, 128, 1, 3},
                            {32, 32, 7, 8, 31, 32}};
    for (const auto& c : cases)
        for (int d = 0; d < 2; ++d)
            for (bool wide : {true, false})
                QTest::newRow(qPrintable(QString("%1x%2 rows %3-%4 cols %5-%6 dir %7 %8")
                                             .arg(c[0])
                                             .arg(c[1])
                                             .arg(c[2])
                                             .arg(c[3])
                                             .arg(c[4])
                                             .arg(c[5])
                                             .arg(d)
                                             .arg(wide ? "wide" : "portable")))
                    << c[0] << c[1] << c[2] << c[3] << c[4] << c[5] << d << wide;
}

// The row and column passes on ranges transform exactly the rows and columns
// asked for, as the 1D routine does, and leave every other value alone.
void TestFft::passes_on_ranges()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, row_begin);
    QFETCH(int, row_end);
    QFETCH(int, col_begin);
    QFETCH(int, col_end);
    QFETCH(int, direction);
    QFETCH(bool, wide);
    const bool previous = fft_allow_wide_vectors(wide);
    auto restore = qScopeGuard([previous] { fft_allow_wide_vectors(previous); });

    // The grids are taken by value, so the expectation and the passes under test start from the
    // same copy; one generic lambda serves float and double through the deduced element type T.
    auto check = [&](auto re, auto im) {
        using Grid = decltype(re);
        using T = typename Grid::value_type::value_type;
        Grid ere = re, eim = im;
        for (int i = row_begin; i < row_end; ++i) {
            std::vector<T> r = ere[i], m = eim[i];
            if (direction == 1)
                for (T& v : m)
                    v = -v;
            fft_radix2(r, m);
            ere[i] = r;
            eim[i] = m;
        }
        // In the expectation the division by rows·cols falls only on column outputs, and only for
        // direction 1; row-pass results outside the column range stay unscaled.
        const T divisor = static_cast<T>(cols) * static_cast<T>(rows);
        for (int j = col_begin; j < col_end; ++j) {
            std::vector<T> r(rows), m(rows);
            for (int i = 0; i < rows; ++i) {
                r[i] = ere[i][j];
                m[i] = eim[i][j];
            }
            fft_radix2(r, m);
            for (int i = 0; i < rows; ++i) {
                ere[i][j] = direction == 1 ? r[i] / divisor : r[i];
                eim[i][j] = direction == 1 ? m[i] / divisor : m[i];
            }
        }
        // Rows first, then columns, both half-open, matching the order of the expectation;
        // swapping them would give a different grid.
        fft_rows(re, im, size_t(row_begin), size_t(row_end), direction);
        fft_columns(re, im, size_t(col_begin), size_t(col_end), direction);
        return bit_identical(re, ere) && bit_identical(im, eim);
    };
    vector2D fre, fim;
    random_grid(fre, fim, size_t(rows), size_t(cols), 7u);
    QVERIFY(check(fre, fim));
    field2D dre, dim;
    random_grid(dre, dim, size_t(rows), size_t(cols), 8u);
    QVERIFY(check(dre, dim));
}

void TestFft::gathered_columns_data()
{
    QTest::addColumn<bool>("wide");
    QTest::newRow("wide") << true;
    QTest::newRow("portable") << false;
}

// Columns read through row pointers, pad rows repeating an edge row, give
// to the bit what the in-place pass gives on the materialised grid, and
// every column of the range reaches the consumer once.
void TestFft::gathered_columns()
{
    QFETCH(bool, wide);
    const bool previous = fft_allow_wide_vectors(wide);
    auto restore = qScopeGuard([previous] { fft_allow_wide_vectors(previous); });
    // Row r of the gathered grid reads model row clamp(r − pad, 0, size − 1): with 16 rows, pad 6
    // and a 5-row model, rows 0–6 repeat model row 0, rows 7–9 read rows 1–3, and rows 10–15
    // repeat row 4.
    auto check = [&](auto model_re, auto model_im, size_t rows, size_t pad, size_t begin, size_t end) {
        using Grid = decltype(model_re);
        using T = typename Grid::value_type::value_type;
        std::vector<const T*> pr(rows), pi(rows);
        Grid full_re(rows), full_im(rows);
        for (size_t r = 0; r < rows; ++r) {
            // Taking the max before subtracting keeps the unsigned subtraction from wrapping when
            // r < pad.
            const size_t m = std::min(std::max(r, pad) - pad, model_re.size() - 1);
            pr[r] = model_re[m].data();
            pi[r] = model_im[m].data();
            full_re[r] = model_re[m];
            full_im[r] = model_im[m];
        }
        // The reference: the same rows materialised as a full grid and transformed by the in-place
        // pass.
        fft_columns(full_re, full_im, begin, end, fft_forward);
        // One count per column, so a column the batches skip or deliver twice fails the check
        // below.
        std::vector<int> seen(end, 0);
        bool same = true;
        // The consumer receives batches of adjacent columns starting at b.first; re_at(r, j) and
        // im_at(r, j) read row r of the batch's j-th column.
        fft_columns(pr.data(), pi.data(), rows, begin, end, [&](const FftColumnBatch<T>& b) {
            for (size_t j = 0; j < b.count; ++j) {
                ++seen[b.first + j];
                for (size_t r = 0; r < rows; ++r)
                    same = same && b.re_at(r, j) == full_re[r][b.first + j]
                           && b.im_at(r, j) == full_im[r][b.first + j];
            }
        });
        for (size_t c = begin; c < end; ++c)
            same = same && seen[c] == 1;
        return same;
    };
    vector2D fre, fim;
    random_grid(fre, fim, 5, 41, 9u);
    // The cases cover a full, odd-width range of 41 columns, an inner range 3–19, a double grid
    // padded from 12 to 32 rows, and a single column, 17.
    QVERIFY(check(fre, fim, 16, 6, 0, 41));
    QVERIFY(check(fre, fim, 8, 1, 3, 20));
    field2D dre, dim;
    random_grid(dre, dim, 12, 33, 10u);
    QVERIFY(check(dre, dim, 32, 10, 0, 33));
    QVERIFY(check(dre, dim, 16, 2, 17, 18));
}

void TestFft::round_trip_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::newRow("1x1") << 1 << 1;
    QTest::newRow("2x8") << 2 << 8;
    QTest::newRow("64x32") << 64 << 32;
    QTest::newRow("256x512") << 256 << 512;
}

void TestFft::round_trip()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    // Inverse of forward: real parts back, imaginary parts negated.
    field2D re, im;
    // Forward then inverse must return the real parts and the negated imaginary parts, to 1e-13 in
    // double and 2e-5 in float.
    random_grid(re, im, size_t(rows), size_t(cols), 3u);
    field2D re0 = re, im0 = im;
    fft_2d(re, im, fft_forward);
    fft_2d(re, im, fft_inverse);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            QVERIFY(std::abs(re[i][j] - re0[i][j]) < 1e-13);
            QVERIFY(std::abs(im[i][j] + im0[i][j]) < 1e-13);
        }

    vector2D fre, fim;
    random_grid(fre, fim, size_t(rows), size_t(cols), 4u);
    vector2D fre0 = fre, fim0 = fim;
    fft_2d(fre, fim, fft_forward);
    fft_2d(fre, fim, fft_inverse);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            QVERIFY(std::abs(fre[i][j] - fre0[i][j]) < 2e-5f);
            QVERIFY(std::abs(fim[i][j] + fim0[i][j]) < 2e-5f);
        }

    // The inverse alone against FFTW's negative-exponent transform divided by
    // the size: real parts equal, imaginary parts negated.
    field2D x, y, ref_re, ref_im;
    random_grid(x, y, size_t(rows), size_t(cols), 8u);
    // Conjugating the input lets FFTW's +1 transform stand in for the −1 transform: DFT+(conj z) =
    // conj(DFT−(z)).
    field2D conj_y = y;
    for (auto& r : conj_y)
        for (double& v : r)
            v = -v;
    fftw_reference(x, conj_y, ref_re, ref_im); // conj(IDFT(z)) * N = DFT+(conj z)
    fft_2d(x, y, fft_inverse);
    // FFTW leaves the sum unscaled, so the reference is divided by rows·cols, as the inverse does
    // itself.
    const double n = double(rows) * cols;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            QVERIFY(std::abs(x[i][j] - ref_re[i][j] / n) < 1e-14);
            QVERIFY(std::abs(y[i][j] - ref_im[i][j] / n) < 1e-14);
        }
}

void TestFft::real_grid_comes_back_real()
{
    vector2D re, im;
    random_grid(re, im, 16, 32, 9u);
    for (auto& r : im)
        std::fill(r.begin(), r.end(), 0.0f);
    // The imaginary parts start at zero, so after the inverse they hold the negated zero imaginary
    // part plus rounding, which must stay below 1e-6.
    fft_2d(re, im, fft_forward);
    fft_2d(re, im, fft_inverse);
    for (const auto& r : im)
        for (float v : r)
            QVERIFY(std::abs(v) < 1e-6f);
}

void TestFft::one_by_one_unchanged()
{
    // A length-1 transform is the identity, so the forward leaves the node untouched.
    vector2D re{{2.5f}}, im{{-1.25f}};
    fft_2d(re, im, fft_forward);
    QCOMPARE(re[0][0], 2.5f);
    QCOMPARE(im[0][0], -1.25f);
    // The inverse of a single value negates only the imaginary part.
    fft_2d(re, im, fft_inverse);
    QCOMPARE(re[0][0], 2.5f);
    QCOMPARE(im[0][0], 1.25f);

    field2D src{{3.75}}, dst{{0.0}};
    fft_shift(src, dst);
    QCOMPARE(dst[0][0], 3.75);
}

void TestFft::invalid_shapes_untouched()
{
    vector2D re(3, std::vector<float>(4, 1.0f)), im(3, std::vector<float>(4, 2.0f));
    const vector2D re0 = re, im0 = im;
    // A shape that is not a power of two is refused, leaving both grids unchanged rather than half
    // transformed.
    fft_2d(re, im, fft_forward); // 3 rows: not a power of two
    QVERIFY(re == re0 && im == im0);

    field2D a(4, std::vector<double>(4, 1.0)), b(4, std::vector<double>(4, 0.0));
    // Shortening one row of the imaginary grid makes it ragged; the real grid must still come back
    // unchanged.
    b[2].resize(2);
    const field2D a0 = a;
    fft_2d(a, b, fft_forward); // ragged imaginary grid
    QVERIFY(a == a0);

    std::vector<double> r(6, 1.0), m(6, 0.0);
    // Length 6 is not a power of two; the 1D routine leaves its input unchanged.
    fft_radix2(r, m);
    QVERIFY(r == std::vector<double>(6, 1.0));
}

void TestFft::shift_rows_data()
{
    QTest::addColumn<std::vector<double>>("row");
    QTest::addColumn<std::vector<double>>("expected");
    QTest::newRow("odd") << std::vector<double>{1, 2, 3} << std::vector<double>{2, 1, 2};
    // For an even length the halves swap: {1, 2, 3, 4} becomes {3, 4, 1, 2}.
    QTest::newRow("even") << std::vector<double>{1, 2, 3, 4} << std::vector<double>{3, 4, 1, 2};
    QTest::newRow("single") << std::vector<double>{7} << std::vector<double>{7};
}

void TestFft::shift_rows()
{
    QFETCH(std::vector<double>, row);
    QFETCH(std::vector<double>, expected);
    // The destination is filled with −99 first, so any slot the shift leaves unwritten would show
    // in the comparison.
    field2D src{row}, dst{std::vector<double>(row.size(), -99.0)};
    fft_shift(src, dst);
    QCOMPARE(dst[0], expected);
    vector2D fdst{std::vector<float>(row.size(), -99.0f)};
    fft_shift(src, fdst);
    for (size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(fdst[0][i], float(expected[i]));
}

void TestFft::shift_twice_restores()
{
    field2D src(4, std::vector<double>(8));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            src[i][j] = i * 10 + j + 0.1;
    field2D once(4, std::vector<double>(8)), twice(4, std::vector<double>(8));
    fft_shift(src, once);
    // On 4×8 each index moves by half the size: once[i][j] = src[(i + 2) mod 4][(j + 4) mod 8];
    // for [3][7] that is src[1][3].
    QCOMPARE(once[0][0], src[2][4]);
    QCOMPARE(once[3][7], src[1][3]);
    QCOMPARE(once[1][5], src[3][1]);
    // For even sizes a half-size move applied twice wraps around to the start, so the second shift
    // restores src exactly.
    fft_shift(once, twice);
    QCOMPARE(twice, src);

    // The float form rounds each value.
    vector2D f(4, std::vector<float>(8));
    fft_shift(src, f);
    // The double value 20.4 is rounded to float on the way in, so the comparison is against the
    // same cast.
    QCOMPARE(f[0][0], static_cast<float>(src[2][4]));
}

void TestFft::shift_shape_mismatch_untouched()
{
    field2D src(4, std::vector<double>(4, 1.0));
    field2D dst(3, std::vector<double>(4, 5.0));
    // A destination of another shape is left as it was, not resized or partly written.
    fft_shift(src, dst);
    QCOMPARE(dst, field2D(3, std::vector<double>(4, 5.0)));
}

void TestFft::padded_sizes_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("p");
    QTest::addColumn<int>("expected");
    // The rows agree with the smallest power of two not below n(1 + 2p): 100 with p 0.5 gives 200
    // and so 256, with p 1 gives 300 and so 512; a size of 0 still gives 1.
    QTest::newRow("100 p0") << 100 << 0.0 << 128;
    QTest::newRow("100 p0.5") << 100 << 0.5 << 256;
    QTest::newRow("100 p1") << 100 << 1.0 << 512;
    QTest::newRow("75 p0") << 75 << 0.0 << 128;
    QTest::newRow("64 p0") << 64 << 0.0 << 64;
    QTest::newRow("1 p0") << 1 << 0.0 << 1;
    QTest::newRow("0 p0") << 0 << 0.0 << 1;
    QTest::newRow("65 p0") << 65 << 0.0 << 128;
}

void TestFft::padded_sizes()
{
    QFETCH(int, n);
    QFETCH(double, p);
    QFETCH(int, expected);
    QCOMPARE(fft_padded_size(n, p), expected);
}

void TestFft::halfSpectrumCompletesRealSpectrum_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::newRow("8 x 16") << 8 << 16;
    QTest::newRow("16 x 2") << 16 << 2;
    QTest::newRow("1 x 8") << 1 << 8;
}

// The spectrum of a real grid is conjugate-symmetric: the columns beyond
// cols/2 follow from the others, and the ones it is built from stay as they are.
void TestFft::halfSpectrumCompletesRealSpectrum()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    // A real grid with all imaginary parts zero makes its spectrum conjugate-symmetric: X[r][c] =
    // conj(X[−r mod rows][−c mod cols]).
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1, 1);
    field2D re(rows, std::vector<double>(cols)), im(rows, std::vector<double>(cols, 0.0));
    for (auto& r : re)
        for (double& v : r)
            v = u(gen);
    fft_2d(re, im, fft_forward);
    field2D hre = re, him = im;
    for (int r = 0; r < rows; ++r)
        for (int c = cols / 2 + 1; c < cols; ++c)
            hre[r][c] = him[r][c] = 1e9;  // never read
    fft_complete_half_spectrum(hre, him);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Source columns 0 to cols/2 must come back bit for bit; every column, completed ones
            // included, within 1e-12 of the full transform.
            if (c <= cols / 2) {
                QCOMPARE(hre[r][c], re[r][c]);
                QCOMPARE(him[r][c], im[r][c]);
            }
            QVERIFY(std::fabs(hre[r][c] - re[r][c]) < 1e-12);
            QVERIFY(std::fabs(him[r][c] - im[r][c]) < 1e-12);
        }
    // On a constant 2 + 3i grid the mirror of the last column is column 1, so it becomes 2 − 3i;
    // with two columns cols/2 is the last column, which is itself a source column and keeps +3.
    vector2D fre(rows, std::vector<float>(cols, 2.0f)), fim(rows, std::vector<float>(cols, 3.0f));
    fft_complete_half_spectrum(fre, fim);
    QCOMPARE(fre[0][cols - 1], 2.0f);
    QCOMPARE(fim[0][cols - 1], cols > 2 ? -3.0f : 3.0f);
}

void TestFft::halfSpectrumCompletedInRowRanges_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("ranges");
    // Four shapes times five range counts: twenty rows.
    for (const auto& shape : {std::pair<int, int>{8, 16}, {16, 2}, {1, 8}, {64, 32}})
        for (int ranges : {1, 2, 3, 4, 7})
            QTest::newRow(qPrintable(QStringLiteral("%1 x %2, %3 ranges").arg(shape.first).arg(shape.second).arg(ranges)))
                << shape.first << shape.second << ranges;
}

// Rows completed a range at a time, the ranges in reverse order, give the
// whole completion to the bit; a range leaves the other rows as they were.
void TestFft::halfSpectrumCompletedInRowRanges()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, ranges);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    field2D re(rows, std::vector<double>(cols)), im = re;
    for (field2D* g : {&re, &im})
        for (auto& r : *g)
            for (double& v : r)
                v = u(gen);
    field2D whole_re = re, whole_im = im;
    fft_complete_half_spectrum(whole_re, whole_im);
    field2D part_re = re, part_im = im;
    // Integer division spreads the rows: 8 rows in 3 ranges gives bounds 0, 2, 5, 8; one row in 7
    // ranges leaves six ranges empty.
    const auto bound = [&](int i) { return static_cast<std::size_t>(i * rows / ranges); };
    // Going in reverse, each range is completed before the rows in front of it, so a range's
    // result must not depend on other ranges having been completed first.
    for (int i = ranges - 1; i >= 0; --i) {
        const field2D before_re = part_re, before_im = part_im;
        fft_complete_half_spectrum(part_re, part_im, bound(i), bound(i + 1));
        for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r)
            if (r < bound(i) || r >= bound(i + 1)) {
                // Rows outside the range must be untouched to the bit, including their mirror
                // rows, which the range only reads.
                QVERIFY(part_re[r] == before_re[r]);
                QVERIFY(part_im[r] == before_im[r]);
            }
    }
    // The pieced-together completion must equal the whole-grid completion exactly.
    QVERIFY(part_re == whole_re);
    QVERIFY(part_im == whole_im);
}

// No application object is made: these tests need no event loop or widgets.
QTEST_APPLESS_MAIN(TestFft)
#include "tst_fft.moc"
