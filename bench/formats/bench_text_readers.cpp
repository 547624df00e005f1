// The text readers of other tools' files: Charisma fault sticks and BLN
// polylines, each a file of a few hundred thousand lines in /dev/shm (or the
// temporary folder), read whole per iteration. Seeded coordinates in UTM
// metres with decimals, as interpretation packages write them.
#include <benchmark/benchmark.h>

#include "formats/bln.h"
#include "formats/fault_sticks.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <random>

namespace {

QString folder()
{
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/bench_text_XXXXXX")
                                                        : QDir::tempPath() + QStringLiteral("/bench_text_XXXXXX"));
    return dir.path();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The file named `with_comma` or `plain` in the bench folder, written once
// by `make`, which gets a draw of uniform numbers in [0, 1) seeded by
// `seed`; empty when it cannot be written.
template <typename Make>
QString cached_file(const char* with_comma, const char* plain, bool comma, unsigned seed, Make make)
{
    const QString path = folder() + "/" + QLatin1String(comma ? with_comma : plain);
    if (QFile::exists(path))
        return path;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(0, 1);
    const QByteArray text = make([&] { return uniform(rng); });
    return write(path, text) ? path : QString();
}

// 2000 faults of 20 sticks of 8 points: 320 000 lines; `comma` writes
// decimal commas and blanks, as a Russian locale does, otherwise tabs and
// points.
QString fault_file(bool comma)
{
    return cached_file("sticks_comma.txt", "sticks.txt", comma, 7, [comma](const auto& u) {
        QByteArray text;
        const char sep = comma ? ' ' : '\t';
        for (int f = 0; f < 2000; ++f)
            for (int s = 1; s <= 20; ++s)
                for (int p = 0; p < 8; ++p) {
                    QByteArray line = "INLINE-" + QByteArray(1, sep) + QByteArray::number(1000 + s) + sep +
                                      QByteArray::number(2000 + p) + sep +
                                      QByteArray::number(520000 + 10000 * u(), 'f', 2) + sep +
                                      QByteArray::number(6710000 + 10000 * u(), 'f', 2) + sep +
                                      QByteArray::number(100 * p + u(), 'f', 2) + sep + "Fault " +
                                      QByteArray::number(f) + sep + QByteArray::number(s) + "\n";
                    if (comma)
                        line.replace('.', ',');
                    text += line;
                }
        return text;
    });
}

// 1000 polylines of 300 points: 301 000 lines.
QString bln_file(bool comma)
{
    return cached_file("lines_comma.bln", "lines.bln", comma, 11, [comma](const auto& u) {
        QByteArray text;
        for (int l = 0; l < 1000; ++l) {
            text += "300,1\n";
            for (int p = 0; p < 300; ++p) {
                QByteArray line = QByteArray::number(520000 + 10000 * u(), 'f', 3) + (comma ? " " : ", ") +
                                  QByteArray::number(6710000 + 10000 * u(), 'f', 3) + "\n";
                if (comma)
                    line.replace('.', ',');
                text += line;
            }
        }
        return text;
    });
}

void BM_fault_sticks_read(benchmark::State& state, bool comma)
{
    const QString path = fault_file(comma);
    FaultSticks f;
    for (auto _ : state) {
        if (!read_charisma_fault_sticks(path, f)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(f.sticks.data());
    }
}

void BM_bln_read(benchmark::State& state, bool comma)
{
    const QString path = bln_file(comma);
    std::vector<bln_polyline> lines;
    for (auto _ : state) {
        if (!read_bln_polylines(path, lines, 2)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(lines.data());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("fault_sticks_read_tabs_points", BM_fault_sticks_read, false)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("fault_sticks_read_blanks_commas", BM_fault_sticks_read, true)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("bln_read_comma_blank", BM_bln_read, false)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("bln_read_decimal_commas", BM_bln_read, true)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
