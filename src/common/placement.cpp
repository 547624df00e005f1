/*
 * Builds the texts, in both languages, about a map that lies on nodes other than the model's, and
 * keeps the user's agreements to combine such pairs anyway. Each grid description holds at least
 * six values: 2 and 3 are the first and last x, 4 and 5 the first and last y, and the model's
 * values 0 and 1 serve as node counts per axis. Shorter vectors give empty text. offset_text
 * supplies the middle of both question_text and off_nodes_note. Agreements::must_ask checks
 * compare_nodes first and then the recorded pairs, and agree records a pair only while must_ask
 * would still ask.
 */
#include "common/placement.h"

#include "common/bilingual_text.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace placement {

namespace {

// Ten significant digits keep seven-digit metre coordinates with decimals in fixed notation:
// 6712345.25 stays as written.
QString coordinate(double v) { return QString::number(v, 'g', 10); }

// "x 610012–615962, y 5400037–5404487" (en dashes): the first node of
// each axis, then its last, so that a map whose rows run the other way
// shows it.
QString extent(const std::vector<double>& g)
{
    const QString dash = QString(QChar(0x2013));
    return QStringLiteral("x ") + coordinate(g[2]) + dash + coordinate(g[3]) + QStringLiteral(", y ") +
           coordinate(g[4]) + dash + coordinate(g[5]);
}

// The caller guarantees at least six values. These six identify a placement in Agreements.
std::array<double, 6> first_six(const std::vector<double>& g)
{
    std::array<double, 6> out{};
    std::copy(g.begin(), g.begin() + 6, out.begin());
    return out;
}

// A number of steps with at most two decimals: "0.5", "-1", "0.03".
QString steps_number(double steps)
{
    // 0.499 rounds to "0.50" and becomes "0.5"; 2.0 gives "2.00", then "2.", then "2"; -0.001
    // gives "-0.00", then "-0", then "0". The zero-chopping stops at the point, so "10.00" keeps
    // its 10.
    QString t = QString::number(std::round(steps * 100) / 100, 'f', 2);
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    if (t == QStringLiteral("-0"))
        t = QStringLiteral("0");
    return t;
}

QString signed_metres(double v)
{
    const QString t = coordinate(v);
    return v > 0 ? QStringLiteral("+") + t : t;
}

QString signed_steps(double v)
{
    const QString t = steps_number(v);
    // 0.003 shows as "0", so the test on the text keeps it from becoming "+0".
    return v > 0 && t != QStringLiteral("0") ? QStringLiteral("+") + t : t;
}

}  // namespace

QString offset_text(const std::vector<double>& map, const std::vector<double>& model, Language language)
{
    if (map.size() < 6 || model.size() < 6)
        return QString();
    QStringList axes;
    for (int axis = 0; axis < 2; ++axis) {
        // With n nodes the step is span / (n - 1). A single node gives step 0, so no step count is
        // added for that axis.
        const double n = model[axis];
        const double first_map = map[2 + 2 * axis], last_map = map[3 + 2 * axis];
        const double first_model = model[2 + 2 * axis], last_model = model[3 + 2 * axis];
        const double step_map = n > 1 ? (last_map - first_map) / (n - 1) : 0.0;
        const double step_model = n > 1 ? (last_model - first_model) / (n - 1) : 0.0;
        // Only the first nodes are compared; a different step shows up in the step note below.
        const double offset = first_map - first_model;
        const QString name = axis == 0 ? QStringLiteral("x") : QStringLiteral("y");
        // A map starting at x 610037 against a model starting at 610012 with a 50 m step gives "x
        // +25 m (+0.5 step)".
        QString t = BilingualText(Russian("по %1 на %2 м"), English("%1 %2 m")).in(language).arg(name, signed_metres(offset));
        if (step_model != 0 && offset != 0) {
            const QString steps = signed_steps(offset / step_model);
            // Any ratio below 1.005 is shown as at most "1", so the singular follows the shown
            // number. Russian uses one form for both.
            const bool one = std::fabs(offset / step_model) < 1.005;  // "0.5 step", "1 step", "2 steps"
            t += (one ? BilingualText(Russian(" (в шагах: %1)"), English(" (%1 step)"))
                      : BilingualText(Russian(" (в шагах: %1)"), English(" (%1 steps)")))
                     .in(language)
                     .arg(steps);
        }
        // Multiplying by n - 1 turns this into: the step difference summed across the grid exceeds
        // kSameNodesFraction of one model step at the last node.
        if (std::fabs(step_map - step_model) > kSameNodesFraction * std::fabs(step_model) / std::max(1.0, n - 1))
            t += BilingualText(Russian(", шаг %1 м вместо %2 м"), English(", step %1 m instead of %2 m"))
                     .in(language)
                     .arg(QString::number(step_map, 'g', 6), QString::number(step_model, 'g', 6));
        axes << t;
    }
    return axes.join(QStringLiteral(", "));
}

QString question_text(Placed what, const std::vector<double>& map, const std::vector<double>& model, Language language,
                      OnNo on_no)
{
    if (map.size() < 6 || model.size() < 6)
        return QString();
    const QString m = extent(map), g = extent(model), offsets = offset_text(map, model, language);
    const bool field = what == Placed::ObservedField;
    // The two extents and the per-axis offsets, worded for the kind of map.
    const QString where =
        (field ? BilingualText(Russian("Наблюденное поле занимает %1; модель — %2. Поле смещено от узлов модели %3."),
                               English("The observed field lies at %1; the model at %2. The field is off the "
                                       "model's nodes by %3."))
               : BilingualText(Russian("Горизонты занимают %1; модель — %2. Горизонты смещены от узлов модели %3."),
                               English("The horizons lie at %1; the model at %2. The horizons are off the model's "
                                       "nodes by %3.")))
            .in(language)
            .arg(m, g, offsets);
    const BilingualText yes =
        field ? BilingualText(Russian(" «Да» — сравнить поле с моделью так, как если бы их узлы совпадали."),
                              English(" Yes compares the field with the model as if their nodes were the same."))
              : BilingualText(Russian(" «Да» — совместить горизонты с моделью так, как если бы их узлы совпадали."),
                              English(" Yes combines the horizons with the model as if their nodes were the same."));
    // on_no picks the No sentence: a stop, or a forward run that leaves misfit and residual empty.
    const BilingualText no =
        on_no == OnNo::GoesOnWithoutComparison
            ? BilingualText(Russian(" «Нет» — рассчитать поле модели без сравнения: невязка и разностное "
                                    "поле останутся пустыми."),
                            English(" No calculates the model's field without the comparison: the misfit and "
                                    "the residual stay empty."))
            : BilingualText(Russian(" «Нет» — отменить команду, ничего не изменив."),
                            English(" No stops the command and changes nothing."));
    // Each piece begins with a space, so the sentences join into one paragraph.
    return where + yes.in(language) + no.in(language)
           + BilingualText(Russian(" Всё равно сравнить их?"), English(" Compare them anyway?")).in(language);
}

QString off_nodes_note(Placed what, const std::vector<double>& map, const std::vector<double>& model, Language language)
{
    // Empty unless compare_nodes reports Moved.
    if (compare_nodes(map, model) != NodeMatch::Moved)
        return QString();
    const QString offsets = offset_text(map, model, language);
    return (what == Placed::ObservedField
                ? BilingualText(Russian("Наблюденное поле лежит не в узлах модели: %1; команды, сравнивающие их, "
                                        "спросят, как быть."),
                                English("The observed field lies off the model's nodes: %1; the commands that "
                                        "compare them will ask first."))
                : BilingualText(Russian("Горизонты лежат не в узлах модели: %1; команды, совмещающие их, спросят, "
                                        "как быть."),
                                English("The horizons lie off the model's nodes: %1; the commands that combine them "
                                        "will ask first.")))
        .in(language)
        .arg(offsets);
}

QString forward_without_comparison_note(Language language)
{
    return BilingualText(Russian("Поле модели рассчитано без сравнения с наблюденным полем, лежащим в "
                                 "других узлах: невязка и разностное поле не вычислены."),
                         English("The model's field was calculated without comparing it with the observed "
                                 "field, which lies on other nodes: no misfit or residual."))
        .in(language);
}

bool Agreements::allows(Placed what, const std::vector<double>& map, const std::vector<double>& model) const
{
    return !must_ask(what, map, model);
}

bool Agreements::must_ask(Placed what, const std::vector<double>& map, const std::vector<double>& model) const
{
    // Maps on the same nodes, or not comparable, never need a question.
    if (compare_nodes(map, model) != NodeMatch::Moved)
        return false;
    const std::array<double, 6> a = first_six(map), b = first_six(model);
    // Exact equality of all six values; any change to either placement asks again.
    for (const Pair& p : pairs)
        if (p.what == what && p.map == a && p.model == b)
            return false;
    return true;
}

void Agreements::agree(Placed what, const std::vector<double>& map, const std::vector<double>& model)
{
    // Records only a pair that would be asked about, so the same pair is never stored twice.
    if (map.size() < 6 || model.size() < 6 || !must_ask(what, map, model))
        return;
    pairs.push_back({what, first_six(map), first_six(model)});
}

void Agreements::forget(Placed what)
{
    // Erase-remove over all pairs of this kind; agreements about the other kind remain.
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [what](const Pair& p) { return p.what == what; }),
                pairs.end());
}

}  // namespace placement
