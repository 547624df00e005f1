#pragma once
// Helpers shared by the codecs: opening, committing and byte-order access.
// Not part of the codecs' public interface.
#include "common/language.h"
#include "common/text_lines.h"
#include "formats/codec_status.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace codec_io {

// Opens path read-only; on failure the status names the file and the reason.
CodecStatus open_for_reading(QFile& file, const QString& path);
// Text files read line by line (tables, polylines, fault sticks) are at most
// this large: none of them comes near it, while a file without line breaks
// or a disk image chosen by mistake would otherwise be read into memory.
constexpr qint64 max_text_file_bytes = qint64(1) << 30;
// Opens a text file (open_for_reading) and refuses one larger than
// max_bytes, saying so.
CodecStatus open_text_for_reading(QFile& file, const QString& path, qint64 max_bytes = max_text_file_bytes);
// A text file in UTF-16 (text_lines::looks_like_utf16), which no reader
// takes: "UTF-16 text: save it as UTF-8 or Windows-1251".
// How a text file read through a text_lines::Reader ended: success when it
// was read to its end; otherwise the reader's reason (UTF-16 text, a line
// past the reader's bound) or the file's read error.
CodecStatus utf16_text(const QString& path);
CodecStatus text_read_status(const QString& path, const text_lines::Reader& reader, const QFile& file);
// Reads a whole text file through the checked open and a text_lines::Reader
// into `text`, its lines each ended by a line feed; at most max_bytes. On
// failure (with out of memory as a status) `text` is left as it was.
CodecStatus read_text_file(const QString& path, QString& text, qint64 max_bytes = max_text_file_bytes);
// Opens a save file (written beside the target and renamed over it on commit).
CodecStatus open_for_writing(QSaveFile& file, const QString& path);
// Writes size bytes; false status when the device refuses them.
CodecStatus write_bytes(QSaveFile& file, const char* data, qint64 size);
// Renames the finished temporary file over the target.
CodecStatus commit(QSaveFile& file);
// Writes a whole file at once through a save file: the target is replaced
// only when every byte was written.
CodecStatus write_whole_file(const QString& path, const QByteArray& bytes);
// Drops the unfinished save file (the target stays as it was) and returns
// the cancelled status.
CodecStatus cancel_writing(QSaveFile& file);
// The end of a save: the last progress step, at which the user may still
// cancel (the file is then dropped), then the commit.
CodecStatus finish_writing(QSaveFile& file, const CodecProgress& progress);

// Why a read of file failed: the system's reason, or, when the read found
// the end of the file before the bytes its size promised (another program
// shortened it meanwhile), that it was shortened while it was read.
CodecStatus read_error(const QFile& file);
// The file at path ended before the bytes its size promised.
CodecStatus shortened_while_read(const QString& path);
// Why the last operation on file failed: the file's own text, or the
// system's text for saved_errno when Qt has none to give ("Unknown error").
QString failure_reason(const QFileDevice& file, int saved_errno);
// "File "<path>" is not a <kind>: <reason>", in both languages. The English
// kind follows "is not a" ("valid 3D grid"), the Russian one "не является"
// ("корректным 3D гридом").
CodecStatus not_a(CodecError code, const QString& path, const BilingualText& kind, const BilingualText& reason);
// The file at path holds a grid of `count` cells (nodes when `nodes`) that
// memory cannot hold: out_of_memory_reading with "a grid of <count> cells".
CodecStatus grid_out_of_memory(const QString& path, qint64 count, bool nodes = false);
// "File "<path>" is incomplete: <detail>".
CodecStatus truncated(const QString& path, English english, Russian russian);
// Why a node coordinate or spacing read from a file is refused (it fails
// coordinate_fits), in both languages. The English text is "a coordinate of
// <value>, beyond ..." to follow "holds", or with `sentence` "it holds a
// coordinate of ..." to follow "is not a <kind>: "; the Russian text is the
// same either way.
BilingualText coordinate_refusal(double value, bool sentence = false);
// A coordinate as the messages show it: with the fewest significant digits
// (at least six) that give the value back, so that 1.0000001e15 is not shown
// as the limit.
QString coordinate_text(double value);
// A file holding a coordinate or depth that fails coordinate_fits: a BadValue
// status "File "<path>" holds a coordinate of ...".
CodecStatus coordinate_in_file(const QString& path, double value);
// Why values typed in a dialog are refused: one of them, `value`, fails
// coordinate_fits. "The values are not accepted: they hold a coordinate of ...".
QString typed_coordinate_refusal(double value, Language language);
// A text file's line holding a coordinate that fails coordinate_fits: a
// BadValue status "File "<path>", line <n> holds a coordinate of ...".
CodecStatus coordinate_on_line(const QString& path, qint64 line, double value);
// A text file's line whose numbers cannot be told apart
// (number_fields::Split::ambiguous): a BadValue status naming the line.
CodecStatus numbers_apart_on_line(const QString& path, qint64 line);
// Success when every value passes coordinate_fits; otherwise a BadHeader
// status "File "<path>" is not a <kind>: <coordinate_refusal>" for the first
// value that does not.
CodecStatus check_coordinates(const QString& path, const BilingualText& kind, const std::vector<double>& values);

// Human-readable file name for messages.
QString display_name(const QString& path);

inline quint16 be16(const uchar* p) { return qFromBigEndian<quint16>(p); }
inline quint32 be32(const uchar* p) { return qFromBigEndian<quint32>(p); }
inline quint64 be64(const uchar* p) { return qFromBigEndian<quint64>(p); }
inline quint16 le16(const uchar* p) { return qFromLittleEndian<quint16>(p); }
inline quint32 le32(const uchar* p) { return qFromLittleEndian<quint32>(p); }
inline quint64 le64(const uchar* p) { return qFromLittleEndian<quint64>(p); }

inline float float_from_bits(quint32 bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline double double_from_bits(quint64 bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline quint32 bits_of(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline quint64 bits_of(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace codec_io
