/*
 * Hashes, builds and reads back the 36-byte trailer that ties an effects file to a model digest.
 * Writers hash each row with effects_row_hash, fold the 12 header bytes and those row hashes into
 * effects_checksum, then lay the trailer out with effects_trailer_encode. effects_trailer_of reads
 * the trailer back only from a file of exactly the expected length.
 */
#include "formats/effects_trailer.h"

#include <QFile>
#include <QtEndian>

#include <xxhash.h>

#include <cstring>

namespace {
constexpr char mark[8] = {'T', 'L', 'M', 'E', 'F', 'K', 'E', 'Y'};
constexpr qint32 trailer_version = 1;
}  // namespace

std::uint64_t effects_row_hash(const void* bytes, std::size_t size)
{
    return XXH3_64bits(bytes, size);
}

std::uint64_t effects_checksum(const unsigned char* header12, const std::vector<std::uint64_t>& row_hashes)
{
    // Three rows, for example, give a buffer of 12 + 3 × 8 = 36 bytes, which is hashed once.
    std::vector<unsigned char> all(12 + 8 * row_hashes.size());
    std::memcpy(all.data(), header12, 12);
    unsigned char* p = all.data() + 12;
    for (std::uint64_t h : row_hashes) {
        qToBigEndian<quint64>(h, p);
        p += 8;
    }
    return XXH3_64bits(all.data(), all.size());
}

void effects_trailer_encode(const EffectsDigest& digest, std::uint64_t checksum, unsigned char* out36)
{
    std::memcpy(out36, mark, 8);
    qToBigEndian<qint32>(trailer_version, out36 + 8);
    std::memcpy(out36 + 12, digest.bytes.data(), 16);
    qToBigEndian<quint64>(checksum, out36 + 28);
}

EffectsTrailer effects_trailer_of(QFile& file, qint64 values_end)
{
    EffectsTrailer t;
    if (values_end < 0 || file.size() != values_end + effects_trailer_size)
        return t;
    const qint64 position = file.pos();
    unsigned char b[effects_trailer_size];
    const bool read = file.seek(values_end) && file.read(reinterpret_cast<char*>(b), effects_trailer_size)
                                                   == effects_trailer_size;
    // The position is put back even when the seek or the read failed, and before the bytes are
    // checked.
    file.seek(position);
    if (!read || std::memcmp(b, mark, 8) != 0 || qFromBigEndian<qint32>(b + 8) != trailer_version)
        return t;
    t.present = true;
    std::memcpy(t.digest.bytes.data(), b + 12, 16);
    t.checksum = qFromBigEndian<quint64>(b + 28);
    return t;
}
