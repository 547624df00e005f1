/*
 * Checks a run's inputs for values that are not finite and for blank nodes, and builds the
 * messages reporting them in the chosen language. non_finite_input_text tests the density grid,
 * the observed field, each horizon and then the regularizer, skipping absent ones. It returns a
 * message for the first grid with such a value, or an empty string when none has one.
 * blank_input_note gathers blank counts of the observed field and of the horizons into one line.
 */
#include "engine/run_inputs.h"

#include "common/bilingual_text.h"
#include "common/grid_helpers.h"

#include <QStringList>

namespace {

const char* const unchanged_ru = " Расчёт не запущен, модель не изменена.";
const char* const unchanged_en = " The run was not started; the model is unchanged.";

QString cube_text(const NonFiniteCells& c, const QString& grid, Language language)
{
    // Level, row and column are shown counted from 1, one more than the stored indices. The
    // sentence that the run was not started and the model is unchanged is appended.
    return BilingualText(Russian("%1 содержит значения, не являющиеся конечными числами (NaN или бесконечность): %2 ячеек, "
                                 "первая — уровень %3, строка %4, столбец %5."),
                         English("%1 holds values that are not finite numbers (NaN or infinity): %2 cells, the first at "
                                 "level %3, row %4, column %5.")).in(language)
               .arg(grid)
               .arg(c.count)
               .arg(c.level + 1)
               .arg(c.row + 1)
               .arg(c.column + 1)
           + BilingualText(Russian(unchanged_ru), English(unchanged_en)).in(language);
}

QString map_text(const NonFiniteCells& c, const QString& grid, Language language)
{
    // The same message for a 2D grid, which has no level.
    return BilingualText(Russian("%1 содержит значения, не являющиеся конечными числами (NaN или бесконечность): %2 узлов, "
                                 "первый — строка %3, столбец %4."),
                         English("%1 holds values that are not finite numbers (NaN or infinity): %2 nodes, the first at "
                                 "row %3, column %4.")).in(language)
               .arg(grid)
               .arg(c.count)
               .arg(c.row + 1)
               .arg(c.column + 1)
           + BilingualText(Russian(unchanged_ru), English(unchanged_en)).in(language);
}

}  // namespace

QString non_finite_input_text(const RunInputs& inputs, Language language)
{
    // The checks stop at the first grid with a non-finite value, so only that grid is named even
    // when later grids hold some too.
    if (inputs.density) {
        const NonFiniteCells c = non_finite_cells(*inputs.density);
        if (c.any())
            return cube_text(c, BilingualText(Russian("3D грид плотности"),
                                              English("The 3D density grid")).in(language), language);
    }
    if (inputs.observed) {
        // Only the values returned by unmasked_values are checked.
        const NonFiniteCells c = non_finite_cells(inputs.observed->unmasked_values());
        if (c.any())
            return map_text(c, BilingualText(Russian("Наблюденное поле"),
                                             English("The observed field")).in(language), language);
    }
    if (inputs.horizons) {
        for (std::size_t n = 0; n < inputs.horizons->size(); ++n) {
            const NonFiniteCells c = non_finite_cells(inputs.horizons->unmasked(n));
            if (c.any())
                return map_text(c, BilingualText(Russian("Горизонт %1"),
                                                 English("Horizon %1")).in(language).arg(n + 1), language);
        }
    }
    if (inputs.regularizer) {
        const NonFiniteCells c = non_finite_cells(*inputs.regularizer);
        if (c.any())
            return cube_text(c, BilingualText(Russian("Регуляризатор"),
                                              English("The regularizer")).in(language), language);
    }
    return QString();
}

QString blank_input_note(const RunInputs& inputs, Language language)
{
    QStringList notes;
    // Observed-field blanks get their own note, as nodes left out, while horizon blanks are
    // gathered into a single note, as nodes read as 0.
    if (inputs.observed && inputs.observed->any_blank())
        notes << BilingualText(Russian("Пустые узлы наблюденного поля (без данных) не учтены: %1"),
                               English("Blank nodes of the observed field (no data) left out: %1")).in(language)
                     .arg(inputs.observed->blank_count());
    QStringList grids;
    if (inputs.horizons) {
        for (std::size_t i = 0; i < inputs.horizons->size(); ++i) {
            if (inputs.horizons->any_blank(i))
                grids << BilingualText(Russian("%1 в горизонте %2"), English("%1 in horizon %2")).in(language)
                             .arg(inputs.horizons->blank_count(i))
                             .arg(i);  // as the blank question counts them: the model's top is 0
        }
    }
    if (!grids.isEmpty())
        notes << BilingualText(Russian("Пустые узлы (бланки), прочитанные как 0: %1"),
                               English("Blank nodes read as 0: %1")).in(language)
                     .arg(grids.join(QStringLiteral(", ")));
    // Notes are joined with "; "; with no blanks anywhere the result is an empty string.
    return notes.join(QStringLiteral("; "));
}
