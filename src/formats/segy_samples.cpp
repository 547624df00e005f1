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

// Lays levels [k0, k0 + kn) of a tile's traces into the cube: `from[i *
// columns + j]` points at the samples of level k0 of the trace for row r0
// + i, column c0 + j. With `whole_rows` (kLevels rows of `columns` values),
// the tile spans the cube's rows, some of which may still be empty
// (allocated, not yet sized): their levels are laid out there and the rows
// then take them as their values, so that no row is zeroed before it is
// written; the others are written in place.
template <int Bytes, class Convert>
void lay_out_levels(const uchar* const* from, qint64 k0, qint64 kn, qint64 c0, qint64 r0, qint64 columns,
                    qint64 rows, vector3D& cube, Convert convert, bool plain, data_type* whole_rows)
{
    data_type* to[kLevels];
    for (qint64 i = 0; i < rows; ++i) {
        bool direct = true;  // every row written in place
        for (qint64 k = 0; k < kn; ++k) {
            std::vector<data_type>& into = cube[size_t(k0 + k)][size_t(r0 + i)];
            const bool empty = whole_rows && into.empty();
            direct = direct && !empty;
            to[k] = empty ? whole_rows + k * columns : into.data() + c0;
        }
        const uchar* const* row = from + i * columns;
        // Samples stored as the machine's own floats go four levels by four
        // traces at a time, turned over in registers; the bits are copied
        // as they are.
        qint64 first = 0, levels = 0;  // columns and levels done four by four
#ifdef __SSE2__
        if (plain && kn >= 4) {
            // Four levels at a time along the whole row, so that each of the
            // four rows written is written in order; by streaming stores,
            // which do not read the rows' memory first, when every row starts
            // on 16 bytes and runs over several cache lines.
            const qint64 whole = columns / 4 * 4;
            levels = kn / 4 * 4;
            bool aligned = direct && whole >= kStreamColumns;
            for (qint64 k = 0; k < levels; ++k)
                aligned = aligned && (reinterpret_cast<quintptr>(to[k]) & 15) == 0;
            for (qint64 k = 0; k < levels; k += 4)
                for (qint64 j = 0; j < whole; j += 4) {
                    __m128 a0 = _mm_loadu_ps(reinterpret_cast<const float*>(row[j] + (k0 + k) * 4));
                    __m128 a1 = _mm_loadu_ps(reinterpret_cast<const float*>(row[j + 1] + (k0 + k) * 4));
                    __m128 a2 = _mm_loadu_ps(reinterpret_cast<const float*>(row[j + 2] + (k0 + k) * 4));
                    __m128 a3 = _mm_loadu_ps(reinterpret_cast<const float*>(row[j + 3] + (k0 + k) * 4));
                    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
                    if (aligned) {
                        _mm_stream_ps(to[k] + j, a0);
                        _mm_stream_ps(to[k + 1] + j, a1);
                        _mm_stream_ps(to[k + 2] + j, a2);
                        _mm_stream_ps(to[k + 3] + j, a3);
                    } else {
                        _mm_storeu_ps(to[k] + j, a0);
                        _mm_storeu_ps(to[k + 1] + j, a1);
                        _mm_storeu_ps(to[k + 2] + j, a2);
                        _mm_storeu_ps(to[k + 3] + j, a3);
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
        for (qint64 j = 0; j < first; ++j) {
            const uchar* s = row[j] + (k0 + levels) * Bytes;
            for (qint64 k = levels; k < kn; ++k, s += Bytes)
                to[k][j] = convert(s);
        }
        if (!direct)
            for (qint64 k = 0; k < kn; ++k) {
                std::vector<data_type>& into = cube[size_t(k0 + k)][size_t(r0 + i)];
                if (into.empty())
                    into.insert(into.end(), to[k], to[k] + columns);
            }
    }
}

template <int Bytes, class Convert>
void lay_out(const uchar* const* from, qint64 samples, qint64 c0, qint64 r0, qint64 columns, qint64 rows,
             vector3D& cube, data_type* whole_rows, Convert convert, bool plain = false)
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
                              whole_rows);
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
                     qint64 rows, vector3D& cube, data_type* whole_rows, FromBits from_bits, bool plain_little = false)
{
    using Bits = std::conditional_t<Bytes == 2, quint16, quint32>;
    if (big)
        lay_out<Bytes>(from, samples, c0, r0, columns, rows, cube, whole_rows,
                       [from_bits](const uchar* s) { return from_bits(qFromBigEndian<Bits>(s)); });
    else
        lay_out<Bytes>(from, samples, c0, r0, columns, rows, cube, whole_rows,
                       [from_bits](const uchar* s) { return from_bits(qFromLittleEndian<Bits>(s)); }, plain_little);
}

}  // namespace

void lay_out(int format, bool big, const uchar* const* from, qint64 samples, qint64 c0, qint64 r0, qint64 columns,
             qint64 rows, vector3D& cube, data_type* whole_rows)
{
    switch (format) {
    case 1:
        lay_out_ordered<4>(big, from, samples, c0, r0, columns, rows, cube, whole_rows,
                           [](quint32 bits) { return ibm_to_ieee(bits); });
        break;
    case 2:
        lay_out_ordered<4>(big, from, samples, c0, r0, columns, rows, cube, whole_rows,
                           [](quint32 bits) { return data_type(qint32(bits)); });
        break;
    case 3:
        lay_out_ordered<2>(big, from, samples, c0, r0, columns, rows, cube, whole_rows,
                           [](quint16 bits) { return data_type(qint16(bits)); });
        break;
    default:  // 5
        lay_out_ordered<4>(big, from, samples, c0, r0, columns, rows, cube, whole_rows,
                           [](quint32 bits) { return float_from_bits(bits); }, Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
        break;
    }
}

}  // namespace segy_detail
