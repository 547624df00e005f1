// Cube file throughput: reading and writing a 256 x 256 x 100 cube as an own
// cube file and as SEG-Y, in MB/s of file over wall time, beside a plain copy
// of the same number of bytes through QFile (the ceiling for the device).
//
// Each case runs in a folder on tmpfs (/dev/shm: page cache only) and in the
// system temporary folder (a real file system: the writers commit through a
// temporary file that is flushed to disk before it replaces the target).
// TOLMERA_BENCH_DIRS (colon-separated) overrides the folders.
//
// The SEG-Y read stands beside segyio's own C reader (Debian's
// libsegyio-dev, as segyio.tools.cube reads: every trace, then converted to
// native floats) and beside segyio.tools.cube itself (python3-segyio) on
// 256 x 256 x 100 and 512 x 512 x 200 cubes written by the program, lines
// along x and the same traces in crossline order (lines along y), our read
// on 1 and 4 threads; and our read of that survey turned by 33 degrees. With
// TOLMERA_BENCH_BIG_SEGY=1 a sparse 400 x 400 x 9000 cube (5.8 GB) is read
// beside a plain read of the file in 1 MB pieces (what cat does); it needs
// the file in the page cache (a first run puts it there) and 12 GB of memory;
// beside them stands the floor of any such read, the cube's bytes mapped
// afresh and faulted in.
//
// The XYZ reader reads the model written as an XYZ file, its lines ended by
// line feeds or by carriage returns alone.
//
// The project's eff sidecar of a stored operator of 50 levels on a 512 x 512
// padded grid is written and read the same way; besides MB/s these report
// the peak resident memory the call adds (peak_MB: for the read it includes
// the operator read) beside the operator's own size (operator_MB).
#include "../bench_support.h"
#include "engine/parallel.h"
#include "formats/cube_file.h"
#include "formats/effects_file.h"
#include "formats/project_file.h"
#include "formats/segy.h"
#include "formats/xyz_cube.h"

#include <benchmark/benchmark.h>
#include <segyio/segy.h>

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int NX = 256, NY = 256, NZ = 100;

struct Model {
    vector3D cube;
    std::vector<double> x, y, z;
    Model()
    {
        std::mt19937 gen(12345);
        std::uniform_real_distribution<float> u(1.8f, 3.2f);
        cube.assign(NZ, vector2D(NY, std::vector<data_type>(NX)));
        for (auto& level : cube)
            for (auto& row : level)
                for (auto& v : row)
                    v = u(gen);
        x = even_nodes(500000, 500000 + 50.0 * (NX - 1), NX);
        y = even_nodes(6000000, 6000000 + 50.0 * (NY - 1), NY);
        z = even_nodes(0, 10.0 * (NZ - 1), NZ);
    }
};

const Model& model()
{
    static const Model m;
    return m;
}

enum class Format { Cube, Segy };

CodecStatus write_model(Format f, const QString& path)
{
    const Model& m = model();
    return f == Format::Cube ? write_cube_file(path, m.cube, m.x, m.y, m.z)
                             : write_segy_cube(path, m.cube, m.x, m.y, m.z);
}

void BM_write(benchmark::State& state, Format f, QString dir)
{
    const QString path = dir + (f == Format::Cube ? "/bench.3Dgrd" : "/bench.sgy");
    model();
    for (auto _ : state) {
        if (!write_model(f, path)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    const qint64 size = QFileInfo(path).size();
    state.counters["MB/s"] = benchmark::Counter(double(size) / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
    QFile::remove(path);
}

void BM_read(benchmark::State& state, Format f, QString dir)
{
    const QString path = dir + (f == Format::Cube ? "/bench_read.3Dgrd" : "/bench_read.sgy");
    if (!write_model(f, path)) {
        state.SkipWithError("fixture not written");
        return;
    }
    vector3D cube;
    std::vector<double> x, y, z;
    for (auto _ : state) {
        const CodecStatus s = f == Format::Cube ? read_cube_file(path, cube, x, y, z) : read_segy_cube(path, cube, x, y, z);
        if (!s) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(cube.data());
    }
    if (cube != model().cube)
        state.SkipWithError("read back differs");
    const qint64 size = QFileInfo(path).size();
    state.counters["MB/s"] = benchmark::Counter(double(size) / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
    QFile::remove(path);
}

// The model's SEG-Y file with its lines and the traces in each line turned
// round: x falls along the lines and y from line to line, so the read
// reverses both rows and columns. It must give the model back.
void BM_segy_read_falling(benchmark::State& state, QString dir)
{
    const QString path = dir + "/bench_falling.sgy";
    const Model& m = model();
    vector3D turned = m.cube;
    for (auto& level : turned) {
        std::reverse(level.begin(), level.end());
        for (auto& row : level)
            std::reverse(row.begin(), row.end());
    }
    bool written = bool(write_segy_cube(path, turned, m.x, m.y, m.z));
    QFile file(path);
    if (written && file.open(QIODevice::ReadWrite)) {
        // Patched in a plain buffer (GCC cannot tell a QByteArray's data from
        // the shared empty array's, and warns), once it holds every trace.
        const QByteArray read = file.readAll();
        std::vector<char> bytes(read.begin(), read.end());
        const qint64 trace_bytes = 240 + 4 * NZ;
        written = qint64(bytes.size()) == 3600 + qint64(NY) * NX * trace_bytes;
        for (int i = 0; written && i < NY; ++i)
            for (int j = 0; j < NX; ++j) {
                char* header = bytes.data() + 3600 + (qint64(i) * NX + j) * trace_bytes;
                const qint16 scalar = qFromLittleEndian<qint16>(header + 70);
                const double scale = scalar < 0 ? -double(scalar) : 1.0;
                qToLittleEndian<qint32>(qint32(m.x[NX - 1 - j] * scale), header + 80);
                qToLittleEndian<qint32>(qint32(m.y[NY - 1 - i] * scale), header + 84);
            }
        written = written && file.seek(0) && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
        file.close();
    }
    if (!written) {
        state.SkipWithError("fixture not written");
        return;
    }
    vector3D cube;
    std::vector<double> x, y, z;
    for (auto _ : state) {
        if (!read_segy_cube(path, cube, x, y, z)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(cube.data());
    }
    if (cube != m.cube || x != m.x || y != m.y)
        state.SkipWithError("read back differs");
    const qint64 size = QFileInfo(path).size();
    state.counters["MB/s"] = benchmark::Counter(double(size) / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
    QFile::remove(path);
}

// A SEG-Y cube of nx x ny traces of ns samples written by the program; with
// `crossline`, the same traces reordered column by column (lines along y).
// The samples of a trace tell its node. Empty when it could not be written.
QString big_segy(const QString& dir, int nx, int ny, int ns, bool crossline)
{
    const QString path = dir + QString("/segy_%1x%2x%3%4.sgy").arg(nx).arg(ny).arg(ns).arg(crossline ? "_y" : "");
    if (QFileInfo(path).exists())
        return path;
    vector3D cube(static_cast<size_t>(ns), vector2D(static_cast<size_t>(ny), std::vector<data_type>(static_cast<size_t>(nx))));
    for (int k = 0; k < ns; ++k)
        for (int i = 0; i < ny; ++i)
            for (int j = 0; j < nx; ++j)
                cube[size_t(k)][size_t(i)][size_t(j)] = data_type(i * 1000 + j + 0.25 * (k % 4));
    const QString plain = dir + "/segy_plain.sgy";
    if (!write_segy_cube(crossline ? plain : path, cube, even_nodes(500000, 500000 + 25.0 * (nx - 1), nx),
                         even_nodes(6000000, 6000000 + 25.0 * (ny - 1), ny), even_nodes(0, 10.0 * (ns - 1), ns)))
        return QString();
    if (!crossline)
        return path;
    QFile in(plain), out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return QString();
    const QByteArray all = in.readAll();
    const qint64 trace = 240 + 4 * qint64(ns);
    QByteArray reordered = all.left(3600);
    reordered.reserve(all.size());
    for (int j = 0; j < nx; ++j)
        for (int i = 0; i < ny; ++i)
            reordered.append(all.constData() + 3600 + (qint64(i) * nx + j) * trace, int(trace));
    const bool ok = out.write(reordered) == reordered.size();
    QFile::remove(plain);
    return ok ? path : QString();
}

// The file of big_segy (lines along x) with its survey turned by `degrees`
// about its first trace: every trace's x and y (at 73, 81 and 181) turned,
// stored in centimetres.
QString turned_segy(const QString& dir, int nx, int ny, int ns, double degrees)
{
    const QString path = dir + QString("/segy_%1x%2x%3_turned%4.sgy").arg(nx).arg(ny).arg(ns).arg(degrees);
    if (QFileInfo(path).exists())
        return path;
    const QString plain = big_segy(dir, nx, ny, ns, false);
    if (plain.isEmpty() || !QFile::copy(plain, path))
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return QString();
    const double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    const qint64 trace = 240 + 4 * qint64(ns);
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) {
            // A plain buffer: GCC cannot tell a QByteArray's data from the
            // shared empty array's, and warns.
            std::array<char, 240> h{};
            const qint64 at = 3600 + (qint64(i) * nx + j) * trace;
            if (!f.seek(at) || f.read(h.data(), 240) != 240)
                return QString();
            const double x = 500000 + 25.0 * j * c - 25.0 * i * s, y = 6000000 + 25.0 * j * s + 25.0 * i * c;
            qToLittleEndian<qint16>(-100, h.data() + 70);
            for (int position : {73, 81, 181}) {
                qToLittleEndian<qint32>(qint32(std::llround(x * 100)), h.data() + position - 1);
                qToLittleEndian<qint32>(qint32(std::llround(y * 100)), h.data() + position + 3);
            }
            if (!f.seek(at) || f.write(h.data(), 240) != 240)
                return QString();
        }
    return path;
}

// Our read; `degrees` other than 0 reads big_segy's file turned by that
// angle (turned_segy), agreeing to the turn.
void BM_segy_read_ours(benchmark::State& state, QString dir, bool crossline, double degrees)
{
    const int nx = int(state.range(0)), ny = int(state.range(1)), ns = int(state.range(2));
    const QString path = degrees != 0 ? turned_segy(dir, nx, ny, ns, degrees) : big_segy(dir, nx, ny, ns, crossline);
    if (path.isEmpty()) {
        state.SkipWithError("fixture not written");
        return;
    }
    const int threads = int(state.range(3));
    vector3D cube;
    std::vector<double> x, y, z;
    const SegyTurnCheck agree = [](const segy_placement&) { return true; };
    for (auto _ : state) {
        if (!read_segy_cube(path, cube, x, y, z, CodecProgress(), nullptr, CodecMemoryCheck(), threads, agree)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(cube.data());
    }
    if (!cube.empty() && cube[1][ny - 1][nx - 1] != data_type((ny - 1) * 1000 + nx - 1 + 0.25))
        state.SkipWithError("read back differs");
    state.counters["MB/s"] = benchmark::Counter(double(QFileInfo(path).size()) / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// segyio's C reader as segyio.tools.cube uses it: every trace read, then
// converted to native floats, into a new array of traces each time (as our
// read makes a new cube each time).
void BM_segy_read_segyio(benchmark::State& state, QString dir, bool crossline)
{
    const int nx = int(state.range(0)), ny = int(state.range(1)), ns = int(state.range(2));
    const QString path = big_segy(dir, nx, ny, ns, crossline);
    if (path.isEmpty()) {
        state.SkipWithError("fixture not written");
        return;
    }
    const QByteArray local = QFile::encodeName(path);
    for (auto _ : state) {
        segy_file* fp = segy_open(local.constData(), "rb");
        if (!fp) {
            state.SkipWithError("segyio cannot open the file");
            break;
        }
        segy_set_format(fp, SEGY_IEEE_FLOAT_4_BYTE | SEGY_LSB);
        std::vector<char> bin(static_cast<size_t>(segy_binheader_size()));
        segy_binheader(fp, bin.data());
        const int count = segy_samples(bin.data());
        const long trace0 = segy_trace0(bin.data());
        const int bsize = segy_trsize(SEGY_IEEE_FLOAT_4_BYTE, count);
        int traces = 0;
        segy_traces(fp, &traces, trace0, bsize);
        // A new array for every read, left unset as numpy.empty leaves it.
        const size_t size = size_t(traces) * size_t(count);
        std::unique_ptr<float[]> samples(new float[size]);
        for (int t = 0; t < traces; ++t)
            segy_readtrace(fp, t, samples.get() + size_t(t) * size_t(count), trace0, bsize);
        segy_to_native(SEGY_IEEE_FLOAT_4_BYTE, (long long)size, samples.get());
        segy_close(fp);
        benchmark::DoNotOptimize(samples.get());
    }
    state.counters["MB/s"] = benchmark::Counter(double(QFileInfo(path).size()) / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// segyio.tools.cube of the same file from Python (python3-segyio): the time
// the script itself measures for opening the file (inline 189, crossline
// 193, little-endian) and reading the cube, without the interpreter's start.
void BM_segy_read_python_cube(benchmark::State& state, QString dir, bool crossline)
{
    const int nx = int(state.range(0)), ny = int(state.range(1)), ns = int(state.range(2));
    const QString path = big_segy(dir, nx, ny, ns, crossline);
    if (path.isEmpty()) {
        state.SkipWithError("fixture not written");
        return;
    }
    const QString script = QStringLiteral(
        "import sys, time, segyio\n"
        "t = time.time()\n"
        "with segyio.open(sys.argv[1], iline=189, xline=193, endian='little') as f:\n"
        "    c = segyio.tools.cube(f)\n"
        "print(time.time() - t)\n");
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
        bool ok = false;
        double seconds = 0;
        if (python.waitForFinished(-1) && python.exitCode() == 0)
            seconds = python.readAllStandardOutput().trimmed().toDouble(&ok);
        if (!ok) {
            state.SkipWithError("python3 with segyio did not run");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["MB/s"] = benchmark::Counter(double(QFileInfo(path).size()) / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// A sparse SEG-Y file of nx x ny traces of ns samples: the headers written
// (the trace's node, as the program writes them), the samples holes.
QString sparse_segy(const QString& dir, int nx, int ny, int ns)
{
    const QString path = dir + QString("/sparse_%1x%2x%3.sgy").arg(nx).arg(ny).arg(ns);
    if (QFileInfo(path).exists())
        return path;
    // The file header and one trace's header from a cube of one trace.
    const QString one = dir + "/one.sgy";
    if (!write_segy_cube(one, vector3D(size_t(ns), vector2D(1, std::vector<data_type>(1))), {0}, {0},
                         even_nodes(0, 10.0 * (ns - 1), ns)))
        return QString();
    QFile in(one);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = in.read(3600 + 240);
    QFile::remove(one);
    QFile out(path);
    const qint64 trace = 240 + 4 * qint64(ns);
    if (!out.open(QIODevice::WriteOnly) || !out.resize(3600 + trace * nx * ny))
        return QString();
    out.write(head.left(3600));
    QByteArray h = head.mid(3600, 240);
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) {
            for (int position : {73, 81, 181})
                qToLittleEndian<qint32>(500000 + 25 * j, h.data() + position - 1);
            for (int position : {77, 85, 185})
                qToLittleEndian<qint32>(6000000 + 25 * i, h.data() + position - 1);
            if (!out.seek(3600 + (qint64(i) * nx + j) * trace) || out.write(h) != 240)
                return QString();
        }
    return path;
}

bool big_segy_wanted()
{
    return qgetenv("TOLMERA_BENCH_BIG_SEGY") == "1";
}

void BM_sparse_segy(benchmark::State& state, QString dir, bool ours)
{
    const int threads = int(state.range(0));
    const QString path = sparse_segy(dir, 400, 400, 9000);
    if (path.isEmpty()) {
        state.SkipWithError("fixture not written");
        return;
    }
    const QByteArray local = QFile::encodeName(path);
    for (auto _ : state) {
        if (ours) {
            vector3D cube;
            std::vector<double> x, y, z;
            if (!read_segy_cube(path, cube, x, y, z, CodecProgress(), nullptr, CodecMemoryCheck(), threads)) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(cube.data());
        } else {
            // As cat reads: 128 KiB pieces until the end.
            const int fd = ::open(local.constData(), O_RDONLY);
            std::vector<char> piece(size_t(128) << 10);
            while (::read(fd, piece.data(), piece.size()) > 0)
                benchmark::DoNotOptimize(piece.data());
            ::close(fd);
        }
    }
    state.counters["MB/s"] = benchmark::Counter(double(QFileInfo(path).size()) / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// The floor under any read that makes a 400 x 400 x 9000 cube in new
// memory: as many bytes mapped afresh as huge pages and faulted in by
// `threads` threads, then given back.
void BM_fresh_memory(benchmark::State& state)
{
    const int threads = int(state.range(0));
    const size_t bytes = size_t(400) * 400 * 9000 * sizeof(data_type), huge = size_t(2) << 20;
    for (auto _ : state) {
        void* p = ::mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            state.SkipWithError("no memory");
            break;
        }
        char* start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + huge - 1) / huge * huge);
        ::madvise(start, bytes, MADV_HUGEPAGE);
        const size_t pieces = bytes / huge;
        run_split(pieces, threads, [&](size_t begin, size_t end) {
            ::madvise(start + begin * huge, (end - begin) * huge, 23 /* MADV_POPULATE_WRITE */);
        });
        benchmark::DoNotOptimize(start[bytes - 1]);
        ::munmap(p, bytes + huge);
    }
}

// The XYZ reader on the model written as an XYZ file (6.5 million lines),
// with line feeds or (`cr`) carriage returns alone ending its lines.
void BM_xyz_read(benchmark::State& state, QString dir, bool cr)
{
    const QString path = dir + (cr ? "/bench_cr.xyz" : "/bench.xyz");
    const Model& m = model();
    if (!QFileInfo(path).exists()) {
        if (!write_xyz_cube(path, m.cube, m.x, m.y, m.z)) {
            state.SkipWithError("fixture not written");
            return;
        }
        if (cr) {
            QFile f(path);
            if (!f.open(QIODevice::ReadWrite)) {
                state.SkipWithError("fixture not written");
                return;
            }
            QByteArray bytes = f.readAll();
            bytes.replace('\n', '\r');
            f.seek(0);
            f.write(bytes);
        }
    }
    vector3D cube;
    std::vector<double> x, y, z;
    for (auto _ : state) {
        if (!read_xyz_cube(path, cube, x, y, z)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(cube.data());
    }
    state.counters["MB/s"] = benchmark::Counter(double(QFileInfo(path).size()) / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// The same number of bytes as the own cube file, written and read in one piece.
void BM_plain_copy(benchmark::State& state, bool write, QString dir)
{
    const QString path = dir + "/bench_plain.bin";
    const QByteArray bytes(60 + 4 * NX * NY * NZ, '\x5a');
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("fixture not written");
            return;
        }
    }
    for (auto _ : state) {
        QFile f(path);
        if (write) {
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                state.SkipWithError("write failed");
        } else {
            if (!f.open(QIODevice::ReadOnly))
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(f.readAll().size());
        }
    }
    state.counters["MB/s"] = benchmark::Counter(double(bytes.size()) / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
    QFile::remove(path);
}

constexpr int EFF_ROWS = 512, EFF_COLUMNS = 512, EFF_LEVELS = 50;

// An even operator whose values fall off from the origin, as an operator's do.
const EffectsOperator& stored_operator()
{
    static const EffectsOperator e = [] {
        EffectsOperator o;
        o.shape(EFF_LEVELS, EFF_ROWS, EFF_COLUMNS);
        for (int k = 0; k < o.levels(); ++k)
            for (int q = 0; q < o.quarter_rows(); ++q)
                for (int c = 0; c < o.quarter_columns(); ++c)
                    o.quarter_row(k, q)[c] = float(EFF_LEVELS - k) / (1.0f + 0.01f * float(q * q + c * c));
        return o;
    }();
    return e;
}

double operator_mb(const EffectsOperator& e)
{
    double bytes = 0;
    for (const auto& level : e.quarter)
        bytes += double(level.size()) * sizeof(float);
    return bytes / 1048576.0;
}

void BM_eff_sidecar(benchmark::State& state, bool write, QString dir)
{
    const QString path = dir + "/bench.eff";
    const EffectsOperator& e = stored_operator();
    if (!write_effects_file(path, e, EffectsImaginary::Zero)) {
        state.SkipWithError("fixture not written");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        EffectsOperator read;
        const long long base = benchsupport::reset_peak();
        const CodecStatus s = write ? write_effects_file(path, e, EffectsImaginary::Zero)
                                    : read_effects_sidecar(path, EFF_COLUMNS, EFF_ROWS, EFF_LEVELS, read);
        peak = std::max(peak, double(benchsupport::status_kb("VmHWM") - base) / 1024.0);
        if (!s) {
            state.SkipWithError("failed");
            break;
        }
        if (!write && read.quarter != e.quarter) {
            state.SkipWithError("read back differs");
            break;
        }
    }
    const qint64 size = QFileInfo(path).size();
    state.counters["MB/s"] = benchmark::Counter(double(size) / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peak;
    state.counters["operator_MB"] = operator_mb(e);
    QFile::remove(path);
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList roots;
    const QByteArray env = qgetenv("TOLMERA_BENCH_DIRS");
    if (!env.isEmpty()) {
        roots = QString::fromLocal8Bit(env).split(':', Qt::SkipEmptyParts);
    } else {
        if (QDir("/dev/shm").exists())
            roots << "/dev/shm";
        roots << QDir::tempPath();
    }
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    for (const QString& root : roots) {
        auto dir = std::make_unique<QTemporaryDir>(root + "/tolmera_bench_XXXXXX");
        if (!dir->isValid())
            continue;
        const QString d = dir->path();
        const std::string tag = "/" + root.toStdString();
        benchmark::RegisterBenchmark(("plain_write" + tag).c_str(), BM_plain_copy, true, d)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("plain_read" + tag).c_str(), BM_plain_copy, false, d)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("cube_file_write" + tag).c_str(), BM_write, Format::Cube, d)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("cube_file_read" + tag).c_str(), BM_read, Format::Cube, d)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("segy_write" + tag).c_str(), BM_write, Format::Segy, d)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("segy_read" + tag).c_str(), BM_read, Format::Segy, d)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("segy_read_falling" + tag).c_str(), BM_segy_read_falling, d)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("eff_sidecar_write" + tag).c_str(), BM_eff_sidecar, true, d)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("eff_sidecar_read" + tag).c_str(), BM_eff_sidecar, false, d)->Unit(benchmark::kMillisecond)->UseRealTime();
        // Both sizes, each beside segyio's C reader and segyio.tools.cube,
        // and small cubes, where the read's fixed costs weigh most; then a
        // survey turned by 33 degrees (read with the turn agreed).
        for (bool crossline : {false, true}) {
            const std::string order = crossline ? "_lines_along_y" : "_lines_along_x";
            benchmark::RegisterBenchmark(("segy_read" + order + tag).c_str(), BM_segy_read_ours, d, crossline, 0.0)
                ->ArgNames({"nx", "ny", "ns", "threads"})
                ->Args({16, 16, 50, 1})
                ->Args({32, 32, 100, 1})
                ->Args({64, 64, 100, 1})
                ->Args({128, 128, 100, 1})
                ->Args({256, 256, 100, 1})
                ->Args({256, 256, 100, 4})
                ->Args({512, 512, 200, 1})
                ->Args({512, 512, 200, 4})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("segyio_C_read" + order + tag).c_str(), BM_segy_read_segyio, d, crossline)
                ->ArgNames({"nx", "ny", "ns"})
                ->Args({256, 256, 100})
                ->Args({512, 512, 200})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("segyio_python_cube" + order + tag).c_str(), BM_segy_read_python_cube, d,
                                         crossline)
                ->ArgNames({"nx", "ny", "ns"})
                ->Args({256, 256, 100})
                ->Args({512, 512, 200})
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
        benchmark::RegisterBenchmark(("segy_read_turned_33_degrees" + tag).c_str(), BM_segy_read_ours, d, false, 33.0)
            ->ArgNames({"nx", "ny", "ns", "threads"})
            ->Args({256, 256, 100, 1})
            ->Args({256, 256, 100, 4})
            ->Args({512, 512, 200, 1})
            ->Args({512, 512, 200, 4})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("xyz_read_lf" + tag).c_str(), BM_xyz_read, d, false)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("xyz_read_cr" + tag).c_str(), BM_xyz_read, d, true)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        if (big_segy_wanted()) {
            benchmark::RegisterBenchmark(("segy_read_sparse_5.8GB" + tag).c_str(), BM_sparse_segy, d, true)
                ->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
            benchmark::RegisterBenchmark(("plain_read_sparse_5.8GB" + tag).c_str(), BM_sparse_segy, d, false)
                ->ArgName("threads")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
            if (root == roots.front())
                benchmark::RegisterBenchmark("fresh_memory_5.8GB", BM_fresh_memory)
                    ->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
        }
        dirs.push_back(std::move(dir));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
