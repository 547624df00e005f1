#pragma once
// The horizons of the layered model: one depth map per horizon, each with
// the nodes that hold no depth in the file it was read from (blank nodes),
// and the node geometry they all share, kept together so that no reader of
// a depth can forget the blanks or the nodes' places and no change of depths
// can leave a stale mark behind.
//
// Depths are [horizon][row][column] in metres (positive down). A blank node
// holds depth 0 wherever it is marked (read, regridded or read from a
// project); a depth the program computes or the user types there unmarks
// it.
//
// Every read of a single depth says what a blank node is for the caller:
// left out (depth, for_each_data_node), or replaced by a value of its
// choosing (depth_or, filled). Kernels that walk every cell and read the
// depths many times ask for them by name (unmasked / unmasked_depths): the
// command that calls them has asked the user about the blank nodes first
// (or leaves them out by blanks()), and a blank node reads there as the 0
// it holds.
//
// The geometry record is grid_geometry's {nx, ny, x first, x last, y
// first, y last} of the nodes every horizon shares (empty while unknown).
// It belongs to the stack, not to a horizon: inserting, changing or erasing
// horizons keeps it (the last horizon erased too, as the layer commands
// expect when they refill the stack); clear() empties it with the
// horizons; swap() exchanges it; two stacks are equal only with equal
// geometry records.
//
// Invariant: one mask per horizon, each empty (no blank node) or with
// exactly its horizon's rows and columns.
#include "common/blanked_map.h"
#include "common/types.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class HorizonStack
{
public:
    HorizonStack() = default;
    // Horizons with a depth at every node (no blank node).
    HorizonStack(std::initializer_list<field2D> depths) : HorizonStack(std::vector<field2D>(depths)) {}
    explicit HorizonStack(std::vector<field2D> depths);
    // Horizons with their blank nodes: mask h goes with horizon h (missing
    // masks mark none, extra ones are dropped, each is fitted to its horizon).
    HorizonStack(std::vector<field2D> depths, std::vector<node_mask> blanks);
    // The same on the nodes described by `geometry`.
    HorizonStack(std::vector<field2D> depths, std::vector<double> geometry, std::vector<node_mask> blanks);

    // ---- Count and shape
    std::size_t size() const { return depths_.size(); }
    bool empty() const { return depths_.empty(); }
    // Rows and columns of the first horizon (0 without one).
    std::size_t rows() const { return depths_.empty() ? 0 : depths_.front().size(); }
    std::size_t columns() const
    {
        return depths_.empty() || depths_.front().empty() ? 0 : depths_.front().front().size();
    }
    // Horizon h has `rows` rows of `columns` nodes.
    bool has_shape(std::size_t h, std::size_t rows, std::size_t columns) const;

    // ---- Node geometry, shared by every horizon
    // The grid_geometry record of the nodes (empty while unknown).
    const std::vector<double>& geometry() const { return geometry_; }
    void set_geometry(std::vector<double> geometry) { geometry_ = std::move(geometry); }

    // ---- Blank nodes
    bool is_blank(std::size_t h, std::size_t row, std::size_t column) const
    {
        return h < blanks_.size() && node_is_blank(blanks_[h], row, column);
    }
    bool any_blank(std::size_t h) const { return h < blanks_.size() && ::any_blank(blanks_[h]); }
    bool any_blank() const;
    long long blank_count(std::size_t h) const;
    // One count per horizon.
    std::vector<long long> blank_counts() const;
    // Horizon h's mask: empty, or of its shape.
    const node_mask& blanks(std::size_t h) const { return blanks_[h]; }
    // Every horizon's mask, one per horizon.
    const std::vector<node_mask>& all_blanks() const { return blanks_; }

    // ---- Depths; the caller says what a blank node is
    // The depth at a data node; none at a blank node or outside the horizon.
    std::optional<double> depth(std::size_t h, std::size_t row, std::size_t column) const;
    // The depth at a data node, `fill` at a blank node.
    double depth_or(std::size_t h, std::size_t row, std::size_t column, double fill) const
    {
        return is_blank(h, row, column) ? fill : depths_[h][row][column];
    }
    // Horizon h's depths, every blank node holding `fill`.
    field2D filled(std::size_t h, double fill) const;
    // Every horizon's depths, every blank node holding `fill`.
    std::vector<field2D> all_filled(double fill) const;
    // Horizon h as a map with its blank nodes and the stack's geometry record.
    BlankedMap map(std::size_t h) const;
    // Calls f(row, column, depth) for every data node of horizon h, in reading order.
    template <class F>
    void for_each_data_node(std::size_t h, F&& f) const
    {
        const field2D& d = depths_[h];
        for (std::size_t i = 0; i < d.size(); ++i)
            for (std::size_t j = 0; j < d[i].size(); ++j)
                if (!is_blank(h, i, j))
                    f(i, j, d[i][j]);
    }
    // The depths at every node, a blank node holding what it was given (0
    // unless the caller put something else there): for kernels that read
    // them per cell after the command chose what a blank node is.
    const field2D& unmasked(std::size_t h) const { return depths_[h]; }
    const std::vector<field2D>& unmasked_depths() const { return depths_; }

    // ---- Changes (the masks follow)
    // A depth computed or typed for a node: the node holds data from then on.
    void set_depth(std::size_t h, std::size_t row, std::size_t column, double depth);
    // Horizon h replaced by new depths with their blank nodes.
    void set(std::size_t h, field2D depths, node_mask blanks);
    void set(std::size_t h, const BlankedMap& map) { set(h, map.unmasked_values(), map.blanks()); }
    // Marks the nodes of `blanks` (fitted to horizon h) as its blank ones.
    void set_blanks(std::size_t h, node_mask blanks);
    // Lets f change horizon h's depths in place (their shape too); its mask
    // is fitted afterwards. Depths changed in place at blank nodes stay blank.
    template <class F>
    void edit_depths(std::size_t h, F&& f)
    {
        f(depths_[h]);
        fit_mask(h);
    }
    // Lets f change every horizon's depths in place, their count and shape
    // kept or changed (horizons that joined hold data); masks are fitted.
    template <class F>
    void edit_all_depths(F&& f)
    {
        f(depths_);
        fit_masks();
    }
    // Horizon inserted before position h (or at the end).
    void insert(std::size_t h, field2D depths, node_mask blanks = {});
    void push_back(field2D depths, node_mask blanks = {}) { insert(size(), std::move(depths), std::move(blanks)); }
    void erase(std::size_t h);
    // No horizon and no geometry record (their memory given back).
    void clear() { *this = HorizonStack(); }
    void swap(HorizonStack& other) noexcept
    {
        depths_.swap(other.depths_);
        geometry_.swap(other.geometry_);
        blanks_.swap(other.blanks_);
    }
    // Exchanges the depths, the geometry record and the masks with the three
    // given (a project being written borrows them without a copy and gives
    // them back); the masks taken in are fitted to the depths taken in.
    void swap_parts(std::vector<field2D>& depths, std::vector<double>& geometry, std::vector<node_mask>& blanks);

    bool operator==(const HorizonStack& o) const
    {
        return depths_ == o.depths_ && geometry_ == o.geometry_ && blanks_ == o.blanks_;
    }
    bool operator!=(const HorizonStack& o) const { return !(*this == o); }

private:
    void fit_mask(std::size_t h);
    void fit_masks();

    std::vector<field2D> depths_;
    std::vector<double> geometry_;
    std::vector<node_mask> blanks_;
};
