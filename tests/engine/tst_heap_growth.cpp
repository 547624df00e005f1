// Rows allocated while the heap makes room ahead of them: every row holds
// what it was given, and the blocks allocated before and beside them keep
// theirs (the pages are faulted in without a byte written).
#include "engine/heap_growth.h"

#include <QtTest>

#include <cstdint>
#include <memory>
#include <vector>

class TestHeapGrowth : public QObject {
    Q_OBJECT

private slots:
    void rowsHoldWhatTheyWereGiven_data();
    void rowsHoldWhatTheyWereGiven();
    void largeBlocksComeFromTheHeapAfterwards();
};

void TestHeapGrowth::rowsHoldWhatTheyWereGiven_data()
{
    QTest::addColumn<int>("row_floats");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("threads");
    // 80 MB of rows: more than one stretch faulted in ahead; a row size
    // that is not a multiple of the allocator's granule.
    QTest::newRow("80 MB of 2 kB rows, 1 thread") << 512 << 40960 << 1;
    QTest::newRow("80 MB of 2 kB rows, 3 threads") << 512 << 40960 << 3;
    QTest::newRow("80 MB of 1.6 kB rows, 3 threads") << 401 << 52000 << 3;
    // Less than one stretch: a 256 x 256 x 100 cube (26 MB), and a few MB.
    QTest::newRow("26 MB of 1 kB rows, 1 thread") << 256 << 25600 << 1;
    QTest::newRow("26 MB of 1 kB rows, 3 threads") << 256 << 25600 << 3;
    QTest::newRow("5 MB of 1 kB rows, 1 thread") << 256 << 5000 << 1;
    // Too little to make room for: allocated as usual.
    QTest::newRow("1 MB") << 256 << 1024 << 3;
}

void TestHeapGrowth::rowsHoldWhatTheyWereGiven()
{
    QFETCH(int, row_floats);
    QFETCH(int, rows);
    QFETCH(int, threads);
    // A block allocated before, filled: the room made after it leaves it be.
    std::vector<std::uint32_t> before(4096, 0xA5A5A5A5u);
    std::vector<std::vector<float>> cube(static_cast<size_t>(rows));
    std::vector<std::unique_ptr<std::uint64_t>> beside;
    {
        HeapGrowth room(double(rows) * (row_floats * 4.0 + 16.0), threads);
        for (int r = 0; r < rows; ++r) {
            std::vector<float>& row = cube[size_t(r)];
            row.assign(size_t(row_floats), float(r));
            room.allocated(row.data(), row.size() * sizeof(float));
            // Small blocks among the rows, as other code allocates them.
            if (r % 1000 == 0)
                beside.push_back(std::make_unique<std::uint64_t>(0x0123456789ABCDEFull + std::uint64_t(r)));
        }
    }
    for (int r = 0; r < rows; ++r) {
        const std::vector<float>& row = cube[size_t(r)];
        QCOMPARE(int(row.size()), row_floats);
        for (float v : row)
            if (v != float(r))
                QFAIL(qPrintable(QString("row %1 holds %2").arg(r).arg(v)));
    }
    for (size_t k = 0; k < beside.size(); ++k)
        QCOMPARE(*beside[k], 0x0123456789ABCDEFull + std::uint64_t(k * 1000));
    for (std::uint32_t v : before)
        QCOMPARE(v, 0xA5A5A5A5u);
    // The heap keeps serving blocks afterwards.
    std::vector<float> after(size_t(row_floats), 1.5f);
    QCOMPARE(after.back(), 1.5f);
}

// Once room has been made, a block freed and a smaller one allocated come
// and go through the heap as they do where the room was never made: the
// allocator's thresholds still follow large blocks, so a block of a few
// hundred kB is not mapped afresh (every page faulted in and zeroed) each
// time it is taken.
void TestHeapGrowth::largeBlocksComeFromTheHeapAfterwards()
{
    // Where room is made the allocator is glibc's, whose size word before
    // each block tells how it was allocated.
    if (!HeapGrowth::works_here())
        QSKIP("no room is made here: the allocator is not glibc's own");
    {
        std::vector<std::vector<float>> cube(8192);
        HeapGrowth room(8192 * (1024 * 4.0 + 16.0), 2);
        for (std::vector<float>& row : cube) {
            row.assign(1024, 1.0f);
            room.allocated(row.data(), row.size() * sizeof(float));
        }
    }
    // A large block freed, then a smaller one: the second is the heap's,
    // not a mapping of its own (glibc marks those in the word before).
    auto large = std::make_unique<std::vector<char>>(size_t(2) << 20, char(1));
    large.reset();
    std::vector<char> block(size_t(600) << 10, char(2));
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block.data()) - sizeof(std::size_t);
    const std::size_t size_word = *reinterpret_cast<const std::size_t*>(at);
    QCOMPARE(size_word & 2, std::size_t(0));
}

QTEST_GUILESS_MAIN(TestHeapGrowth)
#include "tst_heap_growth.moc"
