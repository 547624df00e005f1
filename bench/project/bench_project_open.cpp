// Opening a project and its first forward run, with the operator sidecar
// beside it and without, at three sizes: 150 x 150 x 40 cells with expansion
// factor 1 (a 512 x 512 padded grid, the eff sidecar 168 MB), 512 x 512 x 100
// with expansion factor 0 (512 x 512, 420 MB) and 256 x 256 x 100 with
// expansion factor 1 (1024 x 1024, 1.7 GB); the smallest and the largest
// also as the first open of a process, before it has measured any rate.
// BENCH_THREADS sets the thread count (at most 4 by default). The files
// lie in a folder on tmpfs when there is one (the page cache's speed; from a
// slow disk the run gives the file up once the rest of it is projected to
// take more than three times the build).
//
// With the sidecar the run weighs reading (and checking) it against building
// the operator from the sizes and the rates (engine/operator_rates.h) and
// takes the cheaper way; `taken` tells how often it took the file. The opens
// run side by side in one benchmark, and with_over_without is the figure to
// read; taken_over_without and built_over_without split the runs with the
// sidecar by what they did. The same with the file always read and checked
// shows what taking it costs here.
//
// The rows raw_read_sidecar, read_sidecar, read_keyless_sidecar,
// check_operator, forward_held, forward_building and build_operator time
// what the run weighs, each on its own: the sidecar's bytes read and hashed
// with nothing else done, the program's reader of the keyed and the keyless
// file, the check of a keyless one, the forward on the operator held, the
// forward that builds it and the build alone.
//
// The layered rows open a layered project of 3, 5 or 6 layers (200 x 200 x
// 50 cells, expansion factor 0) and run its first layered inversion, with
// the sidecars the program saved (keyed: taken unchecked), with the same
// sidecars stripped of their trailers (keyless, as an earlier version wrote
// them: checked, or built when the check costs too much), and without
// sidecars, side by side in one benchmark; with_over_without is the keyed
// figure, keyless_over_without the keyless one.
//
// Runs the main window on the offscreen platform.
#include "../scripted_interaction.h"
#include "../window_support.h"
#include "app/mainwindow.h"
#include "engine/effects_checks.h"
#include "engine/forward.h"
#include "engine/operator_rates.h"
#include "formats/effects_trailer.h"
#include "formats/project_file.h"
#include "inversion_records.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int LEVELS = 100;

// The models of 150 x 150 cells have 40 levels, the others LEVELS.
int levels_of(int n)
{
    return n == 150 ? 40 : LEVELS;
}

// Four workers at most, so that runs on a shared machine compare, or as
// many as BENCH_THREADS says.
int threads()
{
    if (const int asked = qEnvironmentVariableIntValue("BENCH_THREADS"); asked > 0)
        return asked;
    return int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
}

// The model: 50 m cells from (500000, 6000000), levels 20 m apart.
void give_model(MainWindow& w, int n, double expansion)
{
    std::vector<double> x, y, z;
    for (int i = 0; i < n; ++i) {
        x.push_back(500000.0 + 50.0 * i);
        y.push_back(6000000.0 + 50.0 * i);
    }
    for (int k = 0; k < levels_of(n); ++k)
        z.push_back(20.0 * k);
    w.language = Language::English;
    w.x_calc = w.x_norm = x;
    w.y_calc = w.y_norm = y;
    w.z_calc = w.z_norm = z;
    w.calc_height = -10;
    w.expansion_factor = expansion;
    if (w.preferences.size() > 5)
        w.preferences[5] = expansion;
    w.store_eff = true;
    w.save_log = false;
    w.thread_count = threads();
    w.den_grid = benchsupport::seeded_density(n, levels_of(n), 5, 2.0f, 2.6f);
}

// A project with its eff sidecar, and the same project file alone.
struct Fixture
{
    QTemporaryDir dir;
    QString path, bare_path, keyless_path;  // keyless: the sidecar without its trailer
    qint64 sidecar_bytes = 0;
    EffectsOperator effects;  // the model's operator, for the check and build timings
    ForwardGeometry g;
    bool ok = false;
    Fixture(int n, double expansion)
        : dir((QDir("/dev/shm").exists() ? QString("/dev/shm") : QDir::tempPath()) + "/tolmera_bench_XXXXXX")
    {
        MainWindow w;
        give_model(w, n, expansion);
        w.on_forward_grid_triggered();  // builds the operator
        path = dir.path() + "/bench.3Dproj";
        bare_path = dir.path() + "/bare.3Dproj";
        keyless_path = dir.path() + "/keyless.3Dproj";
        // Both project files are copies of the one saved, so that they are
        // read alike: the file the save wrote itself read 6 ms slower (of
        // 45 ms at 512 x 512 x 100) than a copy of it, with or without the
        // sidecar beside it.
        QString saved = dir.path() + "/saved.3Dproj";
        ok = w.effectsMatchModel() && w.save_project(saved) == 1 && QFile::copy(saved, path)
             && QFile::copy(saved, bare_path) && QFile::rename(dir.path() + "/saved.eff", dir.path() + "/bench.eff")
             && QFile::copy(saved, keyless_path) && QFile::copy(dir.path() + "/bench.eff", dir.path() + "/keyless.eff")
             && QFile::remove(saved) && w.modelGeometry(g);
        QFile stripped(dir.path() + "/keyless.eff");
        ok = ok && stripped.resize(stripped.size() - effects_trailer_size);
        sidecar_bytes = QFileInfo(dir.path() + "/bench.eff").size();
        effects = std::move(w.effects);
    }
};

const Fixture& fixture(int n, double expansion)
{
    static std::map<std::pair<int, double>, std::unique_ptr<Fixture>> made;
    auto& f = made[{n, expansion}];
    if (!f)
        f = std::make_unique<Fixture>(n, expansion);
    return *f;
}

// Open + first forward of one window; true when it ran on the model's own
// operator. `taken` tells whether the run took the sidecar.
bool open_and_forward(ScriptedOpen& scripted, const QString& path, bool& taken, bool always_read)
{
    scripted.path = path;
    MainWindow w;
    if (always_read)
        w.sidecar_choice = MainWindow::SidecarChoice::Check;
    w.thread_count = threads();
    w.store_eff = true;
    w.save_log = false;
    w.on_open_project_triggered();
    w.on_forward_grid_triggered();
    taken = !w.effects_source.isEmpty();
    return w.effectsMatchModel() && w.pending_eff.isEmpty();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Open + first forward with the sidecar beside the project (keyed, as this
// program writes it, and keyless, without its trailer) and without, side by
// side: every iteration runs the three, in turns of order, so that whatever
// drifts in the process or on the machine falls on all alike. The time is
// the three's; with_ms, keyless_ms and without_ms are the medians of each (a
// run slowed by another process weighs nothing), with_over_without and
// keyless_over_without their ratios. A run weighs the file with the rates
// this process measured before (engine/operator_rates.h); with
// `first_in_process` they are forgotten before every open with a sidecar,
// as in the first open of a session.
void open_and_forward_pairs(benchmark::State& state, int n, double expansion, bool always_read,
                            bool first_in_process = false)
{
    const Fixture& f = fixture(n, expansion);
    if (!f.ok) {
        state.SkipWithError("fixture not written");
        return;
    }
    ScriptedOpen scripted;
    Interaction* previous = setInteraction(&scripted);
    int runs = 0;
    std::vector<double> seconds[3], taken_s, built_s;
    int taken_count[2] = {0, 0};
    const QString* paths[3] = {&f.path, &f.keyless_path, &f.bare_path};
    bool served = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (turn + runs) % 3;
            if (first_in_process && which < 2)
                forget_operator_rates();
            const auto start = std::chrono::steady_clock::now();
            bool taken = false;
            served = open_and_forward(scripted, *paths[which], taken, always_read) && served;
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            seconds[which].push_back(s);
            if (which == 0)
                (taken ? taken_s : built_s).push_back(s);
            if (which < 2 && taken)
                ++taken_count[which];
        }
        ++runs;
    }
    setInteraction(previous);
    const double with_median = median(seconds[0]), keyless_median = median(seconds[1]),
                 without_median = median(seconds[2]);
    state.counters["with_ms"] = 1e3 * with_median;
    state.counters["keyless_ms"] = 1e3 * keyless_median;
    state.counters["without_ms"] = 1e3 * without_median;
    state.counters["with_over_without"] = without_median > 0 ? with_median / without_median : 0.0;
    state.counters["keyless_over_without"] = without_median > 0 ? keyless_median / without_median : 0.0;
    state.counters["taken"] = runs ? double(taken_count[0]) / runs : 0.0;
    state.counters["keyless_taken"] = runs ? double(taken_count[1]) / runs : 0.0;
    // The runs with the keyed sidecar split by what they did: took the file,
    // or built the operator (0 when none did).
    state.counters["taken_over_without"] =
        without_median > 0 && !taken_s.empty() ? median(taken_s) / without_median : 0.0;
    state.counters["built_over_without"] =
        without_median > 0 && !built_s.empty() ? median(built_s) / without_median : 0.0;
    state.counters["sidecar_MB"] = double(f.sidecar_bytes) / 1e6;
    if (!served || scripted.notes != 0)
        state.SkipWithError("no operator for the model after the run");
}

void BM_open_and_forward(benchmark::State& state, int n, double expansion)
{
    open_and_forward_pairs(state, n, expansion, false);
}

// The same, every open with a sidecar the first of its process.
void BM_open_and_forward_first(benchmark::State& state, int n, double expansion)
{
    open_and_forward_pairs(state, n, expansion, false, true);
}

// The same with the sidecar always read and checked whole (what the run
// weighs against the build): with_over_without tells what taking the file
// would cost or save on this machine.
void BM_open_and_forward_always_read(benchmark::State& state, int n, double expansion)
{
    open_and_forward_pairs(state, n, expansion, true);
}

// The whole check of the operator held, and the build it stands for.
void BM_check(benchmark::State& state, int n, double expansion)
{
    const Fixture& f = fixture(n, expansion);
    bool own = f.ok;
    for (auto _ : state)
        own = own && check_effects(f.effects, f.g, threads()) == EffectsCheck::Own;
    if (!own)
        state.SkipWithError("not the model's own");
}

// Each operator built kept to the end, as in BM_read_sidecar.
void BM_build(benchmark::State& state, int n, double expansion)
{
    const Fixture& f = fixture(n, expansion);
    std::vector<EffectsOperator> kept;
    for (auto _ : state) {
        kept.emplace_back();
        build_effects(f.g, kept.back(), threads());
    }
}

// The forward on the model's operator held, as a run that took the sidecar
// does after reading it.
void BM_forward_held(benchmark::State& state, int n, double expansion)
{
    const Fixture& f = fixture(n, expansion);
    EffectsOperator held = f.effects;
    const vector3D den = benchsupport::seeded_density(n, levels_of(n), 5, 2.0f, 2.6f);
    field2D result;
    bool reused = f.ok;
    for (auto _ : state) {
        bool r = false;
        forward_stored(den, f.g, held, result, threads(), ForwardProgress(), &r);
        reused = reused && r;
    }
    if (!reused)
        state.SkipWithError("operator not reused");
}

// The forward that builds the model's operator on the way, as a run that
// leaves the sidecar unread does; every operator built kept to the end.
void BM_forward_building(benchmark::State& state, int n, double expansion)
{
    const Fixture& f = fixture(n, expansion);
    const vector3D den = benchsupport::seeded_density(n, levels_of(n), 5, 2.0f, 2.6f);
    std::vector<EffectsOperator> kept;
    field2D result;
    bool built = f.ok;
    for (auto _ : state) {
        kept.emplace_back();
        bool reused = true;
        forward_stored(den, f.g, kept.back(), result, threads(), ForwardProgress(), &reused);
        built = built && !reused;
    }
    if (!built)
        state.SkipWithError("operator not built");
}

// What reading the sidecar costs at the least here: its bytes read with
// pread in blocks of 256 kB into one buffer and hashed with XXH3 (every byte
// of a keyed file is hashed for its checksum), nothing converted or kept.
void BM_raw_read(benchmark::State& state, int n, double expansion)
{
    const Fixture& f = fixture(n, expansion);
    const QByteArray name = QFile::encodeName(f.dir.path() + "/bench.eff");
    const int fd = ::open(name.constData(), O_RDONLY);
    if (!f.ok || fd < 0) {
        state.SkipWithError("no sidecar");
        return;
    }
    constexpr std::size_t block = 256 * 1024;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    std::uint64_t sum = 0;
    bool whole = true;
    for (auto _ : state)
        for (qint64 at = 0; at < f.sidecar_bytes; at += qint64(block)) {
            const std::size_t size = std::size_t(std::min<qint64>(qint64(block), f.sidecar_bytes - at));
            whole = whole && ::pread(fd, buffer.get(), size, off_t(at)) == ssize_t(size);
            sum ^= XXH3_64bits(buffer.get(), size);
        }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    state.counters["MB_per_s"] = benchmark::Counter(double(f.sidecar_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    if (!whole)
        state.SkipWithError("short read");
}

// The program's reader of the sidecar alone: read, folded and hashed, the
// checksum held against the trailer's. Every operator read is kept to the
// end, so that each read fills memory not touched before, as a run's does
// (reused memory saves about half the time at 512 x 512 x 100 here).
void read_sidecar(benchmark::State& state, int n, double expansion, bool keyed)
{
    const Fixture& f = fixture(n, expansion);
    bool holds = f.ok;
    std::vector<EffectsOperator> keep;
    for (auto _ : state) {
        keep.emplace_back();
        EffectsOperator& e = keep.back();
        EffectsKeying keying;
        holds = holds && read_effects_sidecar(f.dir.path() + (keyed ? "/bench.eff" : "/keyless.eff"), f.g.Mx,
                                              f.g.My, f.g.nz, e, CodecProgress(), effects_fold_tolerance, threads(),
                                              keyed ? &keying : nullptr)
                && (!keyed || keying.checksum_holds);
    }
    if (!holds)
        state.SkipWithError("sidecar not read whole");
}

void BM_read_sidecar(benchmark::State& state, int n, double expansion)
{
    read_sidecar(state, n, expansion, true);
}

// The same of the keyless sidecar: nothing hashed.
void BM_read_keyless_sidecar(benchmark::State& state, int n, double expansion)
{
    read_sidecar(state, n, expansion, false);
}

// ---------------------------------------------------------------------------
// Layered projects

constexpr int LAYERED_N = 200, LAYERED_LEVELS = 50;

// Layers between undulating horizons (the first flat at 0) over a seeded
// density grid; the observed field is the model's own field, tilted.
void give_layered_model(MainWindow& w, int layers)
{
    const benchsupport::Nodes nodes = benchsupport::model_nodes(LAYERED_N, LAYERED_LEVELS);
    const int n = LAYERED_N;
    benchsupport::set_window_model(w, nodes, threads());
    w.den_grid = benchsupport::seeded_density(n, LAYERED_LEVELS, 7, 2.0f, 2.6f);
    // Mean depths of the horizons below the first, and how far they undulate.
    const std::vector<std::pair<double, double>> below =
        layers == 3 ? std::vector<std::pair<double, double>>{{700, 200}, {1600, 150}}
                    : std::vector<std::pair<double, double>>{{400, 100}, {900, 150}, {1400, 100}, {1900, 150},
                                                             {2200, 60}};
    std::vector<field2D> depths;
    for (int h = 0; h + 1 < layers; ++h) {
        field2D d(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                d[std::size_t(j)][std::size_t(i)] =
                    below[std::size_t(h)].first
                    + below[std::size_t(h)].second * std::sin(0.05 * i + h) * std::cos(0.04 * j);
        depths.push_back(d);
    }
    benchsupport::set_layers_and_observed(w, nodes, depths, std::vector<double>(std::size_t(layers), 2.3), 0.5,
                                          0.002);
}

std::vector<double> layered_record()
{
    return plain_inversion_record(inversion_record::kind_layered, 1);
}

// A layered project saved with its sidecars (keyed), a copy whose sidecars
// lack the trailers (keyless), and a copy without sidecars.
struct LayeredFixture
{
    QTemporaryDir dir;
    QString keyed, keyless, bare;
    bool ok = false;
    explicit LayeredFixture(int layers)
        : dir((QDir("/dev/shm").exists() ? QString("/dev/shm") : QDir::tempPath()) + "/tolmera_bench_XXXXXX")
    {
        MainWindow w;
        give_layered_model(w, layers);
        w.start_polygonal_inversion(layered_record());
        const QString d = dir.path();
        keyed = d + "/keyed.3Dproj";
        keyless = d + "/keyless.3Dproj";
        bare = d + "/bare.3Dproj";
        QString saved = d + "/saved.3Dproj";
        ok = w.effectsMatchModel() && w.layerEffectsMatchModel() && w.save_project(saved) == 1;
        // Every project file a copy of the one saved, read alike.
        for (const QString& to : {keyed, keyless, bare})
            ok = ok && QFile::copy(saved, to);
        for (const char* ext : {".eff", ".effh"}) {
            ok = ok && QFile::copy(d + "/saved" + ext, d + "/keyed" + ext)
                 && QFile::copy(d + "/saved" + ext, d + "/keyless" + ext);
            QFile stripped(d + "/keyless" + ext);
            ok = ok && stripped.resize(stripped.size() - effects_trailer_size);
        }
    }
};

const LayeredFixture& layered_fixture(int layers)
{
    static std::map<int, std::unique_ptr<LayeredFixture>> made;
    auto& f = made[layers];
    if (!f)
        f = std::make_unique<LayeredFixture>(layers);
    return *f;
}

// Open + first layered inversion of one window; true when it ended with the
// model's slab effects.
bool open_and_layered(ScriptedOpen& scripted, const QString& path)
{
    scripted.path = path;
    MainWindow w;
    w.thread_count = threads();
    w.store_eff = true;
    w.save_log = false;
    w.on_open_project_triggered();
    w.start_polygonal_inversion(layered_record());
    return w.layerEffectsMatchModel() && w.pending_effh.isEmpty();
}

// The three opens in turns of order, as open_and_forward_pairs does.
void BM_open_and_layered(benchmark::State& state, int layers, double)
{
    const LayeredFixture& f = layered_fixture(layers);
    if (!f.ok) {
        state.SkipWithError("fixture not written");
        return;
    }
    ScriptedOpen scripted;
    Interaction* previous = setInteraction(&scripted);
    std::vector<double> seconds[3];
    const QString* paths[3] = {&f.keyed, &f.keyless, &f.bare};
    int runs = 0;
    bool served = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (turn + runs) % 3;
            const auto start = std::chrono::steady_clock::now();
            served = open_and_layered(scripted, *paths[which]) && served;
            seconds[which].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        ++runs;
    }
    setInteraction(previous);
    const double keyed = median(seconds[0]), keyless = median(seconds[1]), without = median(seconds[2]);
    state.counters["with_ms"] = 1e3 * keyed;
    state.counters["keyless_ms"] = 1e3 * keyless;
    state.counters["without_ms"] = 1e3 * without;
    state.counters["with_over_without"] = without > 0 ? keyed / without : 0.0;
    state.counters["keyless_over_without"] = without > 0 ? keyless / without : 0.0;
    if (!served || scripted.notes != 0)
        state.SkipWithError("no slab effects for the model after the run");
}

void add(const char* name, void (*fn)(benchmark::State&, int, double), int n, double p)
{
    benchmark::RegisterBenchmark(name, fn, n, p)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(8)
        ->Repetitions(3)
        ->ReportAggregatesOnly(false);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    add("open_forward_with_and_without_sidecar_150x150x40_p1", BM_open_and_forward, 150, 1);
    add("open_forward_first_in_process_150x150x40_p1", BM_open_and_forward_first, 150, 1);
    add("open_forward_first_in_process_256x256x100_p1", BM_open_and_forward_first, 256, 1);
    add("open_forward_with_and_without_sidecar_512x512x100_p0", BM_open_and_forward, 512, 0);
    add("open_forward_with_and_without_sidecar_256x256x100_p1", BM_open_and_forward, 256, 1);
    if (qEnvironmentVariableIntValue("BENCH_LARGE") == 1)
        add("open_forward_with_and_without_sidecar_512x512x100_p1", BM_open_and_forward, 512, 1);
    add("open_forward_sidecar_always_read_150x150x40_p1", BM_open_and_forward_always_read, 150, 1);
    add("open_forward_sidecar_always_read_512x512x100_p0", BM_open_and_forward_always_read, 512, 0);
    add("open_forward_sidecar_always_read_256x256x100_p1", BM_open_and_forward_always_read, 256, 1);
    for (int layers : {3, 5, 6})
        benchmark::RegisterBenchmark(
            (std::string("open_layered_with_and_without_sidecars_") + std::to_string(layers) + "_layers").c_str(),
            BM_open_and_layered, layers, 0.0)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(6)
            ->Repetitions(1);
    // BENCH_LARGE=1 adds 512 x 512 x 100 at expansion factor 1 here and to
    // the opens with and without the sidecar above (a 2048 x 2048 grid: the
    // sidecar 6.7 GB, in memory while it is timed).
    std::vector<std::tuple<const char*, int, double>> sizes = {{"150x150x40_p1", 150, 1.0},
                                                               {"512x512x100_p0", 512, 0.0},
                                                               {"256x256x100_p1", 256, 1.0}};
    if (qEnvironmentVariableIntValue("BENCH_LARGE") == 1)
        sizes.emplace_back("512x512x100_p1", 512, 1.0);
    for (const auto& [name, n, p] : sizes) {
        benchmark::RegisterBenchmark((std::string("check_operator_") + name).c_str(), BM_check, n, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("build_operator_") + name).c_str(), BM_build, n, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("forward_building_") + name).c_str(), BM_forward_building, n, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("forward_held_") + name).c_str(), BM_forward_held, n, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("raw_read_sidecar_") + name).c_str(), BM_raw_read, n, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("read_sidecar_") + name).c_str(), BM_read_sidecar, n, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("read_keyless_sidecar_") + name).c_str(), BM_read_keyless_sidecar,
                                     n, p)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
