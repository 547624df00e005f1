/*
 * Keeps each horizon's depth map and its blank-node mask in step, with one geometry record shared
 * by the stack. Every change that can reshape a horizon or replace its mask ends in fit_mask or
 * fit_masks, so any mask is either empty or exactly its horizon's shape, and an empty mask means
 * no blank node. Reads go through is_blank, so a missing mask reads as "no blank".
 */
#include "common/horizon_stack.h"

#include "common/grid_geometry.h"
#include "common/grid_helpers.h"

// Relies on depths_ being declared before blanks_: depths_ is already filled when its size is
// read, giving one empty mask per horizon.
HorizonStack::HorizonStack(std::vector<field2D> depths) : depths_(std::move(depths)), blanks_(depths_.size()) {}

HorizonStack::HorizonStack(std::vector<field2D> depths, std::vector<node_mask> blanks)
    : depths_(std::move(depths)), blanks_(std::move(blanks))
{
    fit_masks();
}

HorizonStack::HorizonStack(std::vector<field2D> depths, std::vector<double> geometry, std::vector<node_mask> blanks)
    : depths_(std::move(depths)), geometry_(std::move(geometry)), blanks_(std::move(blanks))
{
    fit_masks();
}

bool HorizonStack::has_shape(std::size_t h, std::size_t n_rows, std::size_t n_columns) const
{
    return h < depths_.size() && grid_has_shape(depths_[h], n_rows, n_columns);
}

bool HorizonStack::any_blank() const
{
    for (const node_mask& m : blanks_)
        if (::any_blank(m))
            return true;
    return false;
}

long long HorizonStack::blank_count(std::size_t h) const
{
    return h < blanks_.size() ? ::blank_count(blanks_[h]) : 0;
}

std::vector<long long> HorizonStack::blank_counts() const
{
    std::vector<long long> counts;
    counts.reserve(blanks_.size());
    for (const node_mask& m : blanks_)
        counts.push_back(::blank_count(m));
    return counts;
}

std::optional<double> HorizonStack::depth(std::size_t h, std::size_t row, std::size_t column) const
{
    // Out-of-range indices and blank nodes both give nullopt, so a caller cannot tell the two
    // apart.
    if (h >= depths_.size() || row >= depths_[h].size() || column >= depths_[h][row].size() || is_blank(h, row, column))
        return std::nullopt;
    return depths_[h][row][column];
}

field2D HorizonStack::filled(std::size_t h, double fill) const
{
    // Indexing out by the mask is in range because a non-empty mask has exactly its horizon's
    // shape.
    field2D out = depths_[h];
    const node_mask& m = blanks_[h];
    for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t j = 0; j < m[i].size(); ++j)
            if (m[i][j])
                out[i][j] = fill;
    return out;
}

std::vector<field2D> HorizonStack::all_filled(double fill) const
{
    std::vector<field2D> out;
    out.reserve(depths_.size());
    for (std::size_t h = 0; h < depths_.size(); ++h)
        out.push_back(filled(h, fill));
    return out;
}

BlankedMap HorizonStack::map(std::size_t h) const
{
    return BlankedMap(depths_[h], geometry_, blanks_[h]);
}

void HorizonStack::set_depth(std::size_t h, std::size_t row, std::size_t column, double value)
{
    depths_[h][row][column] = value;
    // Unmarking the last blank node resets the mask to empty, keeping "empty means no blank node".
    if (is_blank(h, row, column)) {
        blanks_[h][row][column] = 0;
        if (!::any_blank(blanks_[h]))
            blanks_[h] = node_mask();
    }
}

void HorizonStack::set(std::size_t h, field2D depths, node_mask blanks)
{
    depths_[h] = std::move(depths);
    blanks_[h] = std::move(blanks);
    fit_mask(h);
}

void HorizonStack::set_blanks(std::size_t h, node_mask blanks)
{
    blanks_[h] = std::move(blanks);
    fit_mask(h);
}

void HorizonStack::insert(std::size_t h, field2D depths, node_mask blanks)
{
    // h past the end appends, and depths and masks are inserted at the same index so they stay
    // paired.
    const std::size_t at = std::min(h, depths_.size());
    depths_.insert(depths_.begin() + static_cast<std::ptrdiff_t>(at), std::move(depths));
    blanks_.insert(blanks_.begin() + static_cast<std::ptrdiff_t>(at), std::move(blanks));
    fit_mask(at);
}

void HorizonStack::erase(std::size_t h)
{
    if (h >= depths_.size())
        return;
    // The geometry record stays even when the last horizon goes.
    depths_.erase(depths_.begin() + static_cast<std::ptrdiff_t>(h));
    blanks_.erase(blanks_.begin() + static_cast<std::ptrdiff_t>(h));
}

void HorizonStack::swap_parts(std::vector<field2D>& depths, std::vector<double>& geometry,
                              std::vector<node_mask>& blanks)
{
    depths_.swap(depths);
    geometry_.swap(geometry);
    blanks_.swap(blanks);
    fit_masks();
}

void HorizonStack::fit_mask(std::size_t h)
{
    node_mask& m = blanks_[h];
    if (!::any_blank(m)) {
        m = node_mask();
        return;
    }
    const field2D& d = depths_[h];
    // Rows and columns are padded with 0 (data) or cut to the horizon's shape. For example, a 2x2
    // mask marking only [1][1] on a 1x2 horizon loses that row and is then emptied.
    m.resize(d.size());
    for (std::size_t i = 0; i < d.size(); ++i)
        m[i].resize(d[i].size(), 0);
    if (!::any_blank(m))
        m = node_mask();
}

void HorizonStack::fit_masks()
{
    // Extra masks are dropped and missing ones are added empty before each mask is fitted.
    blanks_.resize(depths_.size());
    for (std::size_t h = 0; h < depths_.size(); ++h)
        fit_mask(h);
}
