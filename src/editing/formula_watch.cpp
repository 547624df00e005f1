/*
 * The hooks and messages the main window uses around a formula run. userFormulaWatch ties the
 * worker's watch to the window's abort flag, its time limit and a yes/no question, and
 * FormulaStatusText puts a note in the progress label while the formula runs. The other functions
 * turn a failed run's status, fault or bad cell value into a bilingual message, and any formula
 * text they show is cut by readableFormulaText.
 */
#include "editing/formula_watch.h"

#include "app/interaction.h"
#include "app/mainwindow.h"
#include "common/bilingual_text.h"
#include "editing/formula_worker.h"
#include "common/path_text.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>

grid_formula::Watch userFormulaWatch(MainWindow& w)
{
    grid_formula::Watch watch;
    // The lambdas hold w by reference, so the watch must not outlive the window; the abort flag is
    // read again each time the watch asks.
    watch.stop_requested = [&w] { return w.abort_requested; };
    watch.time_limit_ms = w.formula_time_limit_ms;
    // The elapsed milliseconds are shown as whole seconds (65400 gives 65). Any answer but No, the
    // default Yes included, lets the run go on.
    watch.go_on = [&w](qint64 elapsed_ms) {
        const QString text = BilingualText(Russian("Формула вычисляется уже %1 с. Продолжить вычисление?"),
                                           English("The formula has been running for %1 s. Do you want to go on?")).in(w.language)
                                 .arg(elapsed_ms / 1000);
        return interaction()->question(QStringLiteral("Tolmera3D"), text, QMessageBox::Yes | QMessageBox::No,
                                       QMessageBox::Yes, &w)
            != QMessageBox::No;
    };
    return watch;
}

FormulaStatusText::FormulaStatusText(MainWindow& w) : keep(w.progress_label)
{
    // The note is written only when the window has a progress label.
    if (w.progress_label)
        w.progress_label->setText(BilingualText(Russian("Вычисляется формула. Нажмите Esc, чтобы прервать."),
                                                English("Computing the formula. Press Esc to stop it.")).in(w.language));
}

namespace {

// The most characters of a formula's text a message shows.
constexpr int kReadableChars = 300;

}  // namespace

QString readableFormulaText(Language language, const QString& text, qint64 full_length)
{
    // The larger of the stated full length and the text's own size is used, so a caller that has
    // already cut the text still reports its whole length. For example, 1200 characters give the
    // first 300 and a note of 1200 in all, while 300 or fewer come back whole.
    const qint64 length = std::max<qint64>(full_length, text.size());
    if (length <= kReadableChars)
        return text;
    return text.left(kReadableChars)
        + BilingualText(Russian("… (текст обрезан, всего символов: %1)"),
                        English("… (the text is cut, %1 characters in all)")).in(language)
              .arg(length);
}

namespace {

QString megabytes(quint64 bytes)
{
    // Bytes over 1048576, with one decimal: 3670016 bytes give "3.5".
    return QString::number(double(bytes) / (1 << 20), 'f', 1);
}

// What a message says of the worker's answer being unusable: it may be the
// installation's fault.
QString installationText(Language language)
{
    return BilingualText(Russian("Возможно, установка программы повреждена."),
                         English("The installation may be damaged.")).in(language);
}

}  // namespace

QString formulaFailureText(Language language, grid_formula::FormulaStatus status, int signal,
                           const grid_formula::WorkerFault& fault, const QString& formula)
{
    using grid_formula::FormulaStatus;
    const QString unchanged = BilingualText(Russian("Плотностной грид не изменён."),
                                            English("The density grid is unchanged.")).in(language);
    // Runs of whitespace, line breaks among them, are collapsed before cutting, so they do not use
    // up the 300 shown characters.
    const QString name = readableFormulaText(language, formula.simplified(), formula.simplified().size());
    switch (status) {
    case FormulaStatus::OutOfMemory:
        return BilingualText(Russian("Формуле не хватило памяти: %1\n%2"),
                             English("The formula ran out of memory: %1\n%2")).in(language)
            .arg(name, unchanged);
    case FormulaStatus::Crashed: {
        // strsignal is called only for a positive signal; otherwise the message says the process
        // ended without an answer.
        const char* what = signal > 0 ? ::strsignal(signal) : nullptr;
        const QString how = signal > 0
            ? BilingualText(Russian("сигнал %1, %2"),
                            English("signal %1, %2")).in(language).arg(signal).arg(QString::fromLocal8Bit(what))
            : BilingualText(Russian("без ответа"), English("without an answer")).in(language);
        return BilingualText(Russian("Процесс, вычислявший формулу, аварийно завершился (%1): %2\n%3"),
                             English("The process computing the formula crashed (%1): %2\n%3")).in(language)
            .arg(how, name, unchanged);
    }
    case FormulaStatus::JobMemory: {
        const QString size = megabytes(fault.bytes);
        // Memory::make fills the folder only for open or reserve errors other than ENOMEM, so an
        // empty folder means that memory ran short or that mapping failed.
        if (fault.folder.isEmpty())
            return BilingualText(Russian("Не хватает памяти для данных формулы (%1 МБ). %2"),
                                 English("There is not enough memory for the formula's data (%1 MB). %2")).in(language)
                .arg(size, unchanged);
        const QString folder = shown_path(fault.folder);
        // A full folder, an exceeded quota or a file too large all get the "no room" message; any
        // other error is given through strerror.
        if (fault.error == ENOSPC || fault.error == EDQUOT || fault.error == EFBIG)
            return BilingualText(Russian("Во временной папке %1 нет места для данных формулы (%2 МБ). %3"),
                                 English("The temporary folder %1 has no room for the formula's data (%2 MB). %3")).in(language)
                .arg(folder, size, unchanged);
        return BilingualText(Russian("Не удалось разместить данные формулы во временной папке %1: %2. %3"),
                             English("The formula's data cannot be kept in the temporary folder %1: %2. %3")).in(language)
            .arg(folder, QString::fromLocal8Bit(::strerror(fault.error)), unchanged);
    }
    case FormulaStatus::EndedEarly:
        return BilingualText(Russian("Процесс вычисления формул (%1) завершился, не дав ответа (код %2). %3 %4"),
                             English("The formula process (%1) ended before it gave its answer (exit code %2). %3 %4")).in(language)
            .arg(shown_path(grid_formula::formulaWorkerPath()))
            .arg(fault.exit_code)
            .arg(installationText(language), unchanged);
    case FormulaStatus::BadAnswer:
        return BilingualText(Russian("Ответ процесса вычисления формул (%1) не соответствует заданию; процесс остановлен. %2 %3"),
                             English("The formula process (%1) gave an answer that does not fit its task; it was stopped. %2 %3")).in(language)
            .arg(shown_path(grid_formula::formulaWorkerPath()), installationText(language), unchanged);
    case FormulaStatus::AddressLimit:
        return BilingualText(Russian("Ограничение адресного пространства (ulimit -v) в %1 МБ слишком мало для процесса "
                                     "вычисления формул: его интерпретатору нужно не менее %2 МБ. %3"),
                             English("The address-space limit (ulimit -v) of %1 MB is too low for the formula process: its "
                                     "script engine needs at least %2 MB. %3")).in(language)
            .arg(megabytes(fault.limit), megabytes(grid_formula::kWorkerAddressSpace), unchanged);
    // Every status without its own case gets the message that the process could not be started.
    default:
        return BilingualText(Russian("Не удалось запустить процесс вычисления формул (%1). %2"),
                             English("The formula process could not be started (%1). %2")).in(language)
            .arg(shown_path(grid_formula::formulaWorkerPath()), unchanged);
    }
}

QString cellValueText(Language language, double value)
{
    // NotANumber leaves the switch and gets the message after it.
    switch (grid_formula::cell_value_fault(value)) {
    case grid_formula::CellValueFault::NotANumber:
        break;
    case grid_formula::CellValueFault::Infinite:
        return BilingualText(Russian("бесконечное значение"), English("an infinite value")).in(language);
    case grid_formula::CellValueFault::BeyondSinglePrecision:
        return BilingualText(Russian("значение %1 за пределами одинарной точности"),
                             English("the value %1, beyond the single-precision range")).in(language)
            .arg(value, 0, 'g', 6);
    }
    return BilingualText(Russian("значение, не являющееся числом"),
                         English("a value that is not a number")).in(language);
}

QString emptyFormulaText(Language language, int layer)
{
    // A negative layer stands for the single grid formula; otherwise the layer is shown counting
    // from 1, so layer 0 appears as layer 1.
    if (layer < 0)
        return BilingualText(Russian("Формула пуста. Плотностной грид не изменён."),
                             English("The formula is empty. The density grid is unchanged.")).in(language);
    return BilingualText(Russian("Формула слоя %1 пуста. Плотностной грид не изменён."),
                         English("The formula of layer %1 is empty. The density grid is unchanged.")).in(language)
        .arg(layer + 1);
}
