// Worker-thread routines: results independent of the thread count, the
// splitting rule, and the arithmetic of each routine.
#include "engine/fft.h"
#include "engine/parallel.h"
#include "grid_compare_support.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <mutex>
#include <random>
#include <thread>

namespace {

// The items of stage s (n a stage, their counts of runs in `runs`, stage
// after stage) that break the order of stages: every item of the stage
// before s not run once, every item of the stage after it already run.
int out_of_stage_order(const std::vector<std::atomic<int>>& runs, size_t s, size_t stages, size_t n)
{
    int faults = 0;
    for (size_t k = 0; s > 0 && k < n; ++k)
        if (runs[(s - 1) * n + k].load() != 1)
            ++faults;
    for (size_t k = 0; s + 1 < stages && k < n; ++k)
        if (runs[(s + 1) * n + k].load() != 0)
            ++faults;
    return faults;
}

vector3D random_cube(size_t levels, size_t rows, size_t cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    vector3D c(levels, vector2D(rows, std::vector<float>(cols)));
    for (auto& l : c)
        for (auto& r : l)
            for (float& v : r)
                v = u(gen);
    return c;
}

// A stored operator of random values (its quarter; every other value is a
// mirror of one of these).
EffectsOperator random_operator(int levels, int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    EffectsOperator op;
    op.shape(levels, rows, cols);
    for (auto& q : op.quarter)
        for (float& v : q)
            v = u(gen);
    return op;
}

field2D random_field(size_t rows, size_t cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    field2D f(rows, std::vector<double>(cols));
    for (auto& r : f)
        for (double& v : r)
            v = u(gen);
    return f;
}

} // namespace

class TestParallel : public QObject
{
    Q_OBJECT

private slots:
    void split_ranges_data();
    void split_ranges();
    void accumulate_data();
    void accumulate();
    void accumulate_ignores_imaginary_operator();
    void stale_operator_is_never_overrun();
    void update_data();
    void update();
    void fft_layers_data();
    void fft_layers();
    void stages_data();
    void stages();
    void stages_pass_on_an_exception();
    void stage_parts_data();
    void stage_parts();
};

void TestParallel::split_ranges_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("expected");
    QTest::newRow("8 threads 5 rows") << 5 << 8 << "0-0 0-1 1-1 1-2 2-3 3-3 3-4 4-5";
    QTest::newRow("1 thread") << 5 << 1 << "0-5";
    QTest::newRow("3 threads 10") << 10 << 3 << "0-3 3-6 6-10";
    QTest::newRow("zero threads as one") << 4 << 0 << "0-4";
    QTest::newRow("negative threads as one") << 4 << -3 << "0-4";
    QTest::newRow("no items") << 0 << 2 << "0-0 0-0";
}

void TestParallel::split_ranges()
{
    QFETCH(int, items);
    QFETCH(int, threads);
    QFETCH(QString, expected);
    std::mutex m;
    std::vector<std::pair<size_t, size_t>> ranges;
    std::vector<int> hits(size_t(items), 0);
    run_split(size_t(items), threads, [&](size_t b, size_t e) {
        std::lock_guard<std::mutex> lock(m);
        ranges.emplace_back(b, e);
        for (size_t i = b; i < e; ++i)
            ++hits[i];
    });
    std::sort(ranges.begin(), ranges.end());
    QStringList got;
    for (const auto& r : ranges)
        got << QString("%1-%2").arg(r.first).arg(r.second);
    QCOMPARE(got.join(' '), expected);
    for (int h : hits)
        QCOMPARE(h, 1);
    // The workers a split makes: its non-empty ranges (one when there is
    // nothing to split).
    const auto non_empty = std::count_if(ranges.begin(), ranges.end(), [](const auto& r) { return r.first < r.second; });
    QCOMPARE(split_workers(size_t(items), threads), size_t(std::max<std::ptrdiff_t>(1, non_empty)));
}

void TestParallel::accumulate_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::newRow("5 rows") << 4 << 5 << 16;
    QTest::newRow("64x32x7") << 7 << 64 << 32;
    QTest::newRow("one row") << 3 << 1 << 8;
}

void TestParallel::accumulate()
{
    QFETCH(int, levels);
    QFETCH(int, rows);
    QFETCH(int, cols);
    const EffectsOperator op = random_operator(levels, rows, cols, 1);
    const vector3D mr = random_cube(levels, rows, cols, 2);
    const vector3D mi = random_cube(levels, rows, cols, 3);

    // Reference: products in float, sums in double, levels in order.
    field2D ref_re(rows, std::vector<double>(cols, 0.0)), ref_im = ref_re;
    for (int l = 0; l < levels; ++l)
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < cols; ++k) {
                ref_re[r][k] += double(float(op.at(l, r, k) * mr[l][r][k]));
                ref_im[r][k] += double(float(op.at(l, r, k) * mi[l][r][k]));
            }

    for (int t : {1, 2, 3, 8, 100, 0, -1}) {
        // Outputs start as garbage: every cell must be overwritten.
        field2D out_re(rows, std::vector<double>(cols, 123.0)), out_im = out_re;
        parallel_accumulate_effects(op, mr, mi, out_re, out_im, t);
        QVERIFY2(bit_identical(out_re, ref_re), qPrintable(QString("threads %1").arg(t)));
        QVERIFY2(bit_identical(out_im, ref_im), qPrintable(QString("threads %1").arg(t)));
    }
}

void TestParallel::accumulate_ignores_imaginary_operator()
{
    // Only the operator's real values take part: imaginary parts an effects
    // file brought beside them change no sum, and a real model spectrum
    // gives imaginary sums of zero.
    const EffectsOperator op = random_operator(2, 4, 8, 4);
    EffectsOperator with_im = op;
    with_im.im = random_cube(2, 4, 8, 7);
    const vector3D mr = random_cube(2, 4, 8, 5);
    const vector3D mi = random_cube(2, 4, 8, 6);
    field2D a(4, std::vector<double>(8)), b = a, c = a, d = a, e = a, f = a;
    parallel_accumulate_effects(op, mr, mi, a, b, 2);
    parallel_accumulate_effects(with_im, mr, mi, e, f, 2);
    QVERIFY(bit_identical(a, e));
    QVERIFY(bit_identical(b, f));
    vector3D zero_mi(2, vector2D(4, std::vector<float>(8, 0.0f)));
    parallel_accumulate_effects(op, mr, zero_mi, c, d, 2);
    QVERIFY(bit_identical(a, c));
    for (const auto& r : d)
        for (double v : r)
            QCOMPARE(v, 0.0);
}

void TestParallel::stale_operator_is_never_overrun()
{
    // An operator left from another grid (fewer levels, rows or columns) is
    // used as far as it goes and never read past its end.
    const vector3D mr = random_cube(4, 6, 8, 20);
    const vector3D mi = random_cube(4, 6, 8, 21);
    const EffectsOperator few_levels = random_operator(3, 6, 8, 22);
    field2D a(6, std::vector<double>(8, 9.0)), b = a;
    parallel_accumulate_effects(few_levels, mr, mi, a, b, 3);
    double expected = 0.0;
    for (int l = 0; l < 3; ++l)
        expected += double(float(few_levels.at(l, 5, 7) * mr[l][5][7]));
    QCOMPARE(a[5][7], expected);

    const EffectsOperator few_rows = random_operator(4, 2, 4, 23);
    field2D c(6, std::vector<double>(8, 9.0)), d = c;
    parallel_accumulate_effects(few_rows, mr, mi, c, d, 2);
    QCOMPARE(c[5][7], 0.0); // zeroed, nothing to add
    QVERIFY(c[1][3] != 0.0);

    vector3D ur = mr, ui = mi;
    const field2D fr = random_field(6, 8, 24), fi = random_field(6, 8, 25);
    parallel_update_model(few_rows, ur, ui, fr, fi, {1, 1, 1, 1}, 2);
    QCOMPARE(ur[0][5][7], mr[0][5][7]); // outside the operator: unchanged
    QVERIFY(ur[0][1][3] != mr[0][1][3]);
    const vector2D level3 = ur[3];
    parallel_update_model(few_levels, ur, ui, fr, fi, {1, 1, 1, 1}, 2);
    QVERIFY(bit_identical(ur[3], level3)); // no operator level for it
}

void TestParallel::update_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::newRow("5 levels") << 5 << 8 << 8;
    QTest::newRow("13 levels") << 13 << 16 << 4;
    QTest::newRow("1 level") << 1 << 4 << 4;
}

void TestParallel::update()
{
    QFETCH(int, levels);
    QFETCH(int, rows);
    QFETCH(int, cols);
    const EffectsOperator op = random_operator(levels, rows, cols, 7);
    const vector3D mr0 = random_cube(levels, rows, cols, 8);
    const vector3D mi0 = random_cube(levels, rows, cols, 9);
    const field2D fr = random_field(rows, cols, 10);
    const field2D fi = random_field(rows, cols, 11);
    std::vector<double> w(levels);
    for (int l = 0; l < levels; ++l)
        w[l] = 0.01 * (l + 1);
    w[levels / 2] = 0.0; // this level must stay bit-for-bit unchanged

    vector3D ref_re = mr0, ref_im = mi0;
    for (int l = 0; l < levels; ++l) {
        if (w[l] == 0.0)
            continue;
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < cols; ++k) {
                const double o = op.at(l, r, k);
                ref_re[l][r][k] = float(double(mr0[l][r][k]) - o * fr[r][k] * w[l]);
                ref_im[l][r][k] = float(double(mi0[l][r][k]) - o * fi[r][k] * w[l]);
            }
    }

    for (int t : {1, 2, 3, 8, 100, 0}) {
        vector3D mr = mr0, mi = mi0;
        parallel_update_model(op, mr, mi, fr, fi, w, t);
        QVERIFY2(bit_identical(mr, ref_re), qPrintable(QString("threads %1").arg(t)));
        QVERIFY2(bit_identical(mi, ref_im), qPrintable(QString("threads %1").arg(t)));
        QVERIFY(bit_identical(mr[levels / 2], mr0[levels / 2]));
        QVERIFY(bit_identical(mi[levels / 2], mi0[levels / 2]));
    }
}

void TestParallel::fft_layers_data()
{
    QTest::addColumn<int>("direction");
    QTest::newRow("forward") << int(fft_forward);
    QTest::newRow("inverse") << int(fft_inverse);
}

void TestParallel::fft_layers()
{
    QFETCH(int, direction);
    const int levels = 5;
    const vector3D re0 = random_cube(levels, 16, 32, 12);
    const vector3D im0 = random_cube(levels, 16, 32, 13);
    vector3D ref_re = re0, ref_im = im0;
    for (int l = 0; l < levels; ++l)
        fft_2d(ref_re[l], ref_im[l], direction);
    for (int t : {1, 2, 3, 8, 100, 0}) {
        vector3D re = re0, im = im0;
        parallel_fft_layers(re, im, direction, t);
        QVERIFY2(bit_identical(re, ref_re), qPrintable(QString("threads %1").arg(t)));
        QVERIFY2(bit_identical(im, ref_im), qPrintable(QString("threads %1").arg(t)));
    }
}

void TestParallel::stages_data()
{
    QTest::addColumn<int>("stages");
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("nested");  // called from inside a run_split range
    QTest::newRow("one thread") << 5 << 3 << 1 << false;
    QTest::newRow("a chunk a worker") << 40 << 4 << 4 << false;
    QTest::newRow("more chunks than threads") << 30 << 17 << 4 << false;
    QTest::newRow("more threads than chunks") << 12 << 2 << 8 << false;
    QTest::newRow("one chunk") << 6 << 1 << 3 << false;
    QTest::newRow("zero threads as one") << 4 << 3 << 0 << false;
    QTest::newRow("negative threads as one") << 4 << 3 << -2 << false;
    QTest::newRow("no stages") << 0 << 4 << 4 << false;
    QTest::newRow("no chunks") << 4 << 0 << 4 << false;
    QTest::newRow("inside busy workers") << 25 << 6 << 3 << true;
}

// Every chunk of every stage runs once, on a worker of the call's count,
// after every chunk of the stage before it has ended; calls made from
// inside busy workers (which cannot all join) end as well.
void TestParallel::stages()
{
    QFETCH(int, stages);
    QFETCH(int, chunks);
    QFETCH(int, threads);
    QFETCH(bool, nested);
    const size_t S = size_t(std::max(stages, 0)), C = size_t(std::max(chunks, 0));
    const size_t workers = split_workers(C, threads);
    const auto call = [&](std::vector<std::atomic<int>>& runs, std::atomic<int>& faults) {
        run_stages(S, C, threads, [&](size_t s, size_t c, size_t worker) {
            if (s >= S || c >= C || worker >= workers)
                ++faults;
            // Every chunk of the stage before has ended, none of the next
            // has begun.
            faults += out_of_stage_order(runs, s, S, C);
            ++runs[s * C + c];
        });
    };
    const int calls = nested ? 4 : 1;
    std::vector<std::vector<std::atomic<int>>> runs(calls);
    std::vector<std::atomic<int>> faults(calls);
    for (auto& r : runs)
        r = std::vector<std::atomic<int>>(S * C);
    if (nested)
        run_split(size_t(calls), calls, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i)
                call(runs[i], faults[i]);
        });
    else
        call(runs[0], faults[0]);
    for (int i = 0; i < calls; ++i) {
        QCOMPARE(faults[i].load(), 0);
        for (const auto& r : runs[i])
            QCOMPARE(r.load(), 1);
    }
}

void TestParallel::stages_pass_on_an_exception()
{
    for (int threads : {1, 4}) {
        std::atomic<int> later{0};
        bool thrown = false;
        try {
            run_stages(10, 4, threads, [&](size_t s, size_t c, size_t) {
                if (s == 3 && c == 2)
                    throw std::runtime_error("chunk failed");
                if (s > 3)
                    ++later;
            });
        } catch (const std::runtime_error& e) {
            thrown = QString(e.what()) == "chunk failed";
        }
        QVERIFY2(thrown, qPrintable(QString("threads %1").arg(threads)));
        QCOMPARE(later.load(), 0);
    }
}

void TestParallel::stage_parts_data()
{
    QTest::addColumn<int>("stages");
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("held");  // the first part of stage 0 is held until another worker takes one
    QTest::newRow("one thread") << 5 << 1 << 1 << 1 << false;
    QTest::newRow("a part a chunk") << 20 << 4 << 4 << 4 << false;
    QTest::newRow("four parts a chunk") << 20 << 4 << 16 << 4 << false;
    QTest::newRow("parts over chunks unevenly") << 12 << 3 << 8 << 3 << false;
    QTest::newRow("chunks without parts") << 6 << 4 << 3 << 4 << false;
    QTest::newRow("more chunks than threads") << 10 << 6 << 19 << 4 << false;
    QTest::newRow("no parts") << 4 << 4 << 0 << 4 << false;
    QTest::newRow("a held worker's parts taken by others") << 6 << 4 << 16 << 4 << true;
    QTest::newRow("a held worker, two threads, uneven") << 6 << 2 << 7 << 2 << true;
}

// Every part of every stage is made once, after every part of the stage
// before it and before any of the next; a worker held in its first part
// leaves its other parts to the others, who do not wait for it to take
// them.
void TestParallel::stage_parts()
{
    QFETCH(int, stages);
    QFETCH(int, chunks);
    QFETCH(int, parts);
    QFETCH(int, threads);
    QFETCH(bool, held);
    const size_t S = size_t(stages), C = size_t(chunks), P = size_t(parts);
    StageParts shares(S, C, P);
    std::vector<std::atomic<int>> made(S * P);
    std::atomic<int> faults{0};
    // Stage 0: the first part taken of a chunk is held until another worker
    // has made a part of that chunk (or ten seconds have passed).
    std::atomic<bool> holding{false}, taken_over{false};
    std::atomic<size_t> held_chunk{C}, holder{~size_t(0)};
    run_stages(S, C, threads, [&](size_t s, size_t k, size_t worker) {
        shares.run(s, k, [&](size_t u) {
            if (u >= P) {
                ++faults;
                return;
            }
            faults += out_of_stage_order(made, s, S, P);
            size_t chunk = 0;  // the chunk that owns part u
            while (chunk + 1 < C && (chunk + 1) * P / C <= u)
                ++chunk;
            if (held && s == 0 && chunk == k && u == k * P / C && !holding.exchange(true)) {
                held_chunk = chunk;
                holder = worker;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!taken_over.load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            } else if (held && s == 0) {
                const size_t h = holder.load();
                if (h != ~size_t(0) && h != worker && chunk == held_chunk.load())
                    taken_over = true;
            }
            ++made[s * P + u];
        });
    });
    QCOMPARE(faults.load(), 0);
    for (const auto& m : made)
        QCOMPARE(m.load(), 1);
    if (held) {
        QVERIFY(holding.load());
        QVERIFY2(taken_over.load(), "the held worker's other parts were not taken by another");
    }
}

QTEST_APPLESS_MAIN(TestParallel)
#include "tst_parallel.moc"
