// Putting a new density grid in place, and telling whether the calculated
// field still belongs to the model: every command that replaces the density
// grid with its nodes goes through placeDensityGrid, so what derives from the
// grid is brought into line in one way.
#include "app/mainwindow.h"

#include "app/mainwindowform.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "views/crop_rules.h"
#include "views/surf.h"

#include <QLabel>

#include <cstring>

#include <xxhash.h>


namespace {

bool sameShape(const vector3D& a, const vector3D& b)
{
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    if (a.front().size() != b.front().size())
        return false;
    return a.front().empty() || a.front().front().size() == b.front().front().size();
}

// A 64-bit XXH3 digest of what is fed to it (a whole model is read at
// every redraw of the calculated map, so it has to be quick).
class Digest
{
public:
    Digest() : state_(XXH3_createState())
    {
        if (state_)
            XXH3_64bits_reset(state_);
    }
    ~Digest() { XXH3_freeState(state_); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void bytes(const void* data, std::size_t size)
    {
        if (state_)
            XXH3_64bits_update(state_, data, size);
    }
    void word(quint64 v) { bytes(&v, sizeof v); }
    void number(double v) { bytes(&v, sizeof v); }
    template <typename T>
    void values(const std::vector<T>& v)
    {
        word(v.size());
        if (!v.empty())
            bytes(v.data(), v.size() * sizeof(T));
    }
    // 0 when the state could not be made: every digest then compares equal,
    // and the calculated map is never marked out of date.
    quint64 value() const { return state_ ? XXH3_64bits_digest(state_) : 0; }

private:
    XXH3_state_t* state_;
};

} // namespace

void MainWindow::placeDensityGrid(vector3D cells, std::vector<double> x, std::vector<double> y,
                                  std::vector<double> z, GridHistory history, const std::array<int, 6>* crop)
{
    switch (history) {
    case GridHistory::Clear:
        undo_stack.clear();  // the snapshots belong to the model replaced
        break;
    case GridHistory::Snapshot:
        update_undo(1);
        break;
    case GridHistory::Keep:
        break;
    }
    const bool sameNodes = sameShape(cells, den_grid) && x == x_calc && y == y_calc && z == z_calc;

    den_grid = std::move(cells);
    x_calc = std::move(x);
    y_calc = std::move(y);
    z_calc = std::move(z);
    // The 3D view draws the model on its own nodes.
    x_norm = x_calc;
    y_norm = y_calc;
    z_norm = z_calc;
    if (!x_calc.empty() && !y_calc.empty() && !z_calc.empty())
        model_bounds = {{x_calc.front(), x_calc.back(), y_calc.front(), y_calc.back(), z_calc.front(),
                         z_calc.back()}};

    // The crop of the 3D view stays while the grid lies on the same nodes;
    // otherwise it takes the whole grid (or what the command mapped it to).
    if (crop)
        crop_borders = *crop;
    else if (!sameNodes)
        crop_borders = crop::whole_cube(den_grid);

    if (!den_grid.empty()) {
        const auto [lowest, highest] = finite_range(den_grid);
        surf->texture_min = lowest;
        surf->texture_max = highest;
    }

    // The calculated field is computed on the grid's x and y nodes.
    if (const std::vector<double> g = geometry_of_nodes(x_calc, y_calc); !g.empty())
        calculated_params = g;

    // The stored operators stay only while their keys are the model's.
    dropStaleOperators();
    // A misfit of the grid replaced no longer describes the model (one of a
    // field no forward of this window computed is taken off the line).
    if (!calculated_key_set && misfit_label)
        misfit_label->clear();
    showMisfitState();
}

quint64 MainWindow::calculatedInputsKey() const
{
    Digest d;
    d.word(den_grid.size());
    for (const vector2D& level : den_grid) {
        d.word(level.size());
        for (const auto& row : level)
            d.values(row);
    }
    d.values(x_calc);
    d.values(y_calc);
    d.values(z_calc);
    d.number(calc_height);
    d.word(Vz_observed.size());
    for (const auto& row : Vz_observed)
        d.values(row);
    d.values(observed_params);
    return d.value();
}

void MainWindow::noteCalculatedFromModel()
{
    calculated_key = calculatedInputsKey();
    calculated_key_set = true;
}

bool MainWindow::calculatedOutOfDate() const
{
    // While a forward or an inversion runs its own calculated field is
    // shown; a field no forward of this window computed (or one a stop cut
    // short) is not told either way.
    if (Vz_calculated.empty() || inversion_running || forward_running || !calculated_key_set)
        return false;
    return calculated_key != calculatedInputsKey();
}

void MainWindow::showMisfitState()
{
    if (!calculatedOutOfDate())
        return;
    if (misfit_label)
        misfit_label->setText(misfitOutOfDateText(language));
    // The map tells it too (and the misfit line again, see calc_rms).
    if (ui)
        plotCalculated();
}

QString MainWindow::misfitOutOfDateText(int lang)
{
    return BilingualText(Russian("Невязка устарела: модель или поле изменены после расчёта"),
                         English("Misfit out of date: the model or the field changed since the forward")).in(lang);
}
