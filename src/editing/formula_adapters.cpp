// The two commands that run user formulas in the worker: a grid formula
// over every cell of the density grid, and a per-layer velocity-to-density
// conversion whose script rows the worker calls. Each fills a job's columns,
// runs it (formula_worker_run.cpp) and takes its results.
#include "editing/formula_worker.h"

#include "common/grid_helpers.h"
#include "editing/layers.h"

#include <algorithm>
#include <utility>

namespace grid_formula {

namespace {

// The argument columns of a grid formula's job: dens, Vp, Vs, R, h; the
// grids that do not fit give 0. `cells`: the calls, one per cell.
std::vector<ColumnKind> grid_formula_kinds(const vector3D& density, const vector3D& vp, const vector3D& vs,
                                           const vector3D& regularizer, std::size_t* cells)
{
    std::size_t total = 0;
    for (const vector2D& level : density)
        for (const std::vector<data_type>& row : level)
            total += row.size();
    *cells = total;
    const auto grid = [&density](const vector3D& g) {
        return grid_fits(g, density) ? ColumnKind::Float : ColumnKind::Zero;
    };
    return {ColumnKind::Float, grid(vp), grid(vs), grid(regularizer), ColumnKind::Double};
}

// The columns of a conversion's script calls: Vp, Vs, h.
std::vector<ColumnKind> script_conversion_kinds(const velocity_density::ConversionInput& in)
{
    const bool with_vp = in.vp && !in.vp->empty();
    const bool with_vs = in.vs && !in.vs->empty();
    return {with_vp ? ColumnKind::Float : ColumnKind::Zero, with_vs ? ColumnKind::Float : ColumnKind::Zero,
            ColumnKind::Double};
}

}  // namespace

quint64 grid_formula_need_bytes(const vector3D& density, const vector3D& vp, const vector3D& vs,
                                const vector3D& regularizer)
{
    std::size_t cells = 0;
    const std::vector<ColumnKind> kinds = grid_formula_kinds(density, vp, vs, regularizer, &cells);
    return FormulaJob::bytes(kinds, cells, false) + kWorkerBytes;
}

quint64 script_conversion_need_bytes(const velocity_density::ConversionInput& in,
                                     const std::vector<velocity_density::LayerFormula>& per_layer)
{
    const auto scripts = std::count_if(per_layer.begin(), per_layer.end(), [](const velocity_density::LayerFormula& f) {
        return f.type == velocity_density::Script;
    });
    if (scripts == 0)
        return 0;
    return FormulaJob::bytes(script_conversion_kinds(in), velocity_density::conversion_cells(in), scripts > 1)
        + kWorkerBytes;
}

FormulaResult evaluate_grid_formula(const QString& formula, const vector3D& density, const std::vector<double>& z,
                                    const vector3D& vp, const vector3D& vs, const vector3D& regularizer,
                                    vector3D& out, const Progress& progress, const Watch* watch)
{
    FormulaResult result;
    if (density.empty() || z.size() < (density.size() > 1 ? 2u : 1u)) {
        result.status = FormulaStatus::EmptyGrid;
        return result;
    }
    std::size_t total = 0;
    const std::vector<ColumnKind> kinds = grid_formula_kinds(density, vp, vs, regularizer, &total);
    FormulaJob job(kinds, total, 1, false);
    if (!job.ok()) {
        result.status = FormulaStatus::JobMemory;
        result.fault = job.fault();
        return result;
    }
    float* const columns[4] = {job.floats(0), job.floats(1), job.floats(2), job.floats(3)};
    const vector3D* const grids[4] = {&density, &vp, &vs, &regularizer};
    double* const depth = job.doubles(4);
    std::size_t filled = 0;
    for (std::size_t k = 0; k < density.size(); ++k) {
        const double h = layers::level_depth(z, static_cast<int>(k));
        for (std::size_t i = 0; i < density[k].size(); ++i) {
            const std::size_t nx = density[k][i].size();
            for (int a = 0; a < 4; ++a)
                if (columns[a])
                    std::copy_n((*grids[a])[k][i].begin(), nx, columns[a] + filled);
            std::fill_n(depth + filled, nx, h);
            filled += nx;
        }
    }

    const WorkerResult run = run_formula_job({FormulaText{gridFormulaVariables(), formula}}, job, progress, watch);
    result.status = formula_status(run.status);
    result.signal = run.signal;
    result.fault = run.fault;
    result.exception_length = run.exception_length;
    if (run.status == WorkerStatus::SyntaxError)
        result.syntax = run.syntax;
    if (!run.ok())
        return result;

    // The worker stops after the first value no cell can hold: that call's
    // cell is the first bad one (or, should it have stopped short, the cell
    // of the first call it did not make).
    const data_type* values = job.results();
    const quint64 made = run.calls_made;
    const std::size_t first_bad = made > 0 && !fits_cell(run.last_value) ? std::size_t(made - 1) : std::size_t(made);
    std::size_t n = 0;
    if (first_bad < total) {
        for (std::size_t k = 0; k < density.size(); ++k)
            for (std::size_t i = 0; i < density[k].size(); ++i) {
                const std::size_t nx = density[k][i].size();
                if (first_bad < n + nx) {
                    result.status = FormulaStatus::NonFinite;
                    result.level = int(k);
                    result.row = int(i);
                    result.column = int(first_bad - n);
                    result.value = first_bad + 1 == made ? run.last_value : double(values[first_bad]);
                    result.exception = run.exception;
                    return result;
                }
                n += nx;
            }
    }
    vector3D cells(density.size());
    n = 0;
    for (std::size_t k = 0; k < density.size(); ++k) {
        cells[k].reserve(density[k].size());
        for (std::size_t i = 0; i < density[k].size(); ++i) {
            const std::size_t nx = density[k][i].size();
            cells[k].emplace_back(values + n, values + n + nx);
            n += nx;
        }
    }
    out = std::move(cells);
    return result;
}

namespace vd = velocity_density;

ScriptConversion convert_with_scripts(const vd::ConversionInput& in, const std::vector<vd::LayerFormula>& per_layer,
                                      const std::vector<QString>& texts, vector3D& converted,
                                      const vd::Progress& progress, const Watch* watch)
{
    ScriptConversion result;
    std::vector<FormulaText> scripts;
    std::vector<int> row_of_script;
    std::vector<qint32> script_of_row(per_layer.size(), -1);
    for (std::size_t i = 0; i < per_layer.size(); ++i)
        if (per_layer[i].type == vd::Script) {
            script_of_row[i] = qint32(scripts.size());
            row_of_script.push_back(int(i));
            scripts.push_back({velocityFormulaVariables(), i < texts.size() ? texts[i] : QString()});
        }
    if (scripts.empty()) {
        result.status = vd::convert_by_layers(in, per_layer, vd::ScriptCell(), converted, &result.bad, progress);
        return result;
    }

    // One pass computes the cells of the other rows and writes the calls of
    // the script cells into the job; the worker makes them, and their
    // results go into the script cells.
    const std::size_t cells = vd::conversion_cells(in);
    FormulaJob job(script_conversion_kinds(in), cells, quint32(scripts.size()), scripts.size() > 1);
    vd::ScriptCalls calls;
    vector3D cube;
    vd::BadCell other_bad;
    vd::ConvertStatus status = vd::ConvertStatus::Ok;
    if (job.ok()) {
        calls.vp = job.floats(0);
        calls.vs = job.floats(1);
        calls.h = job.doubles(2);
        calls.formula = job.formulas();
        calls.formula_of_layer = script_of_row.data();
        calls.capacity = cells;
        status = vd::convert_leaving_scripts(in, per_layer, calls, cube, &other_bad);
        job.setCalls(std::min<quint64>(calls.count, cells));
    }
    result.worker = run_formula_job(scripts, job, progress, watch);
    if (result.worker.formula >= 0 && std::size_t(result.worker.formula) < row_of_script.size())
        result.row = row_of_script[std::size_t(result.worker.formula)];
    if (!result.worker.ok())
        return result;

    if (status == vd::ConvertStatus::Ok || status == vd::ConvertStatus::NonFinite) {
        if (vd::fill_script_cells(in, cube, job.results(), std::size_t(result.worker.calls_made), &result.bad)
            == vd::ConvertStatus::NonFinite) {
            result.status = vd::ConvertStatus::NonFinite;
            // The worker stops after the first value no cell can hold, so a
            // last value that does not fit is that cell's, before rounding.
            if (result.worker.calls_made > 0 && !fits_cell(result.worker.last_value))
                result.bad.value = result.worker.last_value;
            return result;
        }
    }
    result.status = status;
    if (status == vd::ConvertStatus::NonFinite)
        result.bad = other_bad;
    else if (status == vd::ConvertStatus::Ok)
        converted = std::move(cube);
    return result;
}

}  // namespace grid_formula
