#pragma once
// Puts a small layered model (tst_layered_support.h) into a main window, for
// the window tests of the layered inversion, horizon fitting and their
// memory needs.
#include "app/mainwindow.h"
#include "tst_layered_support.h"

#include <QString>

#include <vector>

namespace layeredtest {

// The grid geometry record (nx, ny, first and last x, first and last y) of
// the model's map.
inline std::vector<double> geometry_record(const Model& m)
{
    return {double(m.nx), double(m.ny), m.x.front(), m.x.back(), m.y.front(), m.y.back()};
}

// The window holds the model's nodes (and their 3D-view copies), its
// vertical parameters, calculation level and expansion factor, with effects
// storage on and the inversion log off.
inline void give_model_nodes(MainWindow& w, const Model& m)
{
    w.x_calc = w.x_norm = m.x;
    w.y_calc = w.y_norm = m.y;
    w.z_calc = w.z_norm = m.z;
    w.minZ = m.z.front();
    w.maxZ = m.z.back();
    w.dz = m.z[1] - m.z[0];
    w.calc_height = m.calc_level;
    w.expansion_factor = m.expansion;
    w.store_eff = true;
    w.save_log = false;
}

// The window holds the model's nodes, calculation level and expansion
// factor, the horizons `grid_horizons` with one layer per density of
// `start` and the grid filled from them, and the observed field of the
// model's own horizons filled with `truth`.
inline void give_layered_model(MainWindow& w, const Model& m, const std::vector<field2D>& grid_horizons,
                               const std::vector<double>& start, const std::vector<double>& truth)
{
    w.x_calc = m.x;
    w.y_calc = m.y;
    w.z_calc = m.z;
    w.calc_height = m.calc_level;
    w.expansion_factor = m.expansion;
    w.save_log = false;
    w.horizons = HorizonStack(grid_horizons);
    w.horizons.set_geometry(geometry_record(m));
    w.densities = start;
    w.fixed.assign(start.size(), false);
    w.layers_names.assign(start.size(), QString());
    w.den_grid = layered_grid(m, grid_horizons, start);
    w.observed_field.set_values(field_of(m, layered_grid(m, m.horizons, truth)));
    w.observed_field.set_geometry(geometry_record(m));
}

}  // namespace layeredtest
