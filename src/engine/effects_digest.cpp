/*
 * Feeds a model's geometry into a 128-bit XXH3 hash and returns the result as an EffectsDigest.
 * DigestStream takes a tag string first, then each value as eight little-endian bytes, and keeps
 * the hash state between calls. operator_digest hashes the fields of an EffectsKey, and
 * layer_effects_digest hashes the geometry, every horizon node and the last bottom.
 */
#include "engine/effects_digest.h"

#include <xxhash.h>

#include <cstring>
#include <memory>

namespace {

// Values fed little-endian, whatever the machine's order.
class DigestStream
{
public:
    explicit DigestStream(const char* what) : state_(XXH3_createState())
    {
        if (state_)
            XXH3_128bits_reset(state_.get());
        // The tag's terminating NUL is hashed too, so the tag cannot run into the first value's
        // bytes.
        bytes(what, std::strlen(what) + 1);
    }
    void add_u64(std::uint64_t v)
    {
        unsigned char b[8];
        // Byte i takes bits 8i to 8i+7: 0x0102 feeds 02 01 followed by six zero bytes, on any
        // machine.
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(b, 8);
    }
    // Sign-extended: -1 feeds eight 0xFF bytes.
    void add(int v) { add_u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
    void add(std::size_t v) { add_u64(static_cast<std::uint64_t>(v)); }
    void add(float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // The float's 32 bits are widened, so every value takes eight bytes.
        add_u64(bits);
    }
    void add(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        add_u64(bits);
    }
    // A row of doubles at once.
    void add_row(const std::vector<double>& row)
    {
        // The length goes first, so rows split at other places give another byte stream.
        add(row.size());
        buffer_.resize(row.size() * 8);
        unsigned char* b = buffer_.data();
        for (double v : row) {
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            for (int i = 0; i < 8; ++i)
                *b++ = static_cast<unsigned char>(bits >> (8 * i));
        }
        bytes(buffer_.data(), buffer_.size());
    }
    EffectsDigest value() const
    {
        EffectsDigest d;
        // When the state could not be made, every update was skipped and the default digest is
        // returned.
        if (!state_)
            return d;
        XXH128_canonical_t c;
        // The canonical form puts the hash in a fixed byte order, so the 16 bytes are the same on
        // every machine.
        XXH128_canonicalFromHash(&c, XXH3_128bits_digest(state_.get()));
        std::memcpy(d.bytes.data(), c.digest, d.bytes.size());
        return d;
    }

private:
    void bytes(const void* p, std::size_t n)
    {
        if (state_)
            XXH3_128bits_update(state_.get(), p, n);
    }
    struct Free
    {
        void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
    };
    std::unique_ptr<XXH3_state_t, Free> state_;
    std::vector<unsigned char> buffer_;
};

}  // namespace

EffectsDigest operator_digest(const EffectsKey& key)
{
    DigestStream s("forward operator 1");
    // Only the tag is hashed for an invalid key.
    if (!key.valid)
        return s.value();
    s.add(key.levels);
    s.add(key.rows);
    s.add(key.columns);
    s.add(key.dx);
    s.add(key.dy);
    s.add(key.dz);
    s.add(key.padded_x0);
    s.add(key.padded_y0);
    s.add(key.depths.size());
    for (double v : key.depths)
        s.add(v);
    s.add(key.calc_level);
    s.add(key.expansion_factor);
    return s.value();
}

EffectsDigest layer_effects_digest(const ForwardGeometry& g, const HorizonStack& horizon_stack,
                                   double last_bottom)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    DigestStream s("slab effects 1");
    for (int v : {g.nx, g.ny, g.nz, g.Mx, g.My, g.px, g.py})
        s.add(v);
    for (float v : {g.dx, g.dy, g.dz})
        s.add(v);
    // An empty padded axis feeds 0.0.
    s.add(g.x_padded.empty() ? 0.0 : g.x_padded.front());
    s.add(g.y_padded.empty() ? 0.0 : g.y_padded.front());
    s.add(g.depths.size());
    for (double v : g.depths)
        s.add(v);
    s.add(g.calc_level);
    s.add(g.expansion_factor);
    s.add(last_bottom);
    s.add(horizons.size());
    for (const auto& h : horizons) {
        // Row counts and row lengths are fed, so a grid of another shape gives another digest.
        s.add(h.size());
        for (const auto& row : h)
            s.add_row(row);
    }
    return s.value();
}
