/*
 * A dialog that runs the training and prediction scripts as child processes, shows the
 * cross-validation scores and scatter plots, and signals the main window to write the feature file
 * and to take the predicted cube. Each script runs through runScript, which waits in a local event
 * loop recorded in wait_loop. predicting covers a prediction started by the Predict button: that
 * button emits predictPressed, and through the main window predictDens runs before the emission
 * returns. These two flags, together with cancel_requested, keep a second run from starting,
 * decide whether Cancel or closing stops a run or shuts the window, and are cleared when each run
 * ends. Training narrows the use_ flags to the features the script reports as used, and the
 * prediction then runs with those flags.
 */
#include "ml/mldensityconvertor.h"

#include "app/interaction.h"
#include "common/bilingual_text.h"
#include "ui_mldensityconvertor.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <new>

namespace {

// [min - (max - min)/20, max + (max - min)/20] over the given vectors.
QCPRange paddedRange(std::initializer_list<const QVector<double>*> vectors)
{
    // any records whether a value has been seen; the first value sets both ends.
    bool any = false;
    double lo = 0, hi = 0;
    for (const QVector<double>* v : vectors)
        for (double x : *v) {
            if (!any) {
                lo = hi = x;
                any = true;
            }
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    // No values at all give the empty range (0, 0).
    if (!any)
        return QCPRange(0, 0);
    // A twentieth of the span on each side: values from 2.0 to 2.6 give 1.97 to 2.63. A single
    // repeated value gives a zero-width range.
    const double margin = (hi - lo) / 20;
    return QCPRange(lo - margin, hi + margin);
}

void addPoints(QCustomPlot* plot, const QString& name, const QColor& colour, const QVector<double>& x,
               const QVector<double>& y)
{
    // Each call adds a new graph, so callers clear the plot first to avoid stacking old points.
    QCPGraph* graph = plot->addGraph();
    graph->setName(name);
    graph->setPen(QPen(colour));
    // Points only, with no connecting line: circles of size 5 in the given colour.
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, colour, 5));
    graph->setData(x, y);
    plot->show();
}

void showLegend(QCustomPlot* plot)
{
    plot->legend->setVisible(true);
    // The legend goes into the bottom right corner of the axis rectangle.
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignRight | Qt::AlignBottom);
}

} // namespace

MLDensityConvertor::MLDensityConvertor(QWidget* parent)
    : QDialog(parent), ui(new Ui::MLDensityConvertor)
{
    ui->setupUi(this);
    ui->progressBar->hide();
    // Plots stay hidden until plot_results gives them points; addPoints shows them.
    for (QCustomPlot* plot : {ui->learning_result_V_axes, ui->learning_result_V_d_axes, ui->learning_result_Vs_axes,
                              ui->learning_result_Vs_d_axes, ui->learning_result_H_axes,
                              ui->learning_result_H_d_axes})
        plot->hide();
    // Closing the window while a script or a prediction runs ends it.
    connect(this, &QDialog::finished, this, [this] {
        // Runs on every close of the dialog; it stops a run only while a script waits or a
        // prediction is in progress.
        if (wait_loop || predicting)
            requestCancel();
    });
}

MLDensityConvertor::~MLDensityConvertor()
{
    delete ui;
}

void MLDensityConvertor::setLanguage(Language lang)
{
    language = lang;
    ui->label_2->setText(BilingualText(Russian("Параметры ML"), English("ML preferences")).in(lang));
    ui->label_3->setText(BilingualText(Russian("Алгоритм"), English("Regression type")).in(lang));
    ui->load_train->setText(BilingualText(Russian("Загрузить обучающую выборку"), English("Load train file")).in(lang));
    ui->train_button->setText(BilingualText(Russian("Обучить модель"), English("Train model")).in(lang));
    ui->OKbutton->setText(BilingualText(Russian("Рассчитать плотности"), English("Predict densities")).in(lang));
    ui->CancelButton->setText(BilingualText(Russian("Отмена"), English("Cancel")).in(lang));
}

void MLDensityConvertor::setAvailableFeatures(bool vp, bool vs, bool layer_index)
{
    use_Vp = vp;
    use_Vs = vs;
    use_Idx = layer_index;
}

void MLDensityConvertor::setTimeouts(int train_ms, int predict_ms)
{
    // Negative values are clamped to 0, and 0 means that runScript starts no timer, so there is no
    // time limit.
    train_timeout_ms = std::max(0, train_ms);
    predict_timeout_ms = std::max(0, predict_ms);
}

// The whole prediction (the main window's feature file, the script, the
// result) runs inside the emission; a second press meanwhile is ignored.
void MLDensityConvertor::on_OKbutton_clicked()
{
    // Nothing can be predicted before a training file has been chosen, and never while a script
    // runs.
    if (train_file.isEmpty() || wait_loop || predicting)
        return;
    // Set before the emission so that predictDens, requestCancel and runScript can tell that a
    // Predict run is in progress.
    predicting = true;
    cancel_requested = false;
    setRunning(true);
    emit predictPressed(use_H, use_Vp, use_Vs, use_Idx);
    // When the emission returns, the whole prediction has finished, failed or been stopped.
    predicting = false;
    setRunning(false);
}

void MLDensityConvertor::on_CancelButton_clicked()
{
    // A run is in progress: it is stopped and the window stays open.
    if (wait_loop || predicting) {  // a run: stop it, keep the window
        requestCancel();
        return;
    }
    close();
}

void MLDensityConvertor::requestCancel()
{
    // The flag is set first so that runScript, once its loop returns, reports Cancelled rather
    // than TimedOut.
    cancel_requested = true;
    if (wait_loop)
        wait_loop->quit();
    // The main window is told only during a prediction; its stopRuns ends the writing of the
    // feature file.
    if (predicting)
        emit stopRequested();
}

void MLDensityConvertor::on_load_train_clicked()
{
    if (wait_loop || predicting)
        return;
    // An empty name (the file dialog was cancelled) keeps the previous training file.
    const QString name = interaction()->openFileName(this, QStringLiteral("Open file"), QString(),
                                                     QStringLiteral("text file (*.txt; *.dat)"));
    if (name.isEmpty())
        return;
    train_file = name;
    // Choosing a file trains at once.
    on_train_button_clicked();
}

void MLDensityConvertor::save_tmp_file()
{
    // Created anew, so that a link under the file's name is not followed.
    QFile::remove(mlScratchFilePath());
    // NewOnly fails if the file still exists, for example when the removal failed; in that case
    // nothing is written. Otherwise an empty file is left.
    QFile file(mlScratchFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.close();
}

void MLDensityConvertor::show_error(QString s)
{
    interaction()->error(s);
}

void MLDensityConvertor::errorOccured(QProcess::ProcessError error)
{
    // Only logged; runScript decides which failures are reported to the user.
    qDebug() << "ML process error " << int(error);
}

void MLDensityConvertor::processUpdated()
{
    // Grows by 20 for each chunk of standard output the script prints, not with its real progress.
    ui->progressBar->setValue(ui->progressBar->value() + 20);
    QCoreApplication::processEvents();
}

void MLDensityConvertor::setRunning(bool on)
{
    // Cancel stays enabled so that a run can still be stopped.
    ui->load_train->setEnabled(!on);
    ui->train_button->setEnabled(!on);
    ui->OKbutton->setEnabled(!on);
    ui->reg_list->setEnabled(!on);
    if (on)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void MLDensityConvertor::showRunFailure(RunEnd end)
{
    // Only a failed start and a timeout are reported here; Cancelled and Finished show nothing.
    if (end == RunEnd::FailedToStart)
        show_error(BilingualText(Russian("Не удалось запустить python"), English("Can't start python")).in(language));
    else if (end == RunEnd::TimedOut)
        show_error(BilingualText(Russian("Процесс ML не завершился вовремя и остановлен"),
                                 English("The ML process did not finish in time and was stopped")).in(language));
}

MLDensityConvertor::RunEnd MLDensityConvertor::runScript(QProcess& process, const QStringList& args,
                                                         int timeout_ms)
{
    // Blocks this call, while still handling events, until the script finishes, fails to start,
    // runs out of time or requestCancel quits the loop.
    QEventLoop loop;
    bool failed_to_start = false;
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    // Only a failed start ends the wait here; a crash is followed by finished, which ends it
    // anyway.
    connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failed_to_start = true;
            loop.quit();
        }
    });
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    // Published before the start so that a Cancel during the wait can quit this loop.
    wait_loop = &loop;
    setRunning(true);
    process.start(mlInterpreter(), args, QIODevice::ReadWrite);
    // A script reading standard input sees its end at once instead of waiting for input.
    process.closeWriteChannel();
    // With a limit of 0, only the script's end or a Cancel ends the wait.
    if (timeout_ms > 0)
        timer.start(timeout_ms);
    // The loop is not entered when the start has already failed, because nothing would quit it.
    if (process.state() != QProcess::NotRunning && !failed_to_start)
        loop.exec();
    wait_loop = nullptr;
    // During a prediction the controls stay disabled until on_OKbutton_clicked enables them again.
    if (!predicting)
        setRunning(false);

    // A failed start is recognised either through the flag set by the signal or through the
    // process's own error and state.
    if (failed_to_start || (process.error() == QProcess::FailedToStart && process.state() == QProcess::NotRunning))
        return RunEnd::FailedToStart;
    // Still running: the timer or a Cancel ended the wait. The process is killed and waited for up
    // to 5 s, and cancel_requested decides which of the two it was.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return cancel_requested ? RunEnd::Cancelled : RunEnd::TimedOut;
    }
    // A Cancel that arrived as the script finished still counts as a stop.
    if (cancel_requested)
        return RunEnd::Cancelled;
    return RunEnd::Finished;
}

void MLDensityConvertor::on_train_button_clicked()
{
    if (train_file.isEmpty() || wait_loop || predicting)
        return;
    cancel_requested = false;
    // The index of the regression list is passed to the script as its regression number.
    const int regression = ui->reg_list->currentIndex();
    ui->progressBar->setValue(0);
    ui->progressBar->show();

    QProcess process;
    connect(&process, &QProcess::errorOccurred, this, &MLDensityConvertor::errorOccured);
    // Fixed steps: 10 before the run and 90 after it, whatever the script does.
    ui->progressBar->setValue(10);
    const RunEnd end = runScript(process, mlTrainArguments(train_file, regression, use_Vp, use_Vs, use_Idx),
                                 train_timeout_ms);
    ui->progressBar->setValue(90);

    switch (end) {
    case RunEnd::FailedToStart:
    case RunEnd::TimedOut:
        showRunFailure(end);
        break;
    case RunEnd::Cancelled:
        break;
    case RunEnd::Finished:
        // A process that was killed (by the system for lack of memory, say)
        // or crashed said nothing that could be read: its end is the news,
        // and the dialog stays for another try.
        if (process.exitStatus() == QProcess::CrashExit) {
            show_error(BilingualText(Russian("Процесс ML аварийно остановлен (сбой или завершение системой, например из-за нехватки "
                                             "памяти). Модель не обучена."),
                                     English("The ML process was killed or crashed (stopped by the system, for example for lack of "
                                             "memory). Nothing was trained.")).in(language));
            break;
        }
        try {
            QCoreApplication::processEvents();
            MlTrainOutput out = parseMlTrainOutput(process.readAllStandardOutput());
            // Empty or unreadable output combined with a non-zero exit code is reported as the
            // exit code followed by the last non-empty line of standard error.
            if (out.kind == MlTrainOutput::Kind::Unreadable && process.exitCode() != 0) {
                // A script that failed without its own report: its exit code
                // and the last line of what it wrote to the error stream.
                const QStringList lines =
                    QString::fromUtf8(process.readAllStandardError()).trimmed().split('\n', Qt::SkipEmptyParts);
                QString reason = BilingualText(Russian("Процесс ML завершился с ошибкой (код %1)"),
                                               English("The ML process failed (exit code %1)")).in(language)
                                     .arg(process.exitCode());
                if (!lines.isEmpty())
                    reason += QStringLiteral(": ") + lines.last().trimmed();
                show_error(reason);
                break;
            }
            switch (out.kind) {
            // Unreadable output with exit code 0 is treated like a report of missing libraries,
            // and both close the dialog.
            case MlTrainOutput::Kind::Unreadable:
            case MlTrainOutput::Kind::LibrariesMissing:
                show_error(QStringLiteral("Please install python ML libraries"));
                close();
                break;
            case MlTrainOutput::Kind::TrainFileError:
                show_error(QStringLiteral("Error in train file"));
                break;
            // Any other status ends the run without a message.
            case MlTrainOutput::Kind::OtherStatus:
                break;
            case MlTrainOutput::Kind::Trained:
                // A status 0 printed by a script that did not exit cleanly is not taken as
                // trained.
                if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
                    // Whatever it printed, a script that failed has trained nothing.
                    QString reason = QString::fromUtf8(process.readAllStandardError()).trimmed();
                    if (reason.isEmpty())
                        reason = BilingualText(Russian("Процесс ML завершился с ошибкой"),
                                               English("The ML process failed")).in(language);
                    show_error(reason);
                    break;
                }
                // Flags can only be switched off here: a feature the script did not use stays off
                // for later predictions until setAvailableFeatures sets it again.
                use_Vp = use_Vp && out.vp;
                use_H = use_H && out.depth;
                use_Vs = use_Vs && out.vs;
                use_Idx = use_Idx && out.layer_index;
                ui->cross_val_scores->setText(mlScoreText(out.scores));
                // A cleared vector hides its pair of plots in plot_results.
                if (!use_Vp)
                    out.vp_vec.clear();
                if (!use_H)
                    out.h_vec.clear();
                if (!use_Vs)
                    out.vs_vec.clear();
                if (!use_Idx)
                    out.ind.clear();
                // ind is passed along but is not drawn.
                plot_results(out.vp_vec, out.h_vec, out.vs_vec, out.ind, out.dens_vec, out.dens_pred_vec);
                break;
            }
        } catch (const std::bad_alloc&) {
            // An output too large to hold ends the run as it stands.
        }
        break;
    }
    ui->progressBar->hide();
}

void MLDensityConvertor::plot_results(QVector<double>& v_vec, QVector<double>& h_vec, QVector<double>& vs_vec,
                                      QVector<int>& ind, QVector<double>& dens_vec, QVector<double>& dens_pred_vec)
{
    Q_UNUSED(ind);  // handed over, not drawn
    // Without predicted densities, only the training points are drawn and the difference plots
    // stay hidden.
    const bool predicted = !dens_pred_vec.isEmpty();
    // One density range is shared by all main plots and covers both the observed and the predicted
    // densities.
    const QCPRange dens_range = predicted ? paddedRange({&dens_vec, &dens_pred_vec}) : paddedRange({&dens_vec});
    QVector<double> diff;
    if (predicted) {
        // The difference is taken over the common length: 10 observed and 8 predicted values give
        // 8 differences.
        const int n = std::min(dens_vec.size(), dens_pred_vec.size());
        diff.resize(n);
        for (int i = 0; i < n; ++i)
            diff[i] = dens_pred_vec[i] - dens_vec[i];
    }
    const QCPRange diff_range = predicted ? paddedRange({&diff}) : QCPRange(0, 0);

    struct Pair
    {
        const QVector<double>* feature;
        QCustomPlot* main;
        QCustomPlot* difference;
        const char* label;
    };
    // Three features get plots; the layer index has none.
    const Pair pairs[] = {
        {&v_vec, ui->learning_result_V_axes, ui->learning_result_V_d_axes, "Vp, m/s"},
        {&vs_vec, ui->learning_result_Vs_axes, ui->learning_result_Vs_d_axes, "Vs, m/s"},
        {&h_vec, ui->learning_result_H_axes, ui->learning_result_H_d_axes, "h, m"},
    };
    for (const Pair& p : pairs) {
        if (p.feature->isEmpty()) {
            p.main->hide();
            p.difference->hide();
            continue;
        }
        const QCPRange range = paddedRange({p.feature});
        p.main->clearGraphs();
        p.difference->clearGraphs();
        // Feature and density values are cut to their common length, so each point pairs values
        // with the same sample index.
        const int n = std::min(p.feature->size(), dens_vec.size());
        const QVector<double> x = p.feature->mid(0, n);
        addPoints(p.main, QStringLiteral("Train set"), Qt::red, x, dens_vec.mid(0, n));
        p.main->xAxis->setLabel(QString::fromUtf8(p.label));
        p.main->yAxis->setLabel(QStringLiteral("σ, g/cm3"));
        p.main->xAxis->setRange(range);
        p.main->yAxis->setRange(dens_range);
        showLegend(p.main);
        if (predicted) {
            // The predicted points are cut to the length of the feature points as well.
            const int m = std::min(n, dens_pred_vec.size());
            addPoints(p.main, QStringLiteral("Predict"), Qt::green, x.mid(0, m), dens_pred_vec.mid(0, m));
            // Both sides are cut to the shorter of the two, so x and the differences keep the same
            // length.
            addPoints(p.difference, QStringLiteral("σ(pred) - σ(obs)"), Qt::red, x.mid(0, diff.size()),
                      diff.mid(0, x.size()));
            p.difference->xAxis->setLabel(QString::fromUtf8(p.label));
            p.difference->yAxis->setLabel(QStringLiteral("Δσ, g/cm3"));
            p.difference->xAxis->setRange(range);
            p.difference->yAxis->setRange(diff_range);
            showLegend(p.difference);
        } else {
            p.difference->hide();
        }
    }
    // Every plot is redrawn, hidden ones included.
    for (QCustomPlot* plot : {ui->learning_result_V_axes, ui->learning_result_V_d_axes, ui->learning_result_Vs_axes,
                              ui->learning_result_Vs_d_axes, ui->learning_result_H_axes,
                              ui->learning_result_H_d_axes})
        plot->replot();
}

void MLDensityConvertor::predictDens()
{
    // A script is already waiting in runScript.
    if (wait_loop)
        return;  // one prediction at a time
    // A Cancel arrived while the main window wrote the feature file; its leftover is removed and
    // no script runs.
    if (predicting && cancel_requested) {
        // Cancelled while the feature file was written: nothing to run.
        QFile::remove(mlFeatureFilePath());
        return;
    }
    // When the main window starts the prediction without the Predict button, an earlier Cancel
    // must not stop this run.
    if (!predicting)
        cancel_requested = false;  // started without the Predict button
    const int regression = ui->reg_list->currentIndex();
    ui->progressBar->setValue(0);
    ui->progressBar->show();
    const QStringList args = mlPredictArguments(train_file, regression, use_Vp, use_Vs, use_Idx);

    // A result left by an earlier run must not pass for this one.
    QFile::remove(mlResultFilePath());

    QProcess process;
    // Progress here moves only with the script's output chunks, through processUpdated.
    connect(&process, &QProcess::readyReadStandardOutput, this, &MLDensityConvertor::processUpdated);
    ui->progressBar->setValue(0);
    RunEnd end = runScript(process, args, predict_timeout_ms);
    // Lets a Cancel click or close that is still queued reach requestCancel before the result is
    // judged.
    QCoreApplication::processEvents();
    // A Cancel that came as the script ended still keeps its result out.
    if (cancel_requested)
        end = RunEnd::Cancelled;

    bool success = false;
    switch (end) {
    case RunEnd::FailedToStart:
    case RunEnd::TimedOut:
        showRunFailure(end);
        break;
    case RunEnd::Cancelled:
        break;
    case RunEnd::Finished: {
        const MlPredictVerdict verdict = judgeMlPredictOutput(process.readAllStandardOutput());
        // Success needs both the printed verdict and a clean exit with code 0.
        const bool clean = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (verdict == MlPredictVerdict::Success && clean) {
            success = true;
            // The main window's loadMlResult takes the cube and itself removes both exchange
            // files.
            emit mlSuccess();
        } else if (verdict == MlPredictVerdict::LayerCountsDiffer) {
            show_error(BilingualText(Russian("Количество слоев в обучающей выборке не совпадает с моделью"),
                                     English("Layers counts in train and model are different")).in(language));
        } else {
            QString reason = QString::fromUtf8(process.readAllStandardError()).trimmed();
            if (reason.isEmpty())
                reason = BilingualText(Russian("Процесс ML завершился с ошибкой"),
                                       English("The ML process failed")).in(language);
            show_error(reason);
        }
        break;
    }
    }
    // After a failure, stop or timeout, neither exchange file stays behind.
    if (!success) {
        // Nothing of a failed run stays behind.
        QFile::remove(mlFeatureFilePath());
        QFile::remove(mlResultFilePath());
    }
    ui->progressBar->hide();
    // The prediction is over: closing the dialog now stops nothing.
    predicting = false;
    // The dialog closes after every prediction; with predicting already false and wait_loop empty,
    // its finished handler cancels nothing.
    close();
}
