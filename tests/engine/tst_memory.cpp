// Memory estimates, the question rule, and the memory figures read from
// meminfo and control-group fixtures.
#include "engine/inversion.h"
#include "engine/memory.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Byte counts for one gibibyte and one mebibyte; fixtures divide them by 1024 to get the kB
// figures that meminfo text carries, e.g. 16 * GiB / 1024 = 16777216 kB.
const uint64_t GiB = uint64_t(1) << 30;
const uint64_t MiB = uint64_t(1) << 20;

// Writes `content` to root/relative, creating the folders.
void put(const QString& root, const QString& relative, const QByteArray& content)
{
    // The parent folders are created first, so nested relative paths such as
    // user.slice/app.scope/memory.max can be written into an empty temporary tree.
    const QString path = root + "/" + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // If the open fails, QVERIFY records the failure and returns from put only; the caller goes
    // on, so its own later checks report the missing figures.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Builds meminfo-style text in kB. MemFree and Buffers are fixed at 1000 and 10 kB, so the
// expected available figures in cgroup_fixtures match MemAvailable and not a sum of those lines.
QByteArray meminfo(uint64_t total_kb, uint64_t available_kb, uint64_t swap_kb = 0)
{
    return QByteArray("MemTotal:       ") + QByteArray::number(qulonglong(total_kb))
           + " kB\nMemFree:         1000 kB\nMemAvailable:   "
           + QByteArray::number(qulonglong(available_kb)) + " kB\nBuffers:          10 kB\nSwapTotal:   "
           + QByteArray::number(qulonglong(swap_kb)) + " kB\n";
}

} // namespace

// Each slot with a _data partner runs once per row added there. QFETCH and QTEST read that row's
// columns by name.
class TestMemory : public QObject
{
    Q_OBJECT

private slots:
    void need_data();
    void need();
    void inversion_options_data();
    void inversion_options();
    void options_from_record_data();
    void options_from_record();
    void question_rule_data();
    void question_rule();
    void question_text_data();
    void question_text();
    void this_machine();
    void cgroup_fixtures_data();
    void cgroup_fixtures();
    void meminfo_without_available();
    void files_longer_than_one_read();
};

// The expected values follow Mx * My * nz * bytes / 2^30. For example, 512 * 512 * 100 = 26214400
// cells at 5 bytes give about 0.122 GiB, and 1024 * 1024 * 1000 cells at 20 bytes give 20000 MiB,
// which is about 19.53 GiB.
void TestMemory::need_data()
{
    QTest::addColumn<int>("Mx");
    QTest::addColumn<int>("My");
    QTest::addColumn<int>("nz");
    QTest::addColumn<double>("bytes");
    QTest::addColumn<double>("expected");
    QTest::newRow("512x512x100, 5 B") << 512 << 512 << 100 << 5.0 << 26214400.0 * 5 / GiB;
    QTest::newRow("1024x1024x1000") << 1024 << 1024 << 1000 << 20.0 << 1000.0 * 20 / 1024;
    QTest::newRow("empty") << 1 << 1 << 0 << 20.0 << 0.0;
}

void TestMemory::need()
{
    QFETCH(int, Mx);
    QFETCH(int, My);
    QFETCH(int, nz);
    QFETCH(double, bytes);
    QFETCH(double, expected);
    // With nz = 0 the product is zero however large the padded sizes are, which the "empty" row
    // checks.
    QCOMPARE(run_memory_need_gb(Mx, My, nz, bytes), expected);
}

// The options' own arrays, exactly: the reference model (4 bytes a model
// cell) and the sign mask (1 byte), with the few percent of margin every
// figure carries; the other parts are compared with the runs in
// tst_run_memory_need.
void TestMemory::inversion_options_data()
{
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("nz");
    QTest::addColumn<int>("Mx");
    QTest::addColumn<int>("My");
    QTest::newRow("padded 4096, 2 levels") << 1024 << 1024 << 2 << 4096 << 4096;
    QTest::newRow("1024x1024x50") << 1024 << 1024 << 50 << 1024 << 1024;
    QTest::newRow("lopsided") << 300 << 24 << 6 << 1024 << 128;
}

void TestMemory::inversion_options()
{
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, nz);
    QFETCH(int, Mx);
    QFETCH(int, My);
    const RunSize s{nx, ny, nz, Mx, My, 4};
    const double cells = double(nx) * ny * nz;
    InversionMemoryOptions o;
    // The options object o accumulates: each later estimate keeps the flags set before it, so each
    // difference below isolates exactly one added array.
    const double plain = inversion_need_bytes(s, o);
    o.reference = true;
    const double reference = inversion_need_bytes(s, o);
    // For 1024x1024x50 there are 52428800 cells, so the reference adds 4 * 52428800 * 1.03 =
    // 216006656 bytes. The tolerance is relative to the whole estimate.
    QVERIFY(std::abs(reference - plain - 4.0 * cells * 1.03) < 1e-6 * reference);
    o.sign_mask = true;
    // The sign mask adds one byte a cell with the same 1.03 margin, measured against the estimate
    // that already holds the reference.
    QVERIFY(std::abs(inversion_need_bytes(s, o) - reference - cells * 1.03) < 1e-6 * reference);
    // The filling stage holds every level on the full grid with its
    // imaginary part: at least 8 bytes a padded cell more than the half spectra.
    o.fill_stage = true;
    // The reference and the sign mask are still on, so both are subtracted. For the padded 4096
    // row the rest must be at least 4 * 4096 * 4096 * 2 = 134217728 bytes.
    QVERIFY(inversion_need_bytes(s, o) - reference - cells * 1.03 >= 4.0 * Mx * My * nz);
    // An operator that serves is held already and not built.
    InversionMemoryOptions serves;
    serves.operator_serves = true;
    // A separate options object with only operator_serves set. It must save at least one
    // half-spectrum of 4-byte values. For 1024x1024x50 that is 513 * 513 * 50 * 4 = 52633800
    // bytes.
    QVERIFY(inversion_need_bytes(s, serves) <= plain - (My / 2 + 1.0) * (Mx / 2 + 1) * nz * 4);
    // The figures of the old count (9 bytes a padded cell) fell far short
    // with few levels and a large pad: the operator and the fixed grids now
    // count, some 60 bytes and more a padded cell of one level.
    QVERIFY(plain >= 60.0 * Mx * My);
    // An empty grid needs nothing.
    QCOMPARE(inversion_need_bytes(RunSize{0, 0, 0, 1, 1, 1}, o), 0.0);
    // Zero levels also zero the forward estimate without a store, even when the padded grid is Mx
    // x My.
    QCOMPARE(forward_without_store_need_bytes(RunSize{nx, ny, 0, Mx, My, 1}), 0.0);
}

void TestMemory::options_from_record_data()
{
    using namespace inversion_record;
    QTest::addColumn<int>("flag");      // record value set to 1 (-1: none)
    QTest::addColumn<bool>("regularizer");
    QTest::addColumn<bool>("any_fixed");
    QTest::addColumn<bool>("save_log");
    QTest::addColumn<bool>("reference");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<bool>("fill");
    // Across the rows, the reference is turned on by the initial-model flag or by a held
    // regularizer, and the sign mask only by the sign constraint. The fill stage is turned on by
    // the listed flags, fixed layers or the log, but not by a regularizer that is held and unused.
    QTest::newRow("plain") << -1 << false << false << false << false << false << false;
    QTest::newRow("initial model") << int(use_initial_model) << false << false << false << true << false << true;
    QTest::newRow("regularizer held, not used") << -1 << true << false << false << true << false << false;
    QTest::newRow("uploaded regularizer") << int(use_uploaded_regularizer) << true << false << false << true
                                          << false << true;
    QTest::newRow("sign constraint") << int(sign_constraint_on) << false << false << false << false << true << true;
    QTest::newRow("positive density") << int(positive_density) << false << false << false << false << false
                                      << true;
    QTest::newRow("limits") << int(density_limits_on) << false << false << false << false << false << true;
    QTest::newRow("fixed layers") << -1 << false << true << false << false << false << true;
    QTest::newRow("log") << -1 << false << false << true << false << false << true;
}

void TestMemory::options_from_record()
{
    QFETCH(int, flag);
    QFETCH(bool, regularizer);
    QFETCH(bool, any_fixed);
    QFETCH(bool, save_log);
    // The record is zero-filled at its full size and marked as the grid kind, so only the row's
    // one flag, if any, is nonzero.
    std::vector<double> record(inversion_record::record_size, 0.0);
    record[inversion_record::kind] = inversion_record::kind_grid;
    if (flag >= 0)
        record[std::size_t(flag)] = 1;
    // The regularizer column feeds both regularizer arguments. The last argument is true here and
    // operator_serves is expected to be set.
    const InversionMemoryOptions o = inversion_memory_options(record, regularizer, regularizer, any_fixed,
                                                              save_log, true);
    QTEST(o.reference, "reference");
    QTEST(o.sign_mask, "sign");
    QTEST(o.fill_stage, "fill");
    QVERIFY(o.operator_serves);
    // The lateral kind always fills its model.
    record[inversion_record::kind] = inversion_record::kind_lateral;
    // The same record with the lateral kind must set fill_stage in every row, including "plain",
    // where the grid kind leaves it off.
    QVERIFY(inversion_memory_options(record, regularizer, regularizer, any_fixed, save_log, false).fill_stage);
}

void TestMemory::question_rule_data()
{
    QTest::addColumn<double>("need");
    QTest::addColumn<double>("available");
    QTest::addColumn<bool>("ask");
    // As the rows show, the question is asked only when the need is strictly above a known
    // available figure: 4.0 of 4.0 does not ask, 4.01 does, and an available figure of 0 never
    // asks.
    QTest::newRow("small need") << 0.622 << 8.0 << false;
    // A 2 x 2 x 2 grid on a machine with little free memory.
    QTest::newRow("tiny need, little free") << inversion_need_bytes(RunSize{2, 2, 2, 2, 2, 1}, {}) / GiB << 0.1
                                           << false;
    QTest::newRow("close to available") << 3.5 << 4.0 << false;
    QTest::newRow("equal to available") << 4.0 << 4.0 << false;
    QTest::newRow("just above available") << 4.01 << 4.0 << true;
    QTest::newRow("far above available") << 40.0 << 4.0 << true;
    QTest::newRow("unknown available") << 40.0 << 0.0 << false;
}

void TestMemory::question_rule()
{
    QFETCH(double, need);
    QFETCH(double, available);
    QFETCH(bool, ask);
    QCOMPARE(memory_question_needed(need, available), ask);
}

void TestMemory::question_text_data()
{
    QTest::addColumn<int>("run");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    // The run is stored as an int column and converted back with MemoryRun(run) when the row is
    // used.
    QTest::newRow("forward") << int(MemoryRun::Forward) << "forward calculation" << "«Прямая задача»";
    QTest::newRow("effects") << int(MemoryRun::EffectsBuild) << "effects matrix calculation"
                             << "«Расчет матрицы эффектов»";
    QTest::newRow("inversion") << int(MemoryRun::Inversion) << "inversion" << "«Инверсия»";
    QTest::newRow("layered") << int(MemoryRun::LayeredInversion) << "layered inversion" << "«Инверсия (слои)»";
    QTest::newRow("horizon") << int(MemoryRun::HorizonFit) << "horizon fitting" << "«Подбор границы»";
}

// The question names the run it is about, in the user's language.
void TestMemory::question_text()
{
    QFETCH(int, run);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    // Figures are printed without trailing zeros: 4.0 appears as "4".
    QCOMPARE(memory_question_text(3.5, 4.0, MemoryRun(run), Language::English),
             QString("High memory usage. You need at least 3.5 GB of 4 GB.\n To optimize memory "
                     "usage, you can reduce the expansion factor. \n Do you want to run %1 "
                     "without changes?")
                 .arg(english));
    QCOMPARE(memory_question_text(3.5, 4.0, MemoryRun(run), Language::Russian),
             QString::fromUtf8("Большой расход памяти. Требуется не менее 3.5 ГБ из 4 ГБ.\n Чтобы уменьшить "
                               "расход памяти, можно уменьшить коэффициент расширения. \n Запустить %1 без "
                               "изменений?")
                 .arg(russian));
    // Figures are printed to six significant digits: 0.62207031 becomes 0.62207 and 23.4567891
    // becomes 23.4568.
    QVERIFY(memory_question_text(0.62207031, 23.4567891, MemoryRun(run), Language::English)
                .contains("at least 0.62207 GB of 23.4568 GB."));
}

void TestMemory::this_machine()
{
    // This reads the real machine, so only loose bounds hold: the ceiling is at least the total,
    // and the fixtures show the ceiling adds swap.
    const SystemMemory m = query_system_memory();
    QVERIFY(m.total_bytes > 64 * MiB);
    QVERIFY(m.available_bytes > 0);
    QVERIFY(m.available_bytes <= m.total_bytes);
    QVERIFY(m.ceiling_bytes >= m.total_bytes);
    QCOMPARE(qulonglong(query_memory_ceiling()), qulonglong(m.ceiling_bytes));
    // A test's figures replace the machine's ceiling too.
    SystemMemory small;
    small.total_bytes = small.available_bytes = small.ceiling_bytes = 5 * MiB;
    // set_memory_figures returns the source it replaces; restoring that source at the next call
    // but one brings memory_ceiling back to the machine's figure.
    const MemoryFigures previous = set_memory_figures([small] { return small; });
    QCOMPARE(qulonglong(memory_ceiling()), qulonglong(5 * MiB));
    set_memory_figures(previous);
    QCOMPARE(qulonglong(memory_ceiling()), qulonglong(m.ceiling_bytes));
}

void TestMemory::cgroup_fixtures_data()
{
    // Each row's meminfo describes a machine with 16 GiB total, 12 GiB available and 2 GiB of
    // swap. A limit of 0 means no limit applies.
    QTest::addColumn<QByteArray>("self_cgroup");
    QTest::addColumn<QStringList>("files");   // relative path, content, relative path, content, ...
    QTest::addColumn<qulonglong>("limit");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<qulonglong>("available");

    // Machine: 16 GiB, 12 GiB available.
    QTest::newRow("no cgroup") << QByteArray() << QStringList() << qulonglong(0)
                               << qulonglong(16 * GiB) << qulonglong(12 * GiB);
    // The parent's 2 GiB bounds a leaf that reads "max". Available is the limit less usage beyond
    // the inactive cache: 2 GiB - (1 GiB - 256 MiB) = 1.25 GiB.
    QTest::newRow("v2 limit on parent")
        << QByteArray("0::/user.slice/app.scope\n")
        << QStringList{"user.slice/memory.max", "2147483648\n",
                       "user.slice/app.scope/memory.max", "max\n",
                       "user.slice/app.scope/memory.current", "1073741824\n",
                       "user.slice/app.scope/memory.stat", "anon 100\ninactive_file 268435456\nactive_file 5\n"}
        << qulonglong(2 * GiB) << qulonglong(2 * GiB) << qulonglong(2 * GiB - (GiB - 256 * MiB));
    // The smaller limit on the path wins, here the leaf's 1 GiB. With usage 0 and no stat file,
    // all of it is available.
    QTest::newRow("v2 smaller limit on leaf")
        << QByteArray("0::/a/b\n")
        << QStringList{"a/memory.max", "4294967296\n", "a/b/memory.max", "1073741824\n",
                       "a/b/memory.current", "0\n"}
        << qulonglong(GiB) << qulonglong(GiB) << qulonglong(GiB);
    // A path of "/" reads the files at the mount root: 3 GiB - 512 MiB = 2.5 GiB available, with
    // nothing reclaimable.
    QTest::newRow("v2 namespaced root")
        << QByteArray("0::/\n")
        << QStringList{"memory.max", "3221225472\n", "memory.current", "536870912\n"}
        << qulonglong(3 * GiB) << qulonglong(3 * GiB) << qulonglong(3 * GiB - 512 * MiB);
    // "max" at every level means no limit, so the machine's figures stand.
    QTest::newRow("v2 no limit")
        << QByteArray("0::/x\n") << QStringList{"x/memory.max", "max\n", "memory.max", "max\n"}
        << qulonglong(0) << qulonglong(16 * GiB) << qulonglong(12 * GiB);
    // The named path does not exist under the mount, so the root's 1 GiB is used. Without a
    // current file, the whole limit counts as available.
    QTest::newRow("v2 path missing under mount")
        << QByteArray("0::/host/path/not/here\n") << QStringList{"memory.max", "1073741824\n"}
        << qulonglong(GiB) << qulonglong(GiB) << qulonglong(GiB);
    // The limit is still reported, but total and available stay the machine's figures, and the
    // ceiling stays min(18 GiB, 64 GiB) = 18 GiB.
    QTest::newRow("limit above physical memory")
        << QByteArray("0::/\n") << QStringList{"memory.max", "68719476736\n"}
        << qulonglong(64 * GiB) << qulonglong(16 * GiB) << qulonglong(12 * GiB);
    // The v1 memory line is the one chosen, and its files live under the memory folder. The limit
    // is 1536 MiB; usage of 1 GiB less 512 MiB of total_inactive_file leaves 512 MiB held, so 1024
    // MiB is available. "cache" is not counted.
    QTest::newRow("v1 limit")
        << QByteArray("5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n0::/\n")
        << QStringList{"memory/docker/abc/memory.limit_in_bytes", "1610612736\n",
                       "memory/docker/abc/memory.usage_in_bytes", "1073741824\n",
                       "memory/docker/abc/memory.stat", "cache 5\ntotal_inactive_file 536870912\n",
                       "memory/memory.limit_in_bytes", "9223372036854771712\n"}
        << qulonglong(1536 * MiB) << qulonglong(1536 * MiB) << qulonglong(1024 * MiB);
    // The leaf's very large limit_in_bytes counts as no limit, so the machine's figures stand.
    QTest::newRow("v1 unlimited (hybrid like a plain host)")
        << QByteArray("4:memory:/process_api/1\n0::/\n")
        << QStringList{"memory/process_api/1/memory.limit_in_bytes", "9223372036854771712\n",
                       "memory/process_api/1/memory.usage_in_bytes", "14856192\n",
                       "unified/cgroup.controllers", "\n"}
        << qulonglong(0) << qulonglong(16 * GiB) << qulonglong(12 * GiB);
    // Usage above the limit gives zero available rather than a wrapped unsigned value.
    QTest::newRow("v1 usage over limit")
        << QByteArray("4:memory:/\n")
        << QStringList{"memory/memory.limit_in_bytes", "1073741824\n",
                       "memory/memory.usage_in_bytes", "2147483648\n"}
        << qulonglong(GiB) << qulonglong(GiB) << qulonglong(0);
    // An unparsable memory.max, an empty current file and a stray line in the cgroup list all
    // leave no limit, so the machine's figures stand.
    QTest::newRow("garbage files")
        << QByteArray("0::/g\nnonsense line\n")
        << QStringList{"g/memory.max", "lots\n", "g/memory.current", "\n"}
        << qulonglong(0) << qulonglong(16 * GiB) << qulonglong(12 * GiB);
}

void TestMemory::cgroup_fixtures()
{
    QFETCH(QByteArray, self_cgroup);
    QFETCH(QStringList, files);
    QFETCH(qulonglong, limit);
    QFETCH(qulonglong, total);
    QFETCH(qulonglong, available);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + "/cgroup";
    QDir().mkpath(root);
    // The list is read as path and content pairs; the i + 1 bound skips a trailing path that has
    // no content.
    for (int i = 0; i + 1 < files.size(); i += 2)
        put(root, files[i], files[i + 1].toUtf8());
    put(dir.path(), "self_cgroup", self_cgroup);
    // The process list and meminfo sit beside the cgroup tree, not inside it, so no fixture path
    // can collide with them.
    put(dir.path(), "meminfo", meminfo(16 * GiB / 1024, 12 * GiB / 1024, 2 * GiB / 1024));

    const CgroupMemory cg = read_cgroup_memory((dir.path() + "/self_cgroup").toStdString(),
                                               root.toStdString());
    QCOMPARE(qulonglong(cg.limit_bytes), limit);

    MemoryInfoSources sources;
    sources.meminfo = (dir.path() + "/meminfo").toStdString();
    sources.self_cgroup = (dir.path() + "/self_cgroup").toStdString();
    sources.cgroup_root = root.toStdString();
    const SystemMemory m = query_system_memory(sources);
    QCOMPARE(qulonglong(m.total_bytes), total);
    QCOMPARE(qulonglong(m.available_bytes), available);
    // The ceiling: 16 GiB of memory and 2 GiB of swap, bounded by the
    // limit; read alone, without the usage files, it is the same.
    const qulonglong ceiling = limit == 0 ? 18 * GiB : std::min<qulonglong>(18 * GiB, limit);
    // For example, the v2 parent row gives min(18 GiB, 2 GiB) = 2 GiB, and the v1 row gives 1536
    // MiB.
    QCOMPARE(qulonglong(m.ceiling_bytes), ceiling);
    QCOMPARE(qulonglong(query_memory_ceiling(sources)), ceiling);
}

void TestMemory::meminfo_without_available()
{
    QTemporaryDir dir;
    put(dir.path(), "meminfo",
        "MemTotal:  8000 kB\nMemFree:  1000 kB\nBuffers:  200 kB\nCached:  300 kB\n");
    MemoryInfoSources sources;
    sources.meminfo = (dir.path() + "/meminfo").toStdString();
    sources.self_cgroup = (dir.path() + "/none").toStdString();
    // Both cgroup paths name nothing, so only meminfo decides the figures.
    sources.cgroup_root = (dir.path() + "/none").toStdString();
    const SystemMemory m = query_system_memory(sources);
    QCOMPARE(qulonglong(m.total_bytes), qulonglong(8000 * 1024));
    // Without MemAvailable, available is MemFree + Buffers + Cached: 1000 + 200 + 300 = 1500 kB.
    QCOMPARE(qulonglong(m.available_bytes), qulonglong(1500 * 1024));
}

// Files several reads long (the figures are read a few kilobytes at a
// time): the keys wanted lie past the first read, and a line straddles the
// reads' boundary.
void TestMemory::files_longer_than_one_read()
{
    QTemporaryDir dir;
    QByteArray filler;
    // At least 20000 bytes of filler is placed both before and after the wanted keys.
    for (int i = 0; filler.size() < 20000; ++i)
        filler += "Filler" + QByteArray::number(i) + ":   " + QByteArray::number(i * 7) + " kB\n";
    put(dir.path(), "meminfo",
        filler + "MemTotal:  8000 kB\nMemAvailable:  3000 kB\nSwapTotal:  1000 kB\n" + filler);
    put(dir.path(), "self_cgroup", "0::/g\n");
    // A limit of 6144000 bytes is below the meminfo total of 8000 kB = 8192000 bytes, so the limit
    // becomes the total.
    put(dir.path() + "/cgroup", "g/memory.max", "6144000\n");
    put(dir.path() + "/cgroup", "g/memory.current", "2048000\n");
    QByteArray stat;
    // At least 9000 bytes of stat lines come before inactive_file.
    for (int i = 0; stat.size() < 9000; ++i)
        stat += "other_" + QByteArray::number(i) + " 5\n";
    put(dir.path() + "/cgroup", "g/memory.stat", stat + "inactive_file 1024000\n");
    MemoryInfoSources sources;
    sources.meminfo = (dir.path() + "/meminfo").toStdString();
    sources.self_cgroup = (dir.path() + "/self_cgroup").toStdString();
    sources.cgroup_root = (dir.path() + "/cgroup").toStdString();
    const SystemMemory m = query_system_memory(sources);
    QCOMPARE(qulonglong(m.total_bytes), qulonglong(6144000));
    // The limit less what the group holds beyond its inactive cache.
    QCOMPARE(qulonglong(m.available_bytes), qulonglong(3000 * 1024));
    // The machine's 8192000 plus 1024000 bytes of swap exceeds the limit, so the limit bounds the
    // ceiling.
    QCOMPARE(qulonglong(m.ceiling_bytes), qulonglong(6144000));
    const CgroupMemory cg = read_cgroup_memory(sources.self_cgroup, sources.cgroup_root);
    QCOMPARE(qulonglong(cg.usage_bytes), qulonglong(2048000));
    QCOMPARE(qulonglong(cg.reclaimable_bytes), qulonglong(1024000));
}

// No QApplication is created; no slot here opens a window.
QTEST_APPLESS_MAIN(TestMemory)
#include "tst_memory.moc"
