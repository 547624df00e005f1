#pragma once
// Whether a map the model is combined with (the observed field, the
// horizons) lies where the model lies, the question asked when it does not,
// and the pairs the user agreed to combine anyway.
#include "common/grid_geometry.h"

#include <QString>

#include <array>
#include <vector>

namespace placement {

// The maps a command combines with the model's nodes.
enum class Placed { ObservedField, Horizons };

// The question asked before a command combines a map of the model's sizes
// that lies on other nodes: both extents, and whether to go on.
QString question_text(Placed what, const std::vector<double>& map, const std::vector<double>& model, int language);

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
