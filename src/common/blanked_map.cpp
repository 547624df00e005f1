/*
 * Holds a map's values, geometry and blank mask, keeping the mask either empty or shaped exactly
 * like the values. Each change that brings in a new mask or may reshape the values ends in
 * fit_mask, and set_value empties the mask once its last blank node is cleared.
 */
#include "common/blanked_map.h"

#include "common/grid_geometry.h"

BlankedMap::BlankedMap(field2D values, std::vector<double> geometry, node_mask blanks)
    : values_(std::move(values)), geometry_(std::move(geometry)), blanks_(std::move(blanks))
{
    fit_mask();
}

bool BlankedMap::has_shape(std::size_t n_rows, std::size_t n_columns) const
{
    return grid_has_shape(values_, n_rows, n_columns);
}

long long BlankedMap::blank_count() const
{
    long long n = 0;
    for (const auto& row : blanks_)
        for (unsigned char b : row)
            n += b ? 1 : 0;
    return n;
}

std::optional<double> BlankedMap::value(std::size_t row, std::size_t column) const
{
    if (row >= values_.size() || column >= values_[row].size() || is_blank(row, column))
        return std::nullopt;
    return values_[row][column];
}

double BlankedMap::value_or(std::size_t row, std::size_t column, double fill) const
{
    // Unlike value, no range check here: row and column must lie inside the values.
    return is_blank(row, column) ? fill : values_[row][column];
}

field2D BlankedMap::filled(double fill) const
{
    field2D out = values_;
    // The mask is empty or of the values' shape, so an empty mask leaves the copy as it was.
    for (std::size_t i = 0; i < blanks_.size(); ++i)
        for (std::size_t j = 0; j < blanks_[i].size(); ++j)
            if (blanks_[i][j])
                out[i][j] = fill;
    return out;
}

void BlankedMap::set_values(field2D values)
{
    values_ = std::move(values);
    // Values with no blank node take an empty mask.
    blanks_ = node_mask();
}

void BlankedMap::set_values(field2D values, node_mask blanks)
{
    values_ = std::move(values);
    blanks_ = std::move(blanks);
    fit_mask();
}

void BlankedMap::set_blanks(node_mask blanks)
{
    blanks_ = std::move(blanks);
    fit_mask();
}

void BlankedMap::set_value(std::size_t row, std::size_t column, double value)
{
    values_[row][column] = value;
    if (is_blank(row, column)) {
        blanks_[row][column] = 0;
        // Clearing the last blank node empties the mask, keeping the rule that a non-empty mask
        // marks some node.
        if (!::any_blank(blanks_))
            blanks_ = node_mask();
    }
}

void BlankedMap::swap_parts(field2D& values, std::vector<double>& geometry, node_mask& blanks)
{
    values_.swap(values);
    geometry_.swap(geometry);
    blanks_.swap(blanks);
    fit_mask();
}

void BlankedMap::fit_mask()
{
    if (!::any_blank(blanks_)) {
        blanks_ = node_mask();
        return;
    }
    // Example: values of 3 rows by 4 columns, a mask of 2 rows by 5 marking only (1, 4): the mask
    // gets a third row of four data nodes, each row is cut to 4 columns, and the mark is lost.
    blanks_.resize(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i)
        blanks_[i].resize(values_[i].size(), 0);
    // Checked again because trimming can drop every marked node, as in that example.
    if (!::any_blank(blanks_))
        blanks_ = node_mask();
}
