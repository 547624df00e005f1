// Laying the samples of a SEG-Y read's traces into the cube (segy.cpp reads
// them): a few levels at a time, converted from the file's sample format.
#include "formats/file_io.h"
#include "formats/segy_detail.h"

#include <algorithm>
#include <type_traits>
#ifdef __SSE2__
#include <xmmintrin.h>
#endif

using namespace codec_io;

namespace segy_detail {

namespace {

#ifdef __SSE2__
// Traces a row written in the cache asks for ahead of the four it lays out
// (measured: 8 to 32 alike, and better than none).
constexpr qint64 kAheadColumns = 16;

// Levels k .. k + 3 of four traces (t[q] their samples' start) into
// columns j .. j + 3 of the rows to[0] .. to[3], turned over in registers;
// by streaming stores with `Stream`.
template <bool Stream>
inline void put_four(const float* const* t, qint64 k, data_type* const* to, qint64 j)
{
    __m128 a0 = _mm_loadu_ps(t[0] + k);
    __m128 a1 = _mm_loadu_ps(t[1] + k);
    __m128 a2 = _mm_loadu_ps(t[2] + k);
    __m128 a3 = _mm_loadu_ps(t[3] + k);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    if (Stream) {
        _mm_stream_ps(to[0] + j, a0);
        _mm_stream_ps(to[1] + j, a1);
        _mm_stream_ps(to[2] + j, a2);
        _mm_stream_ps(to[3] + j, a3);
    } else {
        _mm_storeu_ps(to[0] + j, a0);
        _mm_storeu_ps(to[1] + j, a1);
        _mm_storeu_ps(to[2] + j, a2);
        _mm_storeu_ps(to[3] + j, a3);
    }
}
#endif

// Lays levels [k0, k0 + kn) of a tile's traces into the cube: `from[i *
// columns + j]` points at the samples of level k0 of the trace for row r0
// + i, column c0 + j. With `rows_whole`, the tile spans the cube's rows,
// and a row still empty (its room reserved) is given its size here, just
// before it is written: its zeros leave its lines in the cache for the
// values that follow.
template <int Bytes, class Convert>
void lay_out_levels(const uchar* const* from, qint64 k0, qint64 kn, qint64 c0, qint64 r0, qint64 columns,
                    qint64 rows, vector3D& cube, Convert convert, bool plain, bool rows_whole)
{
    data_type* to[kLevels];
    for (qint64 i = 0; i < rows; ++i) {
        bool sized = false;  // some row sized here, so in the cache
        for (qint64 k = 0; k < kn; ++k) {
            std::vector<data_type>& into = cube[size_t(k0 + k)][size_t(r0 + i)];
            if (rows_whole && into.empty()) {
                into.resize(size_t(columns));
                sized = true;
            }
            to[k] = into.data() + c0;
        }
        const uchar* const* row = from + i * columns;
        // Samples stored as the machine's own floats go four levels by four
        // traces at a time, turned over in registers; the bits are copied
        // as they are.
        qint64 first = 0, levels = 0;  // columns and levels done four by four
#ifdef __SSE2__
        if (plain && kn >= 4) {
            // Rows not in the cache are written four levels at a time along
            // the whole row, so that each of the four is written in order,
            // by streaming stores, which do not read the rows' memory first,
            // when every row starts on 16 bytes and runs over several cache
            // lines. Rows just sized are in the cache: they are written four
            // traces at a time down the levels, each trace's samples read in
            // order.
            const qint64 whole = columns / 4 * 4;
            levels = kn / 4 * 4;
            bool aligned = !sized && whole >= kStreamColumns;
            for (qint64 k = 0; k < levels && aligned; ++k)
                aligned = (reinterpret_cast<quintptr>(to[k]) & 15) == 0;
            if (sized) {
                for (qint64 j = 0; j < whole; j += 4) {
                    const float* t[4];
                    for (int q = 0; q < 4; ++q)
                        t[q] = reinterpret_cast<const float*>(row[j + q] + k0 * 4);
                    // The levels' bytes of the traces kAheadColumns on
                    // (they may straddle two cache lines) asked for ahead.
                    if (j + kAheadColumns + 4 <= whole)
                        for (int q = 0; q < 4; ++q) {
                            __builtin_prefetch(row[j + kAheadColumns + q] + k0 * 4);
                            __builtin_prefetch(row[j + kAheadColumns + q] + k0 * 4 + 60);
                        }
                    for (qint64 k = 0; k < levels; k += 4)
                        put_four<false>(t, k, to + k, j);
                }
            } else {
                for (qint64 k = 0; k < levels; k += 4)
                    for (qint64 j = 0; j < whole; j += 4) {
                        const float* t[4];
                        for (int q = 0; q < 4; ++q)
                            t[q] = reinterpret_cast<const float*>(row[j + q] + k0 * 4);
                        if (aligned)
                            put_four<true>(t, k, to + k, j);
                        else
                            put_four<false>(t, k, to + k, j);
                    }
            }
            first = whole;
        }
#else
        (void)plain;
#endif
        // The rest one by one: the columns past those, and the levels past
        // those of the columns before.
        for (qint64 j = first; j < columns; ++j) {
            const uchar* s = row[j] + k0 * Bytes;
            for (qint64 k = 0; k < kn; ++k, s += Bytes)
                to[k][j] = convert(s);
        }
        if (levels < kn)
            for (qint64 j = 0; j < first; ++j) {
                const uchar* s = row[j] + (k0 + levels) * Bytes;
                for (qint64 k = levels; k < kn; ++k, s += Bytes)
                    to[k][j] = convert(s);
            }
    }
}

template <int Bytes, class Convert>
void lay_out(const uchar* const* from, qint64 samples, qint64 c0, qint64 r0, qint64 columns, qint64 rows,
             vector3D& cube, bool rows_whole, Convert convert, bool plain = false)
{
    // The rows' own records (where each row's values lie), one small array
    // per level far from the others, are asked for ahead of the levels.
    for (qint64 k = 0; k < samples; ++k) {
        const char* first = reinterpret_cast<const char*>(cube[size_t(k)].data() + r0);
        const char* end = reinterpret_cast<const char*>(cube[size_t(k)].data() + r0 + rows);
        for (const char* at = first; at < end; at += 64)
            __builtin_prefetch(at);
        __builtin_prefetch(end - 1);
    }
    for (qint64 k0 = 0; k0 < samples; k0 += kLevels)
        lay_out_levels<Bytes>(from, k0, std::min(kLevels, samples - k0), c0, r0, columns, rows, cube, convert, plain,
                              rows_whole);
#ifdef __SSE2__
    // The streaming stores are seen by every thread from here on.
    if (plain)
        _mm_sfence();
#endif
}

// Lays out samples of `Bytes` bytes read in the file's byte order, each
// turned into a value by from_bits(its bits). `plain_little`: stored little
// endian, they are the machine's own floats, copied as they are.
template <int Bytes, class FromBits>
void lay_out_ordered(bool big, const uchar* const* from, qint64 samples, qint64 c0, qint64 r0, qint64 columns,
                     qint64 rows, vector3D& cube, bool rows_whole, FromBits from_bits, bool plain_little = false)
{
    using Bits = std::conditional_t<Bytes == 2, quint16, quint32>;
    if (big)
        lay_out<Bytes>(from, samples, c0, r0, columns, rows, cube, rows_whole,
                       [from_bits](const uchar* s) { return from_bits(qFromBigEndian<Bits>(s)); });
    else
        lay_out<Bytes>(from, samples, c0, r0, columns, rows, cube, rows_whole,
                       [from_bits](const uchar* s) { return from_bits(qFromLittleEndian<Bits>(s)); }, plain_little);
}

}  // namespace

void lay_out(int format, bool big, const uchar* const* from, qint64 samples, qint64 c0, qint64 r0, qint64 columns,
             qint64 rows, vector3D& cube, bool rows_whole)
{
    switch (format) {
    case 1:
        lay_out_ordered<4>(big, from, samples, c0, r0, columns, rows, cube, rows_whole,
                           [](quint32 bits) { return ibm_to_ieee(bits); });
        break;
    case 2:
        lay_out_ordered<4>(big, from, samples, c0, r0, columns, rows, cube, rows_whole,
                           [](quint32 bits) { return data_type(qint32(bits)); });
        break;
    case 3:
        lay_out_ordered<2>(big, from, samples, c0, r0, columns, rows, cube, rows_whole,
                           [](quint16 bits) { return data_type(qint16(bits)); });
        break;
    default:  // 5
        lay_out_ordered<4>(big, from, samples, c0, r0, columns, rows, cube, rows_whole,
                           [](quint32 bits) { return float_from_bits(bits); }, Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
        break;
    }
}

}  // namespace segy_detail
