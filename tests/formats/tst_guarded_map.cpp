// A file mapped for reading: a read of it that meets the file's new end
// (the file shortened meanwhile) ends with false on the thread that met it,
// on several threads at once, and every other bus fault of the program goes
// where it went before.
#include "formats/guarded_map.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <csetjmp>
#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kPage = 4096;

// A file of `pages` pages, byte i holding i % 251.
bool write_pages(const QString& path, qint64 pages)
{
    QByteArray bytes(int(pages * kPage), 0);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file of `pages` pages (write_pages) in a folder of its own, open for
// reading; `ready` when both were done.
struct PagesFile {
    QTemporaryDir dir;
    QString path;
    QFile file;
    bool ready = false;
    explicit PagesFile(qint64 pages) : path(dir.filePath("pages")), file(path)
    {
        ready = write_pages(path, pages) && file.open(QIODevice::ReadOnly);
    }
};

// Sums every byte of [from, to) of the map, in a read of it.
struct Sum {
    const uchar* from;
    const uchar* to;
    quint64 total = 0;
    void operator()()
    {
        for (const uchar* p = from; p < to; ++p)
            total += *p;
    }
};

#ifdef Q_OS_LINUX
// A handler the test puts in place before any map exists, standing for one
// of the program's own or a library's: it counts the faults that reach it
// and leaves the faulting code for `escape`.
sigjmp_buf escape;
std::atomic<int> faults_seen{0};
void test_handler(int, siginfo_t*, void*)
{
    faults_seen.fetch_add(1);
    siglongjmp(escape, 1);
}

// Reads a byte past the end of `path` (of two pages) cut to nothing while
// mapped, outside any guarded read: the bus fault the system signals then.
// True when test_handler took it.
bool handler_took_fault(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int handle = open(name.constData(), O_RDONLY);
    if (handle < 0)
        return false;
    void* const p = mmap(nullptr, size_t(2 * kPage), PROT_READ, MAP_SHARED, handle, 0);
    close(handle);
    if (p == MAP_FAILED)
        return false;
    faults_seen = 0;
    if (truncate(name.constData(), 0) == 0 && sigsetjmp(escape, 1) == 0) {
        volatile uchar byte = static_cast<volatile uchar*>(p)[kPage];
        (void)byte;
    }
    munmap(p, size_t(2 * kPage));
    return faults_seen.load() == 1;
}

// The same fault with no handler of the test's to leave it.
void fault_outside(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int handle = open(name.constData(), O_RDONLY);
    void* const p = mmap(nullptr, size_t(2 * kPage), PROT_READ, MAP_SHARED, handle, 0);
    if (p == MAP_FAILED || truncate(name.constData(), 0) != 0)
        return;
    volatile uchar byte = static_cast<volatile uchar*>(p)[kPage];
    (void)byte;
}
#endif

}  // namespace

class TestGuardedMap : public QObject {
    Q_OBJECT
private slots:
    void readsTheFile();
    void notARegularFileIsNotMapped();
    void shortenedFileEndsTheRead_data();
    void shortenedFileEndsTheRead();
    void faultsOutsideGoToTheHandlerBefore();
    void defaultHandlingStays();
};

void TestGuardedMap::readsTheFile()
{
    PagesFile pages(3);
    QVERIFY(pages.ready);
    const GuardedMap map(pages.file, 3 * kPage);
#ifdef Q_OS_LINUX
    QVERIFY(map.data());
    QCOMPARE(map.size(), 3 * kPage);
    Sum sum{map.data(), map.data() + map.size()};
    QVERIFY(map.read(sum));
    quint64 expected = 0;
    for (qint64 i = 0; i < 3 * kPage; ++i)
        expected += quint64(i % 251);
    QCOMPARE(sum.total, expected);
    QVERIFY(!map.shortened());
#endif
}

void TestGuardedMap::notARegularFileIsNotMapped()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opened for reading and writing, so that the open does not wait for a writer.
    QFile f(fifo);
    QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    const GuardedMap map(f, kPage);
    QVERIFY(!map.data());
    QCOMPARE(map.size(), qint64(0));
#endif
}

void TestGuardedMap::shortenedFileEndsTheRead_data()
{
    QTest::addColumn<qint64>("kept");  // bytes of the file kept
    QTest::addColumn<int>("threads");
    for (int threads : {1, 3}) {
        QTest::addRow("to nothing, %d threads", threads) << qint64(0) << threads;
        QTest::addRow("to its first page, %d threads", threads) << kPage << threads;
        QTest::addRow("into its fifth page, %d threads", threads) << 4 * kPage + 100 << threads;
    }
}

// Every thread reads the whole map after the file was cut: each read meets
// the end (past the page that holds it) and returns false; the reads after
// go on as before.
void TestGuardedMap::shortenedFileEndsTheRead()
{
    QFETCH(qint64, kept);
    QFETCH(int, threads);
    PagesFile pages(8);
    QVERIFY(pages.ready);
    const GuardedMap map(pages.file, 8 * kPage);
#ifdef Q_OS_LINUX
    QVERIFY(map.data());
    QVERIFY(QFile::resize(pages.path, kept));
    std::vector<int> ended(size_t(threads), 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t)
        readers.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                Sum sum{map.data(), map.data() + map.size()};
                ended[size_t(t)] += map.read(sum) ? 0 : 1;
            }
        });
    for (std::thread& r : readers)
        r.join();
    for (int e : ended)
        QCOMPARE(e, 5);
    QVERIFY(map.shortened());
    // What the file still holds reads as it did.
    Sum head{map.data(), map.data() + kept / kPage * kPage};
    QVERIFY(map.read(head));
#endif
}

// A handler in place before the first map (and one put in place after it)
// still takes every bus fault outside a guarded read.
void TestGuardedMap::faultsOutsideGoToTheHandlerBefore()
{
#ifdef Q_OS_LINUX
    struct sigaction mine = {}, before = {};
    mine.sa_sigaction = test_handler;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    QCOMPARE(sigaction(SIGBUS, &mine, &before), 0);
    QTemporaryDir dir;
    const QString other = dir.filePath("other");
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            QCOMPARE(sigaction(SIGBUS, &mine, nullptr), 0);  // put in place again, over ours
        {
            PagesFile pages(4);
            QVERIFY(pages.ready);
            const GuardedMap map(pages.file, 4 * kPage);
            QVERIFY(map.data());
            QVERIFY(QFile::resize(pages.path, 0));
            Sum sum{map.data(), map.data() + map.size()};
            QVERIFY(!map.read(sum));  // ours: the read ends
        }
        QVERIFY(write_pages(other, 2));
        QVERIFY(handler_took_fault(other));
    }
    QCOMPARE(sigaction(SIGBUS, &before, nullptr), 0);
#endif
}

// With the system's own handling in place before the first map, a bus
// fault outside a guarded read still ends the program by that signal (in a
// child process).
void TestGuardedMap::defaultHandlingStays()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    const QString path = dir.filePath("pages"), other = dir.filePath("other");
    QVERIFY(write_pages(path, 4));
    QVERIFY(write_pages(other, 2));
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        struct sigaction system = {};
        system.sa_handler = SIG_DFL;
        sigemptyset(&system.sa_mask);
        sigaction(SIGBUS, &system, nullptr);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            _exit(2);
        const GuardedMap map(f, 4 * kPage);
        if (!map.data() || !QFile::resize(path, 0))
            _exit(3);
        Sum sum{map.data(), map.data() + map.size()};
        if (map.read(sum))
            _exit(4);
        fault_outside(other);
        _exit(0);  // not reached: the fault ends the process
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString("child exited with %1").arg(WEXITSTATUS(status))));
    QCOMPARE(WTERMSIG(status), SIGBUS);
#endif
}

QTEST_GUILESS_MAIN(TestGuardedMap)
#include "tst_guarded_map.moc"
