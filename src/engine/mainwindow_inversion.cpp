// The 3D density inversion: the `inversion` command with its checks and
// dialog, the run frame `start_inversion`, and the run itself for the grid
// and lateral kinds.
//
// The run works on the padded FFT grid of the forward calculation: the model
// is held as the half spectra of its levels, every iteration makes inversion_inner_step's
// gradient steps against the observed spectrum, then (when a constraint or
// the log needs it) brings the model back to the space domain for the
// model-filling stage, rebuilds the calculated field and measures the misfit.
#include "app/interaction.h"
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/run_guard.h"
#include "app/status_text.h"
#include "common/bilingual_text.h"
#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "engine/fft.h"
#include "engine/forward.h"
#include "engine/forward_messages.h"
#include "engine/inversion.h"
#include "engine/inversion_constraints.h"
#include "engine/operator_keys.h"
#include "engine/inversion_parameters.h"
#include "engine/memory.h"
#include "engine/parallel.h"
#include "engine/run_inputs.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <new>

namespace {

using namespace inversion_record;

void process_events() { QCoreApplication::processEvents(); }

bool same_shape(const vector3D& a, const vector3D& b)
{
    return cube_is_regular(a) && cube_is_regular(b) && a.size() == b.size() && a[0].size() == b[0].size()
           && a[0][0].size() == b[0][0].size();
}

bool all_finite(const field2D& f)
{
    for (const auto& row : f)
        for (double v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

// Why a model's geometry cannot be used by a spectral run.
QString geometry_error(ForwardStatus status, Language language)
{
    switch (status) {
    case ForwardStatus::EmptyGrid:
        return BilingualText(Russian("3D грид плотности пуст "), English("3D density grid is empty")).in(language);
    case ForwardStatus::IrregularGrid:
        return BilingualText(Russian("Уровни или строки 3D грида разного размера"),
                             English("The levels or rows of the 3D grid differ in size")).in(language);
    case ForwardStatus::CoordinatesMismatch:
        return BilingualText(Russian("Координаты узлов не соответствуют размеру 3D грида"),
                             English("The node coordinates don't match the size of the 3D grid")).in(language);
    case ForwardStatus::TooFewNodes:
    case ForwardStatus::NodesNotIncreasing:
        return grid_nodes_text(language);
    case ForwardStatus::BadExpansionFactor:
        return BilingualText(Russian("Недопустимый коэффициент расширения"),
                             English("Invalid expansion factor")).in(language);
    case ForwardStatus::OutOfMemory:
        return out_of_memory_text(language);
    default:
        return QString();
    }
}

QString alpha_fit_error(AlphaFitStatus status, Language language)
{
    if (status == AlphaFitStatus::NoVariation)
        return BilingualText(Russian("Наблюденное поле постоянно: коэффициент регуляризации подобрать нельзя"),
                             English("The observed field is constant: the regularization weight can't be fitted")).in(language);
    return BilingualText(Russian("Не удалось подобрать коэффициент регуляризации: пробные шаги не сходятся"),
                         English("Couldn't fit the regularization weight: the trial steps don't converge")).in(language);
}

} // namespace

// ---------------------------------------------------------------------------
// The command

void MainWindow::on_inversion_triggered()
{
    // A second press stops the run at its next test.
    if (inversion_running && outermostRunIs(RunKind::Inversion)) {
        inversion_running = false;
        ui->inversion->setIcon(QIcon(QStringLiteral(":/Images/start_inv.png")));
        return;
    }
    // Another run holds the data: refused before the dialog opens.
    if (refuseWhileRunning())
        return;
    if (den_grid.empty()) {
        show_error(BilingualText(Russian("3D грид плотности пуст "), English("3D density grid is empty")).in(language));
        return;
    }
    if (observed_field.empty()) {
        show_error(BilingualText(Russian("Наблюденное поле не загружено в проект"),
                                 English("Observed field is empty")).in(language));
        return;
    }
    // Every row of the field and every level of the grid is checked, not
    // only the first ones: the run reads them all.
    if (!cube_is_regular(den_grid) || !observed_field.has_shape(den_grid[0].size(), den_grid[0][0].size())) {
        show_error(BilingualText(Russian("Параметры разбиения модели и поля не совпадают"),
                                 English("3D grid and observed field parameters don't match")).in(language));
        return;
    }
    // Cells that are not finite numbers are named before the dialog opens;
    // the run checks again, with the horizons and the regularizer it reads.
    RunInputs inputs;
    inputs.density = &den_grid;
    inputs.observed = &observed_field;
    if (const QString refusal = non_finite_input_text(inputs, language); !refusal.isEmpty()) {
        show_error(refusal);
        return;
    }
    // A field on other nodes than the model's is asked about before the
    // dialog; the horizons, read by some kinds only, when the run starts.
    if (!confirmPlacement(placement::Placed::ObservedField))
        return;

    // No undo snapshot here: a cancelled dialog changes nothing, and the run
    // takes its own when it starts.
    inversion_parameters dialog;
    dialog.set_previous_params(inversion_params);
    dialog.setLanguage(language);
    dialog.set_uploaded_reg_available(same_shape(regularizer, den_grid));
    dialog.set_log_dir(log_dir, save_log);
    // The need of the run the dialog would start with its options as they
    // stand, against the memory the run's own check compares it with.
    dialog.set_memory_need([this](const std::vector<double>& record, bool log) { return inversionNeedGb(record, log); },
                           static_cast<double>(query_system_memory().available_bytes) / bytes_per_gb);
    connect(&dialog, &inversion_parameters::inv_params, this, &MainWindow::start_inversion);
    connect(&dialog, &inversion_parameters::polygonal_inv_grid_params, this, &MainWindow::start_inversion);
    connect(&dialog, &inversion_parameters::polygonal_inv_params, this, &MainWindow::start_polygonal_inversion);
    connect(&dialog, &inversion_parameters::set_log_params, this, &MainWindow::setLogParams);
    dialog.exec();
}

// ---------------------------------------------------------------------------
// The run frame

void MainWindow::start_inversion(std::vector<double> params)
{
    // The run sets the model against the observed field, and against the
    // horizons when layers are fixed or the kind is lateral: asked first when
    // they lie on other nodes (a busy window refuses below, without asking).
    const bool reads_horizons = integer(params, kind) == kind_lateral ||
                                std::find(fixed.begin(), fixed.end(), true) != fixed.end();
    if (!runActive() && !confirmPlacements(true, reads_horizons && !horizons.empty()))
        return;
    if (!runActive() && reads_horizons && !confirmHorizonBlanks())
        return;
    {
        // Sets inversion_running, shows the stop icon on `inversion`,
        // disables the other run actions and the commands that replace data.
        RunGuard run(this, RunKind::Inversion);
        if (!run)
            return;
        run_blank_note.clear();
        // Undo takes back a grid the run wrote; a run refused, stopped before
        // writing or diverged keeps no snapshot.
        UndoRecord before = gridSnapshot();

        // The cached weight factor serves this run only when its key, which
        // holds the depth power the run starts from, is the run's.
        inversion_params = params;

        if (!x_calc.empty() && !y_calc.empty())
            calculated_params = geometry_of_nodes(x_calc, y_calc);

        {
            // The run's step texts go when it ends; the misfit line then
            // shows the misfit of the final field.
            StatusTextKeeper status_text(progress_label);
            inversion(x_calc, y_calc, z_calc, observed_field, den_grid, inversion_params, progress_bar, progress_label);
        }
        keepUndoSnapshotIfChanged(std::move(before));
        calc_rms();

        if (ui->view_cube->isChecked() || ui->view_cube_horizons->isChecked())
            show3Dgrid();
        else
            showHorizons();
    }
    plotCalculated();
    progress_bar.hide();
    // A sidecar the run did not take is told after the redraw, whose status
    // text would hide it.
    showSidecarNote();
    showRunBlankNote();
}

// ---------------------------------------------------------------------------
// The run

namespace {

// One run of the grid or lateral kind over the main window's members. The
// working data live here and are freed when the run ends, also when an
// allocation fails.
class GridInversionRun
{
public:
    GridInversionRun(MainWindow& window, std::vector<double>& x_nodes, std::vector<double>& y_nodes,
                     std::vector<double>& z_nodes, const BlankedMap& observed_map, vector3D& density,
                     const std::vector<double>& run_params, QProgressBar& progress_bar, QLabel* status_label)
        : w(window), x(x_nodes), y(y_nodes), z(z_nodes), observed_field(observed_map),
          observed(observed_map.unmasked_values()), den(density), params(run_params),
          bar(progress_bar), label(status_label)
    {
    }

    void run();

private:
    bool running() const { return w.inversion_running; }
    void show(const QString& text)
    {
        if (label)
            label->setText(text);
        process_events();
    }
    RunControl control();
    bool check_inputs();
    void copy_window_to_calculated(const field2D& padded);
    void forward_field(bool computed = false);
    bool fill_model(int completed);
    // Whether depth `depth` at model node (row r, column s) lies in a fixed layer.
    bool in_fixed_layer(int r, int s, double depth) const
    {
        const int l = constraints::node_layer(w.horizons, r, s, depth);
        return l >= 0 && static_cast<std::size_t>(l) < w.fixed.size() && w.fixed[l];
    }
    void close();

    MainWindow& w;
    std::vector<double>& x;
    std::vector<double>& y;
    std::vector<double>& z;
    const BlankedMap& observed_field;
    // Its values at every node: the steps take the blank nodes out themselves.
    const field2D& observed;
    vector3D& den;
    const std::vector<double> params;
    QProgressBar& bar;
    QLabel* label;

    // Parameters of the run.
    int iterations_count = 0;
    int kind_value = kind_grid;
    bool any_fixed = false;
    bool sign_on = false;

    ForwardGeometry g;
    vector3D reference;               // the blends' reference model (unpadded)
    std::vector<unsigned char> sign_mask;
    std::vector<double> weights;
    field2D padded_observed, observed_re, observed_im;
    BlankNodes blank_nodes;           // the observed field's blank nodes, padded
    vector3D model_re, model_im;      // level half spectra, or the padded model in the filling stage
    field2D work_re, work_im;
    constraints::LateralMeansWork lateral_work; // the lateral kind's means, kept between iterations
    long long iterations_start = 0;
};

RunControl GridInversionRun::control()
{
    RunControl c;
    c.progress = [this](const QString& t) { show(t); };
    c.running = [this] { return running(); };
    c.percent = [this](int p) { bar.setValue(p); };
    return c;
}

// Inputs that do not agree are refused before anything is built, so that
// nothing is read out of range.
bool GridInversionRun::check_inputs()
{
    const ForwardStatus status = forward_geometry(den, x, y, z, w.calc_height, w.expansion_factor, g);
    if (status != ForwardStatus::Completed) {
        w.show_error(geometry_error(status, w.language));
        return false;
    }
    if (!grid_has_shape(observed, static_cast<std::size_t>(g.ny), static_cast<std::size_t>(g.nx))) {
        w.show_error(BilingualText(Russian("Параметры разбиения модели и поля не совпадают"),
                                   English("3D grid and observed field parameters don't match")).in(w.language));
        return false;
    }
    // Fixed layers and the lateral kind read the horizons node by node and
    // one flag per layer.
    if (any_fixed || kind_value == kind_lateral) {
        if (w.horizons.empty()) {
            w.show_error(kind_value == kind_lateral
                             ? BilingualText(Russian("Для латеральной инверсии нужны горизонты"),
                                             English("Lateral inversion needs horizons")).in(w.language)
                             : BilingualText(Russian("Заданы фиксированные слои, но нет горизонтов"),
                                             English("Fixed layers are set but there are no horizons")).in(w.language));
            return false;
        }
        if (!horizons_match_grid(w.horizons, den)) {
            w.show_error(BilingualText(Russian("Горизонты не совпадают с сеткой 3D грида"),
                                       English("The horizons don't match the 3D grid")).in(w.language));
            return false;
        }
        if (w.fixed.size() != w.horizons.size()) {
            w.show_error(BilingualText(Russian("Флаги фиксированных слоев не соответствуют горизонтам"),
                                       English("The fixed-layer flags don't match the horizons")).in(w.language));
            return false;
        }
    }
    // A value that is not a finite number in any grid the run reads would
    // spread through the spectra to the whole model.
    RunInputs inputs;
    inputs.density = &den;
    inputs.observed = &observed_field;
    if (any_fixed || kind_value == kind_lateral)
        inputs.horizons = &w.horizons;
    if (kind_value == kind_grid && flag(params, use_uploaded_regularizer) && same_shape(w.regularizer, den))
        inputs.regularizer = &w.regularizer;
    const QString refusal = non_finite_input_text(inputs, w.language);
    if (!refusal.isEmpty()) {
        w.show_error(refusal);
        return false;
    }
    w.noteBlankInputs(inputs);
    return true;
}

void GridInversionRun::copy_window_to_calculated(const field2D& padded)
{
    w.Vz_calculated.assign(g.ny, std::vector<double>(g.nx, 0.0));
    w.calculated_key_set = false;  // the run's own field from here on
    for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < g.nx; ++i)
            w.Vz_calculated[j][i] = padded[g.py + j][g.px + i];
}

// The calculated field of the current model spectra, redrawn; `computed`:
// work_re holds it already (the iteration left it for the model as it is).
void GridInversionRun::forward_field(bool computed)
{
    if (!computed)
        predicted_field(w.effects, model_re, model_im, work_re, work_im, w.thread_count);
    copy_window_to_calculated(work_re);
    w.plotCalculated();
}

// The model-filling stage of iteration `completed` (1-based). Returns
// whether it ran.
bool GridInversionRun::fill_model(int completed)
{
    const int T = w.thread_count;
    // Depth-to-layer lookups compare level depths with the horizons in
    // double precision: a level node exactly on a horizon lies in the layer
    // below it, whatever rounding a single-precision depth would give.
    const double z0d = z[0], dzd = z[1] - z[0];
    if (kind_value == kind_grid) {
        const bool uploaded = flag(params, use_uploaded_regularizer) && same_shape(w.regularizer, den);
        if (!fills_model(params, w.regularizer.size() == den.size(), any_fixed, w.save_log, sign_on))
            return false;
        model_from_half_spectra(model_re, model_im, g.Mx, T, true);
        if (flag(params, positive_density))
            w.apply_positive_density(model_re, model_im, g.nx, g.ny, g.px, g.py, den, true);
        if (flag(params, use_initial_model))
            w.blend_initial_model(model_re, model_im, g.nx, g.ny, g.px, g.py, den, reference,
                                  integer(params, initial_regularizer_type));
        if (uploaded)
            w.blend_uploaded_regularizer(model_re, model_im, g.nx, g.ny, g.px, g.py, w.regularizer, reference);
        if (flag(params, density_limits_on))
            w.apply_density_limits(model_re, g.nx, g.ny, g.px, g.py, value(params, lower_limit),
                                   value(params, upper_limit));
        if (sign_on)
            w.apply_sign_constraint(model_re, model_im, g.nx, g.ny, g.px, g.py, den, sign_mask,
                                    integer(params, sign_constraint_type));
        // A fixed layer is the user's known geology: it is restored after
        // every other constraint, so no limit, sign rule or blend moves it.
        if (any_fixed)
            w.restore_fixed_layers(model_re, model_im, g.nx, g.ny, g.px, g.py, den, w.horizons, w.fixed, z0d, dzd);
        if (w.save_log)
            w.saveIntermediateModel(completed, model_re, g.py, g.px);
        model_to_half_spectra(model_re, model_im, T);
        return true;
    }
    if (kind_value == kind_lateral) {
        model_from_half_spectra(model_re, model_im, g.Mx, T, true);
        constraints::ModelWindow window;
        window.nx = g.nx;
        window.ny = g.ny;
        window.px = g.px;
        window.py = g.py;
        constraints::apply_lateral_means(model_re, model_im, window, den, w.horizons, w.fixed, z0d, dzd,
                                         flag(params, positive_density), lateral_work,
                                         [] { QCoreApplication::processEvents(); }, T);
        if (w.save_log)
            w.saveIntermediateModel(completed, model_re, g.py, g.px);
        model_to_half_spectra(model_re, model_im, T);
        return true;
    }
    return false;
}

// Brings the model back, writes it into the density grid (only when every
// value is a number) and recomputes the forward field.
void GridInversionRun::close()
{
    {
        vector2D scratch_re, scratch_im;
        for (int k = 0; k < g.nz; ++k) {
            process_events();
            level_from_half_spectrum(model_re[k], model_im[k], g.Mx, scratch_re, scratch_im);
        }
    }
    vector3D().swap(model_im);
    if (model_window_is_finite(model_re, g.nx, g.ny, g.px, g.py)) {
        // The transforms back round the cells of the fixed layers: those
        // keep the densities the user gave, to the bit.
        const bool keep_fixed = any_fixed && (kind_value == kind_grid || kind_value == kind_lateral);
        const double z0d = z[0], dzd = z[1] - z[0];
        for (int k = 0; k < g.nz; ++k) {
            for (int j = 0; j < g.ny; ++j) {
                const auto& model_row = model_re[k][g.py + j];
                auto& row = den[k][j];
                for (int i = 0; i < g.nx; ++i)
                    if (!keep_fixed || !in_fixed_layer(j, i, z0d + k * dzd))
                        row[i] = model_row[g.px + i];
            }
            vector2D().swap(model_re[k]);
        }
    } else {
        w.show_error(BilingualText(Russian("Инверсия разошлась: значения модели не являются числами. 3D грид оставлен без "
                                           "изменений; уменьшите масштаб шага"),
                                   English("The inversion diverged: the model values are not numbers. The 3D grid is left "
                                           "unchanged; use a smaller step scale")).in(w.language));
    }
    vector3D().swap(model_re);
    lateral_work = constraints::LateralMeansWork();
    field2D().swap(work_re);
    field2D().swap(work_im);

    {
        RunGuard forward(&w, RunKind::Forward);
        if (forward) {
            show(BilingualText(Russian("Пересчет прямой задачи"), English("Recalc forward")).in(w.language));
            // The field of the model written back: in date when computed.
            if (w.forward3Dgrid_multithread(den, x, y, z, w.Vz_calculated, bar))
                w.noteCalculatedFromModel();
        }
    }
    // Storage off: the operator the run built is not kept (memory given
    // back), though it serves the model.
    if (!w.store_eff)
        w.effects.clear();
    process_events();
    print_elapsed_ms(iterations_start);
}

void GridInversionRun::run()
{
    // Preparation.
    if (w.fixed.empty())
        w.fixed.assign(w.horizons.size(), false);
    any_fixed = std::find(w.fixed.begin(), w.fixed.end(), true) != w.fixed.end();
    iterations_count = integer(params, iterations);
    kind_value = integer(params, kind);
    const double start_power = starting_depth_power(params);

    if (!check_inputs())
        return;

    const InversionMemoryOptions memory_options = w.inversionMemoryOptions(params, w.save_log);
    if (!w.check_memory_need(w.gridInversionNeedBytes(run_size(g, w.thread_count), memory_options),
                             MemoryRun::Inversion))
        return;

    if (flag(params, use_initial_model) || !w.regularizer.empty())
        reference = den;
    if (flag(params, sign_constraint_on)) {
        sign_on = w.build_sign_mask(integer(params, sign_source), den, sign_mask);
        if (!sign_on)
            std::cout << "sign constraint off: unusable source " << integer(params, sign_source) << std::endl;
    }
    w.Vz_calculated.assign(g.ny, std::vector<double>(g.nx, 0.0));
    w.calculated_key_set = false;  // the run's own field from here on
    weights = depth_level_weights(g.nz, start_power);

    // The stored operator, taken from the project's sidecar or built when
    // it does not belong to this geometry.
    if (!effects_fit(w.effects, g))
        w.adoptPendingEffects(g, w.sidecar_choice);
    if (!effects_fit(w.effects, g)) {
        const ForwardStatus built = build_effects(g, w.effects, w.thread_count, [this](int done, int total) {
            if (!running())
                return false;
            show(BilingualText(Russian("Расчет матрицы эффектов для слоя "),
                               English("Calculating effects matrix for layer ")).in(w.language)
                 + QString::number(done + 1) + BilingualText(Russian(" из "),
                                                             English(" of ")).in(w.language) + QString::number(total));
            return running();
        });
        if (built == ForwardStatus::OutOfMemory)
            throw std::bad_alloc();
        if (built != ForwardStatus::Completed)
            return;
    }

    show(BilingualText(Russian("Подбор коэффициента α"), English("Fit α coefficient")).in(w.language));
    bar.setRange(0, 100);
    bar.setValue(0);
    bar.show();

    pad_level(observed, g, padded_observed);
    mean_free_spectrum(padded_observed, observed_re, observed_im);
    // The blank nodes of the observed field carry no data: the steps leave
    // them out.
    if (observed_field.any_blank()) {
        blank_nodes.padded_observed = &padded_observed;
        blank_nodes.blank = pad_blank_mask(observed_field.blanks(), g.My, g.Mx, g.py, g.px);
    }

    // The regularization-weight factor, fitted once and cached for what it
    // was fitted for (alpha_factor_key: the geometry, the observed field and
    // its blank nodes, the depth power of the weights).
    const quint64 fit_key = alpha_factor_key(g, observed_field, start_power);
    if (w.alphaFactorServes(fit_key)) {
        for (double& v : weights)
            v *= w.alpha_factor;
    } else {
        // The factor of other inputs is replaced: none is held while the
        // search runs, so a stopped or failed search leaves none.
        w.alpha_factor = 0;
        w.alpha_key = 0;
        const AlphaFit fit = fit_alpha_decades(control(), g.nz, g.My, g.Mx, padded_observed, observed_re,
                                               observed_im, w.effects, weights, w.thread_count,
                                               alpha_fit_max_trials, &blank_nodes);
        if (fit.status == AlphaFitStatus::Stopped || !running())
            return;
        if (fit.status != AlphaFitStatus::Fitted) {
            w.show_error(alpha_fit_error(fit.status, w.language));
            return;
        }
        w.alpha_factor = fit.factor;
        w.alpha_key = fit_key;
    }
    if (any_fixed)
        zero_fixed_level_weights(weights, den, w.horizons, w.fixed, z[0], z[1] - z[0]);
    if (flag(params, use_initial_model))
        zero_constant_level_weights(weights, den);
    for (double& v : weights)
        v *= value(params, step_scale);

    // The padded model and its spectra.
    model_re.assign(g.nz, vector2D());
    model_im.assign(g.nz, vector2D());
    for (int k = 0; k < g.nz; ++k)
        pad_level(den[k], g, model_re[k]);
    if (!running())
        return;
    if (w.save_log)
        w.saveIntermediateModel(0, model_re, g.py, g.px);
    {
        vector2D scratch_re, scratch_im;
        for (int k = 0; k < g.nz; ++k) {
            show(BilingualText(Russian("Рассчет спектра для слоя "),
                               English("Calculating spectrum for layer ")).in(w.language) + QString::number(k + 1)
                 + BilingualText(Russian(" из "), English(" of ")).in(w.language) + QString::number(g.nz));
            process_events();
            level_to_half_spectrum(model_re[k], model_im[k], scratch_re, scratch_im);
        }
    }
    work_re.assign(g.My, std::vector<double>(g.Mx, 0.0));
    work_im.assign(g.My, std::vector<double>(g.Mx, 0.0));
    if (w.save_log) {
        forward_field();
        w.saveInvLog(0, w.calc_rms(), 0);
    }

    show(QString::fromUtf8("Инверсия"));
    const double largest = weights.empty() ? 0.0 : vector_max(weights);
    iterations_start = elapsed_clock_ns();

    // Iterations.
    int completed = 0;
    const RunControl c = control();
    for (int it = 0; it < iterations_count; ++it) {
        const long long it_start = elapsed_clock_ns();
        if (flag(params, power_schedule))
            weights = depth_level_weights(
                g.nz, scheduled_depth_power(value(params, depth_power), value(params, final_power), it,
                                            iterations_count),
                largest);
        run_inversion_iteration(c, w.effects, model_re, model_im, observed_re, observed_im, weights, work_re,
                                work_im, w.thread_count, it, iterations_count, &blank_nodes, true);
        show(BilingualText(Russian("Заполнение модели"), English("Fill model")).in(w.language));
        // The iteration left the field of its model; a filling stage that
        // changed the model has it computed anew.
        forward_field(!fill_model(it + 1));
        if (!running()) {
            print_elapsed_ms(it_start);
            break;
        }
        // A model that has left the numbers (a step far too large) cannot
        // improve: stop and let the closing keep the density grid.
        if (!all_finite(w.Vz_calculated)) {
            print_elapsed_ms(it_start);
            break;
        }
        const double rms = w.calc_rms();
        ++completed;
        const double t = static_cast<double>((elapsed_clock_ns() - iterations_start) / 1000000) / 1000.0;
        w.saveInvLog(completed, rms, t);
        print_elapsed_ms(it_start);
    }

    close();
}

} // namespace

void MainWindow::inversion(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
                           const BlankedMap& observed, vector3D& grid,
                           std::vector<double>& params, QProgressBar& bar, QLabel* lbl)
{
    try {
        GridInversionRun run(*this, x, y, z, observed, grid, params, bar, lbl);
        run.run();
    } catch (const std::bad_alloc&) {
        show_error(out_of_memory_text(language));
    }
}
