#pragma once
// The trailer this program puts after the values of every effects file it
// writes (a project's eff and effh sidecars, a standalone "*.eff"): the
// layouts before it stay as they are, so a reader of those layouts reads the
// file as before and never reaches the trailer.
//
// Trailer, 36 bytes, right after the last value:
//   8 bytes  mark "TLMEFKEY"
//   int32    version, big-endian (1)
//   16 bytes digest of the model the values were computed for
//            (engine/effects_digest.h)
//   uint64   checksum of the header and the values, big-endian:
//            the XXH3-64 of the 12 header bytes followed by, for every row
//            of values in file order, the XXH3-64 of that row's bytes as
//            8 big-endian bytes. (Rows hashed one by one let the readers
//            hash the rows they fold on several threads.)
// A file is keyed when it is exactly header + values + trailer long and the
// trailer carries the mark and version 1; any other file is keyless.
#include "engine/effects_digest.h"

#include <QtGlobal>

#include <cstdint>
#include <vector>

class QFile;

constexpr qint64 effects_trailer_size = 36;

// The XXH3-64 of one row of values.
std::uint64_t effects_row_hash(const void* bytes, std::size_t size);

// The checksum of a file from its header and its row hashes in file order.
std::uint64_t effects_checksum(const unsigned char* header12, const std::vector<std::uint64_t>& row_hashes);

// The trailer's bytes.
void effects_trailer_encode(const EffectsDigest& digest, std::uint64_t checksum, unsigned char* out36);

// What a file's end says of the model it was written for.
struct EffectsTrailer
{
    bool present = false;
    EffectsDigest digest;
    std::uint64_t checksum = 0;
};

// What a reader found at a file's end: the trailer, and (when there is one)
// whether the values read hash to its checksum.
struct EffectsKeying
{
    EffectsTrailer trailer;
    bool checksum_holds = false;
};

// Reads the trailer of `file` whose values end at byte `values_end`;
// not present when the file is not exactly that long plus a trailer, or
// the trailer lacks the mark or has another version. The file position is
// left where it was.
EffectsTrailer effects_trailer_of(QFile& file, qint64 values_end);
