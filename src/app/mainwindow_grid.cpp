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

#include <QAction>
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

bool hasAnyCell(const vector3D& cells)
{
    for (const vector2D& level : cells)
        for (const auto& row : level)
            if (!row.empty())
                return true;
    return false;
}

// Whether the two grids hold the same cells bit for bit (a NaN cell equals
// a NaN cell of the same bits).
bool sameCells(const vector3D& a, const vector3D& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].size() != b[k].size())
            return false;
        for (std::size_t j = 0; j < a[k].size(); ++j) {
            const auto& ra = a[k][j];
            const auto& rb = b[k][j];
            if (ra.size() != rb.size() ||
                (!ra.empty() && std::memcmp(ra.data(), rb.data(), ra.size() * sizeof(ra.front())) != 0))
                return false;
        }
    }
    return true;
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

    // The calculated field is computed on the grid's x and y nodes.
    if (const std::vector<double> g = geometry_of_nodes(x_calc, y_calc); !g.empty())
        calculated_params = g;

    followDensityGrid();
}

void MainWindow::followDensityGrid()
{
    if (!den_grid.empty()) {
        const auto [lowest, highest] = finite_range(den_grid);
        surf->texture_min = lowest;
        surf->texture_max = highest;
    }
    // The stored operators stay only while their keys are the model's.
    dropStaleOperators();
    // A misfit of the grid replaced no longer describes the model (one of a
    // field no forward of this window computed is taken off the line).
    if (!calculated_key_set && misfit_label)
        misfit_label->clear();
    showMisfitState();
}

bool MainWindow::editDensityGrid(const std::function<bool(vector3D&)>& edit, GridRedraw redraw)
{
    UndoRecord before = gridSnapshot();
    bool done = false;
    try {
        done = edit(den_grid);
    } catch (...) {
        // Out of memory midway (reported where the command began): the grid
        // as it was, and no snapshot of it.
        if (!before.grid.empty())
            den_grid = std::move(before.grid);
        throw;
    }
    if (!done) {
        // A refusal leaves the grid as it was, even one that gave up midway.
        if (!before.grid.empty() && !sameCells(den_grid, before.grid))
            den_grid = std::move(before.grid);
        return false;
    }
    // The snapshot holds no cells for a grid without any.
    if (before.grid.empty() ? !hasAnyCell(den_grid) : sameCells(den_grid, before.grid))
        return false;
    keepUndoSnapshot(std::move(before));
    followDensityGrid();
    if (ui && redraw == GridRedraw::DensityCube) {
        on_view_dens_triggered();
    } else if (ui) {
        if (ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked())
            show3Dgrid();
        else if (ui->view_horizons->isChecked())
            showHorizons();
    }
    return true;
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
    d.word(observed_field.unmasked_values().size());
    for (const auto& row : observed_field.unmasked_values())
        d.values(row);
    d.values(observed_field.geometry());
    return d.value();
}

namespace {

void cube(Digest& d, const vector3D& cells)
{
    d.word(cells.size());
    for (const vector2D& level : cells) {
        d.word(level.size());
        for (const auto& row : level)
            d.values(row);
    }
}

template <typename Row>
void rows(Digest& d, const std::vector<Row>& grid)
{
    d.word(grid.size());
    for (const Row& row : grid)
        d.values(row);
}

void text(Digest& d, const QString& s)
{
    d.word(quint64(s.size()));
    d.bytes(s.constData(), std::size_t(s.size()) * sizeof(QChar));
}

}  // namespace

quint64 MainWindow::projectContentKey() const
{
    Digest d;
    cube(d, den_grid);
    d.values(x_calc);
    d.values(y_calc);
    d.values(z_calc);
    d.number(expansion_factor);
    d.number(calc_height);
    d.word(horizons.size());
    for (const field2D& h : horizons.unmasked_depths())
        rows(d, h);
    d.values(horizons.geometry());
    d.values(densities);
    d.word(fixed.size());
    for (bool f : fixed)
        d.word(f ? 1 : 0);
    d.word(layers_names.size());
    for (const QString& name : layers_names)
        text(d, name);
    d.word(horizons.all_blanks().size());
    for (const node_mask& m : horizons.all_blanks())
        rows(d, m);
    rows(d, observed_field.unmasked_values());
    d.values(observed_field.geometry());
    rows(d, observed_field.blanks());
    rows(d, Vz_calculated);
    d.values(calculated_params);
    for (const vector3D* c : {&Vp_grid, &Vs_grid, &regularizer, &regularizer_read})
        cube(d, *c);
    for (const std::vector<double>* v : {&x_vp, &y_vp, &z_vp, &x_vs, &y_vs, &z_vs, &x_reg, &y_reg, &z_reg})
        d.values(*v);
    rows(d, profiles_scheme);
    d.word(faults.inline_type ? 1 : 0);
    d.word(faults.sticks.size());
    for (const auto& fault : faults.sticks) {
        d.word(fault.size());
        for (const auto& stick : fault)
            d.values(stick);
    }
    d.word(faults.names.size());
    for (const QString& name : faults.names)
        text(d, name);
    for (const auto* numbers : {&faults.inlines, &faults.crosslines}) {
        d.word(numbers->size());
        for (const auto& fault : *numbers)
            rows(d, fault);
    }
    return d.value();
}

void MainWindow::noteProjectSaved()
{
    saved_content_key = projectContentKey();
    saved_content_key_set = true;
}

bool MainWindow::projectModified() const
{
    return !saved_content_key_set || saved_content_key != projectContentKey();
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

QString MainWindow::misfitOutOfDateText(Language lang)
{
    return BilingualText(Russian("Невязка устарела: модель или поле изменены после расчёта"),
                         English("Misfit out of date: the model or the field changed since the forward")).in(lang);
}
