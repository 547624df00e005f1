// Where the observed field and the horizons lie against the model: the one
// check every command makes before it combines them. The observed field:
// the forward calculation with its misfit (and the misfit shown at every
// redraw), the residual map and file, the 3D, lateral and layered
// inversions, horizon fitting. The horizons: those runs too, the grid built
// from the layers, the layer maps and their exports, the layer fills and
// smoothing, the regularizers built from the layers, the layer statistics.
#include "app/interaction.h"
#include "app/mainwindow.h"
#include "app/status_text.h"
#include "common/grid_geometry.h"

using placement::Placed;

std::vector<double> MainWindow::modelPlacement(Placed what) const
{
    if (!den_grid.empty())
        return geometry_of_nodes(x_calc, y_calc);
    // A project may hold a calculated field without its grid: the observed
    // field is then set against the calculated field's nodes.
    if (what == Placed::ObservedField && !Vz_calculated.empty())
        return calculated_params;
    return {};
}

std::vector<double> MainWindow::placementOf(Placed what) const
{
    if (what == Placed::ObservedField)
        return observed_field.empty() ? std::vector<double>() : observed_field.geometry();
    return horizons.empty() ? std::vector<double>() : horizons.geometry();
}

bool MainWindow::placementAgreed(Placed what) const
{
    return placement_agreements.allows(what, placementOf(what), modelPlacement(what));
}

bool MainWindow::confirmPlacement(Placed what, placement::OnNo on_no)
{
    const std::vector<double> map = placementOf(what), model = modelPlacement(what);
    if (!placement_agreements.must_ask(what, map, model))
        return true;
    const QMessageBox::StandardButton answer = interaction()->question(
        QStringLiteral("Tolmera3D"), placement::question_text(what, map, model, language, on_no),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this);
    if (answer == QMessageBox::No)
        return false;
    placement_agreements.agree(what, map, model);
    return true;
}

bool MainWindow::confirmPlacements(bool observed, bool horizons_too)
{
    return (!observed || confirmPlacement(Placed::ObservedField)) &&
           (!horizons_too || confirmPlacement(Placed::Horizons));
}

void MainWindow::notePlacement(Placed what)
{
    append_status_note(progress_label,
                       placement::off_nodes_note(what, placementOf(what), modelPlacement(what), language));
}
