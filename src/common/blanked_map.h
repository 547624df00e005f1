#pragma once
// A map: its values at the nodes of a regular lattice, the lattice's
// geometry record and the nodes that hold no data (blank nodes), kept
// together so that no reader of a value can forget the blanks.
//
// Every read of a value says what a blank node is for the caller: left out
// (value, for_each_data_node), or replaced by a value of its choosing
// (value_or, filled). Kernels that take the values and the mask apart, for
// speed, ask for them by name (unmasked_values with blanks()): they handle
// the blank nodes themselves.
//
// The mask is empty (no blank node) or has exactly the values' rows and
// columns; every change keeps it so.
#include "common/types.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class BlankedMap
{
public:
    BlankedMap() = default;
    // `blanks` is trimmed or extended (with data nodes) to the values' shape.
    BlankedMap(field2D values, std::vector<double> geometry, node_mask blanks);
    // The same for values whose node geometry is not known (an empty record).
    BlankedMap(field2D values, node_mask blanks) : BlankedMap(std::move(values), {}, std::move(blanks)) {}

    // ---- Shape and geometry
    // No node at all (no row, or an empty first row).
    bool empty() const { return values_.empty() || values_.front().empty(); }
    std::size_t rows() const { return values_.size(); }
    // Nodes of the first row (0 without rows).
    std::size_t columns() const { return values_.empty() ? 0 : values_.front().size(); }
    // Every row holds `columns` nodes and there are `rows` rows.
    bool has_shape(std::size_t rows, std::size_t columns) const;
    // The grid_geometry record of the nodes (Surfer header values may follow).
    const std::vector<double>& geometry() const { return geometry_; }
    void set_geometry(std::vector<double> geometry) { geometry_ = std::move(geometry); }

    // ---- Blank nodes
    bool is_blank(std::size_t row, std::size_t column) const { return node_is_blank(blanks_, row, column); }
    bool any_blank() const { return ::any_blank(blanks_); }
    long long blank_count() const;
    // The mask: empty, or of the values' shape.
    const node_mask& blanks() const { return blanks_; }

    // ---- Values; the caller says what a blank node is
    // The value at a data node; none at a blank node or outside the map.
    std::optional<double> value(std::size_t row, std::size_t column) const;
    // The value at a data node, `fill` at a blank node.
    double value_or(std::size_t row, std::size_t column, double fill) const;
    // All values, every blank node holding `fill`.
    field2D filled(double fill) const;
    // Calls f(row, column, value) for every data node, in reading order.
    template <class F>
    void for_each_data_node(F&& f) const
    {
        for (std::size_t i = 0; i < values_.size(); ++i)
            for (std::size_t j = 0; j < values_[i].size(); ++j)
                if (!is_blank(i, j))
                    f(i, j, values_[i][j]);
    }
    // The values at every node, a blank node holding what it was given (0
    // for a map read from a file): for code that takes blanks() beside them
    // and handles the blank nodes itself.
    const field2D& unmasked_values() const { return values_; }

    // ---- Changes
    // New values at every node, each holding data (no blank node).
    void set_values(field2D values);
    // New values with their blank nodes (`blanks` fitted to their shape).
    void set_values(field2D values, node_mask blanks);
    // Marks the nodes of `blanks` (fitted to the values' shape) as the blank
    // ones, in place of those marked until then.
    void set_blanks(node_mask blanks);
    // A value computed or typed for a node: the node holds data from then on.
    void set_value(std::size_t row, std::size_t column, double value);
    // Lets f change the values in place (their shape too); afterwards the
    // mask is fitted to the new shape, node (row, column) keeping its mark:
    // rows and columns past the new shape leave it, nodes that joined hold
    // data. Values changed in place at blank nodes stay blank.
    template <class F>
    void edit_values(F&& f)
    {
        f(values_);
        fit_mask();
    }
    // Exchanges the values, the geometry and the mask with the three given
    // (a project being written borrows them without a copy and gives them
    // back); the mask taken in is fitted to the values taken in.
    void swap_parts(field2D& values, std::vector<double>& geometry, node_mask& blanks);
    // No node, no geometry, no blank (their memory given back).
    void clear() { *this = BlankedMap(); }

    bool operator==(const BlankedMap& o) const
    {
        return values_ == o.values_ && geometry_ == o.geometry_ && blanks_ == o.blanks_;
    }
    bool operator!=(const BlankedMap& o) const { return !(*this == o); }

private:
    // Trims or extends the mask to the values' shape; a mask marking no node becomes empty.
    void fit_mask();

    field2D values_;
    std::vector<double> geometry_;
    node_mask blanks_;
};
