#pragma once
// Whether a map the model is combined with (the observed field, the
// horizons) lies where the model lies, the question asked when it does not,
// and the pairs the user agreed to combine anyway.
#include "common/grid_geometry.h"
#include "common/language.h"

#include <QString>

#include <array>
#include <vector>

namespace placement {

// The maps a command combines with the model's nodes.
enum class Placed { ObservedField, Horizons };

// What No does to the command that asks.
enum class OnNo {
    Stops,                  // the command stops, nothing changed
    GoesOnWithoutComparison // a forward: the calculated field without misfit or residual
};

// The question asked before a command combines a map of the model's sizes
// that lies on other nodes: both extents, how far the map lies from the
// model's nodes along each axis (in metres and in steps), and what Yes and
// No do.
QString question_text(Placed what, const std::vector<double>& map, const std::vector<double>& model, Language language,
                      OnNo on_no = OnNo::Stops);

// How far the map lies from the model's nodes, per axis: "x +25 m (+0.5
// step), y 0 m", with the map's step where it differs from the model's.
QString offset_text(const std::vector<double>& map, const std::vector<double>& model, Language language);

// The status line's note when a map just opened lies off the model's nodes
// (the commands that combine them will ask); empty when it lies on them or
// cannot be compared.
QString off_nodes_note(Placed what, const std::vector<double>& map, const std::vector<double>& model, Language language);

// The status line's note after a forward run whose observed field lies on
// other nodes and was not to be compared: no misfit, no residual.
QString forward_without_comparison_note(Language language);

// The pairs (map, model placement) the user agreed to combine although
// their nodes differ, so that the same pair is not asked about again.
class Agreements
{
public:
    // True when the map and the model lie on the same nodes, when they
    // cannot be compared (the commands' own size checks refuse those), or
    // when the user agreed to this very pair.
    bool allows(Placed what, const std::vector<double>& map, const std::vector<double>& model) const;
    // True when the two lie on different nodes of the same sizes and the
    // user has not agreed to this pair: the command must ask first.
    bool must_ask(Placed what, const std::vector<double>& map, const std::vector<double>& model) const;
    void agree(Placed what, const std::vector<double>& map, const std::vector<double>& model);
    // Forgets the agreements about one kind of map (a new map of that kind
    // was loaded), or all of them.
    void forget(Placed what);
    void clear() { pairs.clear(); }

private:
    struct Pair {
        Placed what;
        std::array<double, 6> map;
        std::array<double, 6> model;
    };
    std::vector<Pair> pairs;
};

}  // namespace placement
