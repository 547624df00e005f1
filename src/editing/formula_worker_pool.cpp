// The formula workers: where the worker is, its memory allowance, and the
// workers started ahead for the next commands (see formula_worker_pool.h).
#include "editing/formula_worker_pool.h"

#include "editing/formula_worker.h"
#include "engine/memory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <deque>
#include <utility>

namespace grid_formula {

namespace {

QString& worker_path_override()
{
    static QString path;
    return path;
}

qint64& allowance_override()
{
    static qint64 bytes = 0;
    return bytes;
}

// Workers are started ahead for the next commands, so that their start-up
// (loading the libraries, making the engine) is done when a command comes.
// Two wait, so that a command following another at once finds one ready
// while the one started after the other is still coming up. A waiting
// worker holds little of its own (its libraries are shared); it ends by
// itself when the program does (its input closes).
constexpr int kSpareWorkers = 2;

std::deque<QPointer<QProcess>>& spare_workers()
{
    static std::deque<QPointer<QProcess>> spares;
    return spares;
}

// The worker is told the program's process id: it ends at once when its
// parent is another (the program ended before the worker could tie itself
// to it), and is killed by the system when the program ends later.
std::unique_ptr<QProcess> start_worker()
{
    std::unique_ptr<QProcess> worker(new QProcess);
    worker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker->setProgram(formulaWorkerPath());
    worker->setArguments({QString::number(QCoreApplication::applicationPid())});
    worker->start();
    return worker;
}

// Starts workers for the next commands until enough wait. They are started
// once the events run again after a run, so that their start-up neither
// delays that run nor competes with it for the processor.
void start_spares()
{
    if (!QCoreApplication::instance())
        return;
    std::deque<QPointer<QProcess>>& spares = spare_workers();
    spares.erase(std::remove_if(spares.begin(), spares.end(), [](const QPointer<QProcess>& p) { return !p; }),
                 spares.end());
    while (spares.size() < std::size_t(kSpareWorkers)) {
        QProcess* spare = start_worker().release();
        spare->setParent(QCoreApplication::instance());  // ended with the application
        spares.emplace_back(spare);
    }
}

}  // namespace

qint64 memory_allowance()
{
    if (allowance_override() > 0)
        return allowance_override();
    return qint64(query_system_memory().available_bytes / 4 * 3);
}

void start_spares_later()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &start_spares, Qt::QueuedConnection);
}

std::unique_ptr<QProcess> take_worker()
{
    std::deque<QPointer<QProcess>>& spares = spare_workers();
    while (!spares.empty()) {
        QPointer<QProcess> spare = spares.front();
        spares.pop_front();
        if (!spare)
            continue;
        std::unique_ptr<QProcess> worker(spare.data());
        worker->setParent(nullptr);
        if (worker->state() != QProcess::NotRunning && worker->program() == formulaWorkerPath())
            return worker;
        if (worker->state() != QProcess::NotRunning) {  // another worker's: not needed
            worker->kill();
            worker->waitForFinished(-1);
        }
    }
    return start_worker();
}

// A worker that has given its answer is ended without being waited for (its
// memory going back to the system takes a while); it has nothing more to
// say, and what it might still write is not read.
void let_worker_end(std::unique_ptr<QProcess> worker)
{
    if (worker->state() == QProcess::NotRunning)
        return;
    worker->kill();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        worker->waitForFinished(-1);
        return;
    }
    QProcess* ending = worker.release();
    ending->setParent(app);
    QObject::connect(ending, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), ending,
                     &QObject::deleteLater);
}

QString formulaWorkerPath()
{
    if (!worker_path_override().isEmpty())
        return worker_path_override();
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/tolmera_formula_worker");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral(TOLMERA_FORMULA_WORKER_BUILT);
}

void setFormulaWorkerPath(const QString& path)
{
    worker_path_override() = path;
}

qint64 setFormulaMemoryAllowance(qint64 bytes)
{
    return std::exchange(allowance_override(), bytes);
}

}  // namespace grid_formula
