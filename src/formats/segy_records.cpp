// SEG-Y header records, the file's layout, reading traces a block at a time
// and the depth fields.
#include "formats/segy_detail.h"

#include "common/bilingual_text.h"
#include "common/coordinate_limit.h"
#include "formats/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <new>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace codec_io;

// ---- header records ---------------------------------------------------------

template <int Size, int FirstPosition>
qint16 segy_record<Size, FirstPosition>::int16_at(int position) const
{
    // `position` is the standard's 1-based byte position and the record starts at FirstPosition.
    // For example, in the binary header (FirstPosition 3201) position 3225 is offset 24, and in a
    // trace header (FirstPosition 1) position 71 is offset 70. The stored flag decides the byte
    // order.
    const int offset = position - FirstPosition;
    Q_ASSERT(offset >= 0 && offset + 2 <= Size);
    return big_endian ? qFromBigEndian<qint16>(bytes.data() + offset) : qFromLittleEndian<qint16>(bytes.data() + offset);
}

template <int Size, int FirstPosition>
qint32 segy_record<Size, FirstPosition>::int32_at(int position) const
{
    // Same mapping as int16_at, for a 4-byte field.
    const int offset = position - FirstPosition;
    Q_ASSERT(offset >= 0 && offset + 4 <= Size);
    return big_endian ? qFromBigEndian<qint32>(bytes.data() + offset) : qFromLittleEndian<qint32>(bytes.data() + offset);
}

template <int Size, int FirstPosition>
void segy_record<Size, FirstPosition>::set_int16(int position, qint16 value)
{
    // Writes in the record's own byte order, so a value read back with int16_at comes out
    // unchanged.
    const int offset = position - FirstPosition;
    Q_ASSERT(offset >= 0 && offset + 2 <= Size);
    if (big_endian)
        qToBigEndian<qint16>(value, bytes.data() + offset);
    else
        qToLittleEndian<qint16>(value, bytes.data() + offset);
}

template <int Size, int FirstPosition>
void segy_record<Size, FirstPosition>::set_int32(int position, qint32 value)
{
    const int offset = position - FirstPosition;
    Q_ASSERT(offset >= 0 && offset + 4 <= Size);
    if (big_endian)
        qToBigEndian<qint32>(value, bytes.data() + offset);
    else
        qToLittleEndian<qint32>(value, bytes.data() + offset);
}

// The member templates are defined only in this file, so only these two records are instantiated:
// the 400-byte binary header at 3201 and the 240-byte trace header at 1.
template struct segy_record<400, 3201>;
template struct segy_record<240, 1>;


namespace segy_detail {

// Format 3 (16-bit integer) takes 2 bytes per sample. Every other code is counted as 4, which fits
// the formats scan_layout accepts (1, 2 and 5).
int sample_size(int format)
{
    return format == 3 ? 2 : 4;
}

// Every "not a cube" failure carries BadHeader. TraceCoordinates::place() uses that code to try
// another coordinate pair.
CodecStatus not_a_cube(const QString& name, English english, Russian russian)
{
    return CodecStatus::failure(
        CodecError::BadHeader,
        English(QStringLiteral("SEG-Y file \"%1\" does not hold a readable cube: %2").arg(name, english.text())),
        Russian(QStringLiteral("SEG-Y файл \"%1\" не содержит читаемого куба: %2").arg(name, russian.text())));
}

// "1 trace", "2 traces" ...
QString traces_en(qint64 n)
{
    return n == 1 ? QStringLiteral("1 trace") : QStringLiteral("%1 traces").arg(n);
}

// A Russian count with the word's form for it: `one` after 1, 21, 31 ...,
// `few` after 2-4, 22-24 ..., `many` after the others (11-14 among them).
QString count_ru(qint64 n, const char* one, const char* few, const char* many)
{
    // For example: 21 has last digit 1 and last two 21, so it takes `one`; 23 takes `few`; 12 has
    // last digit 2 but last two 12, so it takes `many`; 111 has last two 11, so it takes `many`.
    const qint64 last = n % 10, last_two = n % 100;
    const char* word = last == 1 && last_two != 11                              ? one
                       : last >= 2 && last <= 4 && (last_two < 12 || last_two > 14) ? few
                                                                                 : many;
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

CodecStatus traces_differ_in_length(const QString& name, qint64 trace, qint64 samples, qint64 expected)
{
    // The trace number is shown counting from 1.
    return not_a_cube(name,
                      English(QStringLiteral("its traces differ in length: trace %1 declares %2 (bytes 115-116 of its "
                                             "header) where the binary header gives %3 for every trace (bytes "
                                             "3221-3222); a cube is read from traces of one length")
                                  .arg(trace + 1)
                                  .arg(samples == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(samples))
                                  .arg(expected)),
                      Russian(QStringLiteral("его трассы разной длины: в трассе %1 %2 (байты 115-116 её заголовка), а "
                                             "двоичный заголовок даёт %3 для каждой трассы (байты 3221-3222); куб "
                                             "читается только из трасс одной длины")
                                  .arg(trace + 1)
                                  .arg(count_ru(samples, "отсчёт", "отсчёта", "отсчётов"))
                                  .arg(expected)));
}

}  // namespace segy_detail

namespace {

// Counts the extended textual headers of a file that declares a variable
// number of them: 3200-byte records from byte 3601 on, up to and with the
// first that holds the stanza ((SEG: EndText)) in ASCII or EBCDIC. False
// when none does (within the most a 16-bit count could give).
bool count_extended_headers(QIODevice& device, qint64 size, qint64& records)
{
    static const QByteArray ascii("((SEG: EndText))");
    static const QByteArray ebcdic("\x4d\x4d\xe2\xc5\xc7\x7a\x40\xc5\x95\x84\xe3\x85\xa7\xa3\x5d\x5d", 16);
    QByteArray record;
    // A 16-bit count allows at most 32767 records, so the search never looks further.
    for (qint64 k = 0; k < 32767; ++k) {
        // Record k starts right after the 3600-byte file header, every 3200 bytes.
        const qint64 offset = segy_file_header_size + 3200 * k;
        // A record that would run past the end of the file ends the search without finding the
        // stanza.
        if (offset + 3200 > size || !device.seek(offset))
            return false;
        record = device.read(3200);
        if (record.size() != 3200)
            return false;
        // The stanza may appear anywhere in the record. The count includes the record that holds
        // it: stanza in the second record (k = 1) gives 2 records, and traces from byte offset
        // 10000.
        if (record.contains(ascii) || record.contains(ebcdic)) {
            records = k + 1;
            return true;
        }
    }
    return false;
}

// The first trace whose header declares (115-116) another number of
// samples than `samples`, walking the headers from `offset` as the traces
// before it lie; false when there is none (or the headers cannot be read).
bool first_trace_of_other_length(QIODevice& device, qint64 size, qint64 offset, qint64 header_bytes, qint64 samples,
                                 int sample_bytes, bool big, qint64& trace, qint64& count)
{
    // Each trace is assumed to have the length the binary header gives. The walk stops at the
    // first header whose own count differs, after 1,000,000 traces, or at the end of the file.
    const qint64 length = header_bytes + samples * sample_bytes;
    uchar h[240];
    for (qint64 t = 0; t < 1000000 && offset + t * length + 240 <= size; ++t) {
        if (!device.seek(offset + t * length) || device.read(reinterpret_cast<char*>(h), 240) != 240)
            return false;
        // Offset 114 is byte 115. The count is read unsigned, so it ranges up to 65535.
        const quint16 n = big ? qFromBigEndian<quint16>(h + 114) : qFromLittleEndian<quint16>(h + 114);
        // A count of 0 is treated as not declared, not as a different length.
        if (n != 0 && n != samples) {
            trace = t;
            count = n;
            return true;
        }
    }
    return false;
}

// Byte order of a file from its sample format code (positions 3225-3226).
bool format_code_is_big_endian(const uchar* code)
{
    // The little-endian reading is tried first. Bytes 01 00 read as 1 and give little-endian;
    // bytes 00 01 read as 256 little-endian but 1 big-endian. A code valid in neither order gives
    // false, so the file is then read as little-endian.
    const qint16 little = qFromLittleEndian<qint16>(code);
    if (little >= 1 && little <= 16)
        return false;
    const qint16 big = qFromBigEndian<qint16>(code);
    return big >= 1 && big <= 16;
}

// The name of a sample format code as revision 2 of the standard defines
// them.
BilingualText format_name(int format)
{
    // Codes 13 and 14, and any code outside 1-16, fall to the default.
    auto both = [](const char* en, const char* ru) { return BilingualText(English(en), Russian(ru)); };
    switch (format) {
    case 1: return both("IBM float", "IBM float");
    case 2: return both("32-bit integer", "32-битное целое");
    case 3: return both("16-bit integer", "16-битное целое");
    case 4: return both("fixed point with gain", "с фиксированной точкой и усилением");
    case 5: return both("IEEE float", "IEEE float");
    case 6: return both("IEEE double", "IEEE double");
    case 7: return both("24-bit integer", "24-битное целое");
    case 8: return both("8-bit integer", "8-битное целое");
    case 9: return both("64-bit integer", "64-битное целое");
    case 10: return both("32-bit unsigned integer", "32-битное беззнаковое целое");
    case 11: return both("16-bit unsigned integer", "16-битное беззнаковое целое");
    case 12: return both("64-bit unsigned integer", "64-битное беззнаковое целое");
    case 15: return both("24-bit unsigned integer", "24-битное беззнаковое целое");
    case 16: return both("8-bit unsigned integer", "8-битное беззнаковое целое");
    default: return both("not a standard code", "нестандартный код");
    }
}


// Revision of a binary header: 2.0 and later keep the major number in byte
// 3501 and the minor one in 3502; revision 1 wrote 0x0100 as a 16-bit value
// in the file's byte order, and some writers do so for later revisions too.
bool revision_2_or_later(const segy_binary_header& bh)
{
    // For example, revision 1 written big-endian as bytes 01 00 gives byte 1 and a value of
    // 0x0100, so it is not revision 2. Revision 2.0 as bytes 02 00 passes on its first byte. A
    // little-endian file writing 0x0200 as bytes 00 02 passes on its 16-bit value.
    return bh.bytes[3501 - 3201] >= 2 || bh.uint16_at(3501) >= 0x0200;
}

// The extended sample interval (3273-3280, an IEEE double in the file's byte
// order) of a revision 2 file with `samples` samples per trace from the
// depth `first`; 0 when the file is older or the field holds no usable
// interval: one that is not a positive finite number, that takes the last
// depth beyond the coordinate limit, or whose step the views (single
// precision) cannot tell from no step at all.
double extended_sample_interval(const segy_binary_header& bh, double first, qint64 samples)
{
    if (!revision_2_or_later(bh))
        return 0;
    const uchar* p = bh.bytes.data() + (3273 - 3201);
    // The 64 bits are reinterpreted as an IEEE double, not converted from an integer.
    const double value = double_from_bits(bh.big_endian ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p));
    if (!(std::isfinite(value) && value > 0))
        return 0;
    // With fewer than two samples no step is ever taken, so the value is returned without the
    // depth checks.
    if (samples < 2)
        return value;
    // The interval is divided by 1000, as scan_depths does with the standard interval. For
    // example, 4000 with first 0 and 1001 samples gives a step of 4 and a last depth of 4000.
    const double step = value / 1000.0;
    const double last = first + double(samples - 1) * step;
    if (!coordinate_fits(last))
        return 0;
    // Float node spacing is coarsest at the largest magnitude, at one end.
    const bool distinct = float(first) != float(first + step) && float(last - step) != float(last);
    return distinct ? value : 0;
}

}  // namespace

bool read_segy_binary_header(QIODevice& file, segy_binary_header& header)
{
    segy_binary_header h;
    // Byte offset 3200 is where the binary header starts (position 3201). `header` is left
    // unchanged when the read falls short.
    if (!file.seek(3200) || file.read(reinterpret_cast<char*>(h.bytes.data()), 400) != 400)
        return false;
    // Offset 24 is the sample format code at positions 3225-3226.
    h.big_endian = format_code_is_big_endian(h.bytes.data() + 24);
    header = h;
    return true;
}

bool write_segy_binary_header(QIODevice& file, const segy_binary_header& header)
{
    // Writes at the device's current position, so the caller must seek first.
    return file.write(reinterpret_cast<const char*>(header.bytes.data()), 400) == 400;
}

bool read_segy_trace_header(QIODevice& file, segy_trace_header& header, bool big_endian)
{
    segy_trace_header h;
    // Reads at the device's current position. The byte order is taken from the caller, since a
    // trace header carries no format code of its own.
    if (file.read(reinterpret_cast<char*>(h.bytes.data()), 240) != 240)
        return false;
    h.big_endian = big_endian;
    header = h;
    return true;
}

bool write_segy_trace_header(QIODevice& file, const segy_trace_header& header)
{
    return file.write(reinterpret_cast<const char*>(header.bytes.data()), 240) == 240;
}

// Converts an IBM single: a sign bit, a 7-bit base-16 exponent biased by 64, and a 24-bit fraction
// worth fraction/2^24. For example, 0x42640000 has exponent 66 and fraction 0x640000 = 6553600,
// and 6553600 · 2^(8−24) = 100.
float ibm_to_ieee(quint32 word)
{
    const bool negative = word & 0x80000000u;
    const int exponent = int((word >> 24) & 0x7f);
    const quint32 fraction = word & 0x00ffffffu;
    // A zero fraction gives +0 whatever the sign and exponent, so an IBM negative zero becomes a
    // positive zero.
    if (fraction == 0)
        return 0.0f;
    const double magnitude = std::ldexp(double(fraction), 4 * (exponent - 64) - 24);
    // Magnitudes beyond float's range become an infinity of the word's sign. Tiny magnitudes
    // simply round toward zero in the float conversion.
    if (magnitude > double(std::numeric_limits<float>::max()))
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    const float value = float(magnitude);
    return negative ? -value : value;
}

// Converts an IEEE single to IBM. For example, 100 has frexp 0.78125 with exponent 7, so the
// base-16 exponent is 2 and the fraction is 0.390625. That gives 24-bit bits 0x640000 and biased
// exponent 66, so 0x42640000, which ibm_to_ieee turns back into 100.
quint32 ieee_to_ibm(float value)
{
    const quint32 sign = std::signbit(value) ? 0x80000000u : 0u;
    // Both zeros return 0 before the sign is used, so −0 is written as +0.
    if (value == 0.0f)
        return 0;
    // Infinities and NaN become the largest IBM magnitude, carrying the value's sign bit.
    if (!std::isfinite(value))
        return sign | 0x7fffffffu;
    int exponent2;
    const double mantissa = std::frexp(std::fabs(double(value)), &exponent2);  // [0.5, 1)
    // Hexadecimal exponent: ceil(exponent2 / 4), so that the fraction is in [1/16, 1).
    int exponent16 = exponent2 >= 0 ? (exponent2 + 3) / 4 : -(-exponent2 / 4);
    const double fraction = std::ldexp(mantissa, exponent2 - 4 * exponent16);        // [1/16, 1)
    quint64 bits = quint64(std::llround(std::ldexp(fraction, 24)));
    // Rounding a fraction just under 1 can reach 2^24. Shifting by one hex digit and raising the
    // exponent keeps the fraction within 24 bits.
    if (bits >= (quint64(1) << 24)) {
        bits >>= 4;
        ++exponent16;
    }
    const int biased = exponent16 + 64;  // within 0..127 for every finite float
    return sign | (quint32(biased) << 24) | quint32(bits);
}

namespace segy_detail {

// Reads the binary header and works out where the traces start, how long each one is and how many
// there are. `g` is written only on success. `layout` gets the binary header, the header size and
// the fixed-length flag even when a later check fails.
CodecStatus scan_layout(QIODevice& device, qint64 size, const QString& name, segy_geometry& g, SegyLayout& layout)
{
    if (size < segy_file_header_size)
        return CodecStatus::failure(
            CodecError::UnknownFormat,
            English(QStringLiteral("File \"%1\" is not a SEG-Y file: it is shorter than the 3600-byte file header").arg(name)),
            Russian(QStringLiteral("Файл \"%1\" не является SEG-Y файлом: он короче заголовка в 3600 байт").arg(name)));
    segy_binary_header& bh = layout.bh;
    // errno is cleared so that failure_reason() reports this read's error and not an older one.
    errno = 0;
    if (!device.seek(3200) || device.read(reinterpret_cast<char*>(bh.bytes.data()), 400) != 400) {
        auto* file = qobject_cast<QFile*>(&device);
        // A QFile gives the system's reason; other devices give their own error text.
        const QString reason = file ? failure_reason(*file, errno) : device.errorString();
        return CodecStatus::failure(CodecError::ReadFailed, English(QStringLiteral("Can't read file \"%1\": %2").arg(name, reason)),
                                    Russian(QStringLiteral("Ошибка чтения файла \"%1\": %2").arg(name, reason)));
    }
    bh.big_endian = format_code_is_big_endian(bh.bytes.data() + 24);

    segy_geometry out;
    out.big_endian = bh.big_endian;
    out.sample_format = bh.sample_format();
    // Only formats 1, 2, 3 and 5 are read. Any other code, standard or not, is refused by name.
    if (out.sample_format != 1 && out.sample_format != 2 && out.sample_format != 3 && out.sample_format != 5)
        return CodecStatus::failure(
            CodecError::Unsupported,
            English(QStringLiteral("SEG-Y file \"%1\" uses sample format %2 (%3), which can't be read; formats 1 (IBM float), "
                           "2 (32-bit integer), 3 (16-bit integer) and 5 (IEEE float) can")
                .arg(name).arg(out.sample_format).arg(format_name(out.sample_format).english())),
            Russian(QStringLiteral("SEG-Y файл \"%1\" использует формат отсчётов %2 (%3), который не читается; читаются форматы "
                           "1 (IBM float), 2 (32-битное целое), 3 (16-битное целое) и 5 (IEEE float)")
                .arg(name).arg(out.sample_format).arg(format_name(out.sample_format).russian())));
    out.samples = bh.samples_per_trace();
    if (out.samples == 0)
        return not_a_cube(name, English("its binary header gives 0 samples per trace"),
                          Russian("в двоичном заголовке 0 отсчётов на трассу"));

    // Revision 2 may give every trace extra 240-byte headers before its
    // samples (3507-3508).
    const bool revision_2 = revision_2_or_later(bh);
    // Read unsigned, so the count of extra headers is never negative. For example, 1 extra header
    // makes each trace header 480 bytes.
    const qint64 extra_headers = revision_2 ? bh.uint16_at(3507) : 0;
    layout.header_bytes = 240 * (1 + extra_headers);
    // For example, 1001 samples in format 5 with no extra headers give 240 + 1001·4 = 4244 bytes.
    out.trace_bytes = layout.header_bytes + out.samples * sample_size(out.sample_format);

    // Extended textual headers sit between the file header and the first
    // trace. Their count (3505-3506) is taken whatever the revision says
    // when the traces fit after them; in a file that declares no revision
    // the field may be left over from older use, and the traces may start
    // at 3601 all the same.
    const bool revision_given = bh.uint16_at(3501) != 0;
    const qint16 extended = bh.int16_at(3505);
    layout.fixed_length = revision_2 && bh.int16_at(3503) == 1;
    // An offset fits only when some data follows it and that data is a whole number of traces.
    auto fits = [&](qint64 offset) {
        const qint64 data = size - offset;
        return data > 0 && data % out.trace_bytes == 0;
    };
    // A negative count contributes nothing here; the variable-count case below replaces this
    // offset.
    qint64 after_extended = segy_file_header_size + 3200 * qint64(std::max<qint16>(extended, 0));
    if (extended < 0) {
        // A variable number: the headers run on to the one that holds the
        // stanza ((SEG: EndText)), as revisions 1 and 2 define it.
        qint64 records = 0;
        if (!count_extended_headers(device, size, records))
            return CodecStatus::failure(
                CodecError::Unsupported,
                English(QStringLiteral("SEG-Y file \"%1\" declares a variable number of extended textual headers (-1 at "
                                       "bytes 3505-3506), but no 3200-byte header after the file header ends them with "
                                       "the stanza ((SEG: EndText))")
                            .arg(name)),
                Russian(QStringLiteral("В SEG-Y файле \"%1\" заявлено переменное число расширенных текстовых заголовков "
                                       "(-1 в байтах 3505-3506), но ни один 3200-байтовый заголовок после заголовка файла "
                                       "не завершает их строкой ((SEG: EndText))")
                            .arg(name)));
        after_extended = segy_file_header_size + 3200 * records;
    }
    out.data_offset = after_extended;
    // A declared count that leaves a partial trace is forgiven only when the file declares no
    // revision and the traces fit right after 3600. For example, 3600 + 10·4244 bytes with 1
    // extended header declared leaves 1044 odd bytes after 6800, but fits at 3600, so the traces
    // are read from there.
    if (extended > 0 && !fits(after_extended)) {
        if (!revision_given && fits(segy_file_header_size)) {
            out.data_offset = segy_file_header_size;
        } else {
            const qint64 data = size - after_extended;
            const QString en_count = extended == 1 ? QStringLiteral("1 extended textual header")
                                                   : QStringLiteral("%1 extended textual headers").arg(extended);
            const QString ru_count = count_ru(extended, "расширенный текстовый заголовок",
                                              "расширенных текстовых заголовка", "расширенных текстовых заголовков");
            return CodecStatus::failure(
                CodecError::Truncated,
                English(data <= 0 ? QStringLiteral("SEG-Y file \"%1\" does not hold the %2 its binary header declares (bytes "
                                           "3505-3506): it ends at byte %3")
                                .arg(name, en_count).arg(size)
                          : QStringLiteral("SEG-Y file \"%1\" does not fit the %2 its binary header declares (bytes "
                                           "3505-3506): after them its last trace has %3 of %4 bytes")
                                .arg(name, en_count).arg(data % out.trace_bytes).arg(out.trace_bytes)),
                Russian(data <= 0 ? QStringLiteral("SEG-Y файл \"%1\" не содержит заявленных в двоичном заголовке (байты "
                                           "3505-3506) данных: %2; файл кончается на байте %3")
                                .arg(name, ru_count).arg(size)
                          : QStringLiteral("SEG-Y файл \"%1\" не согласуется с двоичным заголовком (байты 3505-3506: "
                                           "%2): после них в последней трассе %3 из %4 байт")
                                .arg(name, ru_count).arg(data % out.trace_bytes).arg(out.trace_bytes)));
        }
    }

    const qint64 data_bytes = size - out.data_offset;
    // Only whole traces are counted; any remainder is handled below.
    const qint64 traces = data_bytes > 0 ? data_bytes / out.trace_bytes : 0;
    if (traces == 0)
        return not_a_cube(name, English(QStringLiteral("it holds no whole trace of %1 bytes").arg(out.trace_bytes)),
                          Russian(QStringLiteral("в нём нет ни одной целой трассы длиной %1 байт").arg(out.trace_bytes)));
    // Leftover bytes are first explained by a trace that declares a different length. That check
    // is skipped for a fixed-length file, whose trace headers' counts are not consulted. Otherwise
    // the file is reported as incomplete.
    if (data_bytes % out.trace_bytes != 0) {
        qint64 odd = -1, odd_samples = 0;
        if (!layout.fixed_length &&
            first_trace_of_other_length(device, size, out.data_offset, layout.header_bytes, out.samples,
                                        sample_size(out.sample_format), bh.big_endian, odd, odd_samples))
            return traces_differ_in_length(name, odd, odd_samples, out.samples);
        const QString en_extra = extra_headers == 0 ? QString()
                                 : extra_headers == 1
                                     ? QStringLiteral(" (with the extra trace header its binary header declares, bytes "
                                                      "3507-3508)")
                                     : QStringLiteral(" (with the %1 extra trace headers its binary header declares, "
                                                      "bytes 3507-3508)").arg(extra_headers);
        const QString ru_extra = extra_headers == 0
                                     ? QString()
                                     : QStringLiteral(" (с дополнительными заголовками трасс: %1, байты 3507-3508)")
                                           .arg(extra_headers);
        return CodecStatus::failure(
            CodecError::Truncated,
            English(QStringLiteral("SEG-Y file \"%1\" is incomplete: its last trace has %2 of %3 bytes%4")
                .arg(name).arg(data_bytes % out.trace_bytes).arg(out.trace_bytes).arg(en_extra)),
            Russian(QStringLiteral("SEG-Y файл \"%1\" неполон: в последней трассе %2 из %3 байт%4")
                .arg(name).arg(data_bytes % out.trace_bytes).arg(out.trace_bytes).arg(ru_extra)));
    }
    g = out;
    layout.traces = traces;
    return {};
}

// A block holds as many whole traces as fit in kBlockBytes, never more than the file has and
// always at least one, even for a trace longer than kBlockBytes. The buffer is allocated on first
// use.
TraceReader::TraceReader(QIODevice& device, qint64 data_offset, qint64 trace_bytes, qint64 traces)
    : device_(device), file_(qobject_cast<QFile*>(&device)), offset_(data_offset), trace_bytes_(trace_bytes),
      traces_(traces), block_(std::max<qint64>(1, std::min(traces, kBlockBytes / trace_bytes)))
{
}

// A shortage of memory is kept in failure_ and reported as false.
bool TraceReader::reserve()
{
    try {
        buffer_.resize(size_t(block_ * trace_bytes_));
    } catch (const std::bad_alloc&) {
        failure_ = out_of_memory_reading(file_ ? file_->fileName() : QString());
        return false;
    }
    return true;
}

// Returns the shared buffer holding `count` traces from trace `first`, so each call overwrites
// what the previous call returned. Returns null when the buffer cannot be allocated or the read
// fails, with failure_ set. `count` must fit in one block and end within the file.
const uchar* TraceReader::traces(qint64 first, qint64 count)
{
    Q_ASSERT(count <= block_ && first + count <= traces_);
    if (buffer_.empty() && !reserve())
        return nullptr;
    return read_at(offset_ + first * trace_bytes_, buffer_.data(), count * trace_bytes_) ? buffer_.data() : nullptr;
}

// True only on Unix for a QFile with an open handle, where read_at uses pread. pread takes its own
// offset and leaves the file position alone.
bool TraceReader::concurrent() const
{
#ifdef Q_OS_UNIX
    return file_ && file_->handle() >= 0;
#else
    return false;
#endif
}

bool TraceReader::read_at(qint64 offset, uchar* to, qint64 bytes)
{
    qint64 done = 0;
#ifdef Q_OS_UNIX
    const int handle = file_ ? file_->handle() : -1;
    if (handle >= 0) {
        // pread may return fewer bytes than asked, so it is repeated until the range is done. A
        // signal interruption is retried.
        while (done < bytes) {
            errno = 0;
            const ssize_t got = ::pread(handle, to + done, size_t(bytes - done), off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            // A return of 0 means the file ended early, which is reported as a shortened file. A
            // negative return gives the system's error.
            if (got <= 0) {
                failure_ = read_failure(got == 0, errno);
                return false;
            }
            done += got;
        }
        return true;
    }
#endif
    // Fallback path: reads through the device's own position, so the seek must come first.
    errno = 0;
    if (!device_.seek(offset)) {
        failure_ = read_failure(false, errno);
        return false;
    }
    while (done < bytes) {
        errno = 0;
        const qint64 got = device_.read(reinterpret_cast<char*>(to) + done, bytes - done);
        if (got <= 0) {
            failure_ = read_failure(got == 0, errno);
            return false;
        }
        done += got;
    }
    return true;
}

CodecStatus TraceReader::fault(bool shortened) const
{
    // EIO stands as the system error when no other reason is known; with `shortened` true the
    // end-of-file message is used instead.
    return read_failure(shortened, EIO);
}

// A read that found the end of the file (it has shrunk since its size was
// taken), or that failed with the system's error `saved_errno`.
CodecStatus TraceReader::read_failure(bool ended, int saved_errno) const
{
    // Only a QFile has a name, so for other devices the name is empty.
    const QString name = file_ ? display_name(file_->fileName()) : QString();
    QString english, russian;
    if (ended) {
        english = QStringLiteral("the file ended before its last trace (it was shortened while it was read)");
        russian = QStringLiteral("файл закончился раньше последней трассы (его укоротили во время чтения)");
    } else {
        // The system's reason comes in one language, so both texts share it.
        english = russian = file_ ? failure_reason(*file_, saved_errno) : device_.errorString();
    }
    return CodecStatus::failure(CodecError::ReadFailed, English(QStringLiteral("Can't read file \"%1\": %2").arg(name, english)),
                                Russian(QStringLiteral("Ошибка чтения файла \"%1\": %2").arg(name, russian)));
}

// Sets the first depth and the step between samples, preferring the extended interval of a
// revision 2 file over the 16-bit one.
CodecStatus scan_depths(const uchar* h, const segy_binary_header& bh, const QString& name, segy_geometry& g)
{
    const HeaderFields fields{g.big_endian};
    // The time scalar (215-216) applies to the delay (109-110).
    g.z_first = apply_scalar(fields.int16_at(h, 109), fields.int16_at(h, 215));
    int interval = bh.sample_interval();
    // When the binary header gives 0, the trace header's interval (positions 117-118) is read as
    // unsigned 16 bits.
    if (interval == 0)
        interval = quint16(fields.int16_at(h, 117));
    g.sample_interval = interval;
    g.extended_interval = extended_sample_interval(bh, g.z_first, g.samples);
    // A zero interval is accepted only for traces of one sample, which need no step.
    if (interval == 0 && g.extended_interval == 0 && g.samples > 1)
        return not_a_cube(name, English("its sample interval is 0"), Russian("интервал дискретизации равен 0"));
    // For example, an interval of 4000 gives a step of 4.0, and an extended interval of 2500.5
    // gives 2.5005.
    g.z_step = (g.extended_interval != 0 ? g.extended_interval : double(interval)) / 1000.0;
    return {};
}

}  // namespace segy_detail
