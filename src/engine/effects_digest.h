#pragma once
// Digests that name the model stored effects were computed for, kept in the
// trailer of the files this program writes (formats/effects_trailer.h): a
// file whose digest equals the model's holds that model's effects, one whose
// digest differs holds another model's. Each digest covers everything its
// effects depend on, written in a fixed byte order, so it is the same on
// every machine and at every thread count.
#include "common/horizon_stack.h"
#include "common/types.h"
#include "engine/effects_operator.h"
#include "engine/forward.h"

#include <array>
#include <cstdint>
#include <vector>

struct EffectsDigest
{
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const EffectsDigest& o) const { return bytes == o.bytes; }
    bool operator!=(const EffectsDigest& o) const { return bytes != o.bytes; }
};

// The forward operator's: level count, padded sizes, spacings, first padded
// node, every level's top, calculation level and expansion factor (all of
// EffectsKey). An invalid key gives the digest of nothing, which no model has.
EffectsDigest operator_digest(const EffectsKey& key);

// The slab effects': the model's and padded sizes and pads, spacings, first
// padded node, every level's top, calculation level, expansion factor,
// every node of every horizon (the layers' tops and bottoms) and the last
// layer's bottom.
EffectsDigest layer_effects_digest(const ForwardGeometry& g, const HorizonStack& horizons,
                                   double last_bottom);
