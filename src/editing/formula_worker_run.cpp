// A formula run in its worker: the request, the watch over the worker while
// it makes the calls (progress, stop, the time question), the answer read
// and checked against the job, and the status of a worker that ended
// without one. The job's memory is formula_job.cpp's, the workers are
// formula_worker_pool.cpp's.
#include "editing/formula_worker.h"

#include "common/grid_helpers.h"
#include "editing/formula_worker_pool.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace grid_formula {

struct JobRunner {
    FormulaJob& job;
    const Progress& progress;
    const Watch* watch;
    std::unique_ptr<QProcess> worker;
    QEventLoop loop;
    QElapsedTimer run_time;
    qint64 next_question_ms = 0;
    bool asking = false;
    bool stopped = false;
    int shown = -1;

    // The share of calls made, as a run calling formula by formula reports
    // it: every percentage some call started at, in order, each once (the
    // percentages passed between two looks are caught up).
    void showProgress() { showProgress(job.header->done.load(std::memory_order_relaxed) + 1); }
    void showProgress(quint64 started)
    {
        if (!progress)
            return;
        const quint64 calls = job.header->calls;
        started = std::min(calls, started);
        if (calls == 0 || started == 0) {
            if (shown < 0)
                progress(shown = 0);
            return;
        }
        const int last = int(100 * (started - 1) / calls);
        for (int p = shown + 1; p <= last; ++p) {
            const quint64 first_call = (quint64(p) * calls + 99) / 100;  // the first call at p percent
            if (first_call < started && int(100 * first_call / calls) == p)
                progress(p);
        }
        shown = std::max(shown, last);
    }

    void stop()
    {
        stopped = true;
        if (worker->state() != QProcess::NotRunning) {
            worker->kill();
            worker->waitForFinished(-1);
        }
        loop.quit();
    }

    void poll()
    {
        showProgress();
        if (!watch || asking || stopped || worker->state() == QProcess::NotRunning)
            return;
        if (watch->stop_requested && watch->stop_requested()) {
            stop();
            return;
        }
        if (watch->time_limit_ms <= 0 || run_time.elapsed() < next_question_ms)
            return;
        asking = true;
        const bool go_on = !watch->go_on || watch->go_on(run_time.elapsed());
        asking = false;
        if (!go_on || (watch->stop_requested && watch->stop_requested()))
            stop();
        else
            next_question_ms = run_time.elapsed() + watch->time_limit_ms;
    }
};

namespace {

enum class AnswerState { Incomplete, Valid, Invalid };

// The longest answer a worker gives: an exception text of at most 4096
// characters and a few numbers. More is no answer of a worker.
constexpr int kAnswerBytes = 64 * 1024;

// Reads the worker's answer into `result` (status SyntaxError,
// AddressLimit or Ok): Incomplete while the bytes so far do not hold all of
// it. `formulas`: the formulas of the run.
AnswerState read_answer(const QByteArray& answer, quint64 calls, quint32 formulas, WorkerResult& result)
{
    QDataStream in(answer);
    in.setVersion(QDataStream::Qt_5_0);
    qint32 kind = -1;
    in >> kind;
    WorkerResult read;
    if (kind == 1) {
        qint32 formula = -1, length = 0, line = 0, column = 0;
        in >> formula >> read.syntax.message >> length >> line >> column;
        read.status = WorkerStatus::SyntaxError;
        read.formula = formula;
        read.exception_length = length;
        read.syntax.line = line;
        read.syntax.column = column;
        if (in.status() == QDataStream::Ok && (formula < 0 || quint32(formula) >= formulas))
            return AnswerState::Invalid;
    } else if (kind == 0) {
        qint32 length = 0;
        in >> read.calls_made >> read.exception >> length >> read.last_value;
        read.exception_length = length;
        if (in.status() == QDataStream::Ok && read.calls_made > calls)
            return AnswerState::Invalid;
    } else if (kind == 2) {
        in >> read.fault.limit;
        read.status = WorkerStatus::AddressLimit;
    }
    if (in.status() == QDataStream::ReadPastEnd)
        return answer.size() > kAnswerBytes ? AnswerState::Invalid : AnswerState::Incomplete;
    if (in.status() != QDataStream::Ok || kind < 0 || kind > 2)
        return AnswerState::Invalid;
    result = read;
    return AnswerState::Valid;
}

// Whether the results of an Ok answer are those of a worker that made the
// calls in order and stopped after the first value no cell can hold (see
// formula_job.h): every result before the last made fits a cell, the last
// is the value the answer names, and a run that stopped short stopped on
// such a value.
bool results_fit_answer(const WorkerResult& answer, const data_type* results, quint64 calls)
{
    const quint64 made = answer.calls_made;
    const bool last_fits = fits_cell(answer.last_value);
    if (made < calls && (made == 0 || last_fits))
        return false;
    if (made == 0)
        return true;
    if (!std::all_of(results, results + (made - 1), [](data_type v) { return fits_cell(v); }))
        return false;
    return !last_fits || results[made - 1] == static_cast<data_type>(answer.last_value);
}

WorkerResult job_failure(const FormulaJob& job)
{
    WorkerResult result;
    result.status = WorkerStatus::JobMemory;
    result.fault = job.fault();
    return result;
}

}  // namespace
WorkerResult run_formula_job(const std::vector<FormulaText>& formulas, FormulaJob& job, const Progress& progress,
                             const Watch* watch)
{
    WorkerResult result;
    if (!job.ok())
        return job_failure(job);
    if (job.header->formulas != quint32(formulas.size())) {
        result.status = WorkerStatus::NotStarted;
        return result;
    }
    QByteArray request;
    {
        QDataStream out(&request, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_0);
        out << job.memoryPath() << quint64(memory_allowance()) << quint32(formulas.size());
        for (const FormulaText& f : formulas)
            out << f.variables << f.text;
    }
    job.header->done.store(0);
    job.header->formula.store(-1);
    job.header->crash_signal.store(0);
    job.header->out_of_memory.store(0);

    // The next commands' workers are started once this run is over,
    // whatever its end.
    struct SpareAfterwards {
        ~SpareAfterwards() { start_spares_later(); }
    } spare_afterwards;
    JobRunner runner{job, progress, watch, take_worker(), QEventLoop{}, {}, 0, false, false, -1};
    runner.run_time.start();
    if (watch)
        runner.next_question_ms = watch->time_limit_ms;
    QProcess& process = *runner.worker;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &runner.loop,
                     &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &runner.loop, [&runner](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            runner.loop.quit();
    });
    // The run is over once the whole answer has come: the worker writes it
    // last and then only ends, which it may do while this goes on. Output
    // that is no answer ends the run at once, however much more would come.
    QByteArray answer;
    AnswerState answered = AnswerState::Incomplete;
    const quint32 formula_count = quint32(formulas.size());
    const auto read_output = [&] {
        if (answered != AnswerState::Incomplete)
            return;
        answer += process.read(kAnswerBytes + 1 - answer.size());
        answered = read_answer(answer, job.calls(), formula_count, result);
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &runner.loop, [&] {
        read_output();
        if (answered != AnswerState::Incomplete)
            runner.loop.quit();
    });
    if (process.state() == QProcess::Starting)
        process.waitForStarted(-1);
    if (process.state() != QProcess::Running && process.error() == QProcess::FailedToStart) {
        result.status = WorkerStatus::NotStarted;
        return result;
    }
    process.write(request);
    process.waitForBytesWritten(-1);
    process.closeWriteChannel();

    runner.showProgress(1);
    QTimer timer;
    timer.setInterval(watch ? std::max(1, watch->events_interval_ms) : 50);
    QObject::connect(&timer, &QTimer::timeout, [&runner] { runner.poll(); });
    timer.start();
    if (process.state() != QProcess::NotRunning && answered == AnswerState::Incomplete)
        runner.loop.exec();
    timer.stop();

    if (runner.stopped) {
        result = WorkerResult();
        result.status = WorkerStatus::Aborted;
        return result;
    }
    if (answered == AnswerState::Incomplete && process.state() == QProcess::NotRunning)
        read_output();  // what came between the last read and the end
    if (answered == AnswerState::Valid && result.status == WorkerStatus::Ok
        && !results_fit_answer(result, job.results(), job.calls()))
        answered = AnswerState::Invalid;
    if (answered == AnswerState::Valid) {
        if (result.status == WorkerStatus::Ok)
            runner.showProgress(result.calls_made);
        let_worker_end(std::move(runner.worker));
        return result;
    }
    result = WorkerResult();
    if (answered == AnswerState::Invalid) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
        }
        result.status = WorkerStatus::BadAnswer;
        return result;
    }
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);
    // No answer: the worker crashed, was killed from outside, or ended.
    result.formula = job.header->formula.load();
    result.signal = job.header->crash_signal.load();
    if (process.exitStatus() == QProcess::NormalExit && result.signal == 0) {
        result.status = WorkerStatus::EndedEarly;
        result.fault.exit_code = process.exitCode();
        return result;
    }
    if (result.signal == 0)
        result.signal = process.exitCode();
    result.status = job.header->out_of_memory.load() ? WorkerStatus::OutOfMemory : WorkerStatus::Crashed;
    return result;
}

FormulaStatus formula_status(WorkerStatus status)
{
    switch (status) {
    case WorkerStatus::Ok:
        return FormulaStatus::Ok;
    case WorkerStatus::SyntaxError:
        return FormulaStatus::SyntaxError;
    case WorkerStatus::Aborted:
        return FormulaStatus::Aborted;
    case WorkerStatus::OutOfMemory:
        return FormulaStatus::OutOfMemory;
    case WorkerStatus::Crashed:
        return FormulaStatus::Crashed;
    case WorkerStatus::JobMemory:
        return FormulaStatus::JobMemory;
    case WorkerStatus::EndedEarly:
        return FormulaStatus::EndedEarly;
    case WorkerStatus::BadAnswer:
        return FormulaStatus::BadAnswer;
    case WorkerStatus::AddressLimit:
        return FormulaStatus::AddressLimit;
    case WorkerStatus::NotStarted:
        break;
    }
    return FormulaStatus::NoWorker;
}

}  // namespace grid_formula
