#include "common/placement.h"

#include <algorithm>

namespace placement {

namespace {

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

std::array<double, 6> first_six(const std::vector<double>& g)
{
    std::array<double, 6> out{};
    std::copy(g.begin(), g.begin() + 6, out.begin());
    return out;
}

}  // namespace

QString question_text(Placed what, const std::vector<double>& map, const std::vector<double>& model, int language)
{
    if (map.size() < 6 || model.size() < 6)
        return QString();
    const QString m = extent(map), g = extent(model);
    if (language == 0)
        return (what == Placed::ObservedField
                    ? QString::fromUtf8("Наблюденное поле занимает %1; модель — %2. Всё равно сравнить их?")
                    : QString::fromUtf8("Горизонты занимают %1; модель — %2. Всё равно сравнить их?"))
            .arg(m, g);
    return (what == Placed::ObservedField ? QStringLiteral("The observed field lies at %1; the model at %2. Compare them anyway?")
                                          : QStringLiteral("The horizons lie at %1; the model at %2. Compare them anyway?"))
        .arg(m, g);
}

bool Agreements::allows(Placed what, const std::vector<double>& map, const std::vector<double>& model) const
{
    return !must_ask(what, map, model);
}

bool Agreements::must_ask(Placed what, const std::vector<double>& map, const std::vector<double>& model) const
{
    if (compare_nodes(map, model) != NodeMatch::Moved)
        return false;
    const std::array<double, 6> a = first_six(map), b = first_six(model);
    for (const Pair& p : pairs)
        if (p.what == what && p.map == a && p.model == b)
            return false;
    return true;
}

void Agreements::agree(Placed what, const std::vector<double>& map, const std::vector<double>& model)
{
    if (map.size() < 6 || model.size() < 6 || !must_ask(what, map, model))
        return;
    pairs.push_back({what, first_six(map), first_six(model)});
}

void Agreements::forget(Placed what)
{
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [what](const Pair& p) { return p.what == what; }),
                pairs.end());
}

}  // namespace placement
