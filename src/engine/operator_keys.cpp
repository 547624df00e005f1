/*
 * Fingerprints everything the cached weight factor depends on, and checks an operator's data
 * against a geometry's padded sizes; each row's length is hashed before its values, so a change of
 * shape changes the key as well as a change of value.
 */
#include "engine/operator_keys.h"

#include "engine/effects_operator_checks.h"

std::uint64_t alpha_factor_key(const ForwardGeometry& g, const BlankedMap& observed_map, double depth_power)
{
    const field2D& observed = observed_map.unmasked_values();
    // A map without blank nodes adds a blank row count of 0 and no mask bytes.
    const node_mask* blanks = observed_map.any_blank() ? &observed_map.blanks() : nullptr;
    const EffectsKey k = g.key();
    KeyHasher f;
    for (int v : {k.levels, k.rows, k.columns, g.nx, g.ny})
        f.add(v);
    for (float v : {k.dx, k.dy, k.dz})
        f.add(v);
    for (double v : {k.padded_x0, k.padded_y0, k.calc_level, k.expansion_factor})
        f.add(v);
    for (double v : k.depths)
        f.add(v);
    f.add(observed.size());
    for (const auto& row : observed) {
        f.add(row.size());
        for (double v : row)
            f.add(v);
    }
    const std::size_t blank_rows = blanks ? blanks->size() : 0;
    f.add(blank_rows);
    for (std::size_t j = 0; j < blank_rows; ++j) {
        f.add((*blanks)[j].size());
        for (unsigned char v : (*blanks)[j])
            f.add(v);
    }
    f.add(depth_power);
    return f.value();
}

bool effects_data_has_shape(const EffectsOperator& effects, const ForwardGeometry& g)
{
    // Levels are compared with nz, rows with My and columns with Mx, so data made for another
    // padding fails.
    return effects.levels() == g.nz && effects.rows == g.My && effects.columns == g.Mx
           && effects_operator_is_whole(effects);
}
