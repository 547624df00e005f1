#pragma once
// Lines of the text files other programs write: a line ends at a line feed,
// a carriage return or the pair CR LF (Windows, Unix and old Mac files read
// alike). Each line is decoded by itself: as UTF-8 when its bytes are valid
// UTF-8 (plain ASCII included), otherwise as Windows-1251, the code page
// Russian Windows tools write names in. A file whose every line is UTF-8 is
// thus read as UTF-8, and one line from a CP1251 tool does not turn the
// UTF-8 names of the others into mojibake. A UTF-8 byte order mark at the
// start is dropped, whatever follows it. UTF-16 text (a byte order mark, or
// the NUL bytes of its ASCII characters) is refused, not read as bytes.
#include <QByteArray>
#include <QString>

class QIODevice;

namespace text_lines {

// The longest line a reader takes: no text file the program reads holds a
// line near it, while a file without line breaks would otherwise be read
// into memory whole.
constexpr int max_line_bytes = 1 << 20;

// True when the bytes are valid UTF-8 (plain ASCII included).
bool is_utf8(const QByteArray& bytes);

// Decodes a text line by line, as Reader does.
QString decode(const QByteArray& bytes);

// Decodes one line: UTF-8 when valid, otherwise Windows-1251.
QString decode_line(const char* bytes, int size);

// Why a reader stopped before the end of its device.
enum class Failure {
    None,
    Utf16,        // the text is UTF-16
    LineTooLong,  // a line longer than the reader's bound
    Shortened     // the device ended before the size it had at the start
};

// Reads a device line by line.
class Reader
{
public:
    explicit Reader(QIODevice& device, int max_line = max_line_bytes);
    // The next line without its line end; false at the end of the device,
    // when it fails (the caller asks the device) or when the reader stops
    // (failure() then says why; a device that fails also ends before its
    // size, so Shortened comes with a device error too). A last line without
    // a line end is a line, an empty file has none.
    bool next(QString& line);
    Failure failure() const { return failure_; }
    // Lines returned so far; after a LineTooLong stop, the number of the
    // line that was too long minus one.
    qint64 lines_read() const { return lines_; }

private:
    bool fill();
    bool stop(Failure why);

    QIODevice& device_;
    int max_line_;
    QByteArray buffer_;
    int start_ = 0;
    bool first_ = true;
    qint64 lines_ = 0;
    qint64 size_at_start_ = -1;  // -1 for a sequential device
    qint64 read_ = 0;
    Failure failure_ = Failure::None;
};

// True when the first bytes of a text are UTF-16: a byte order mark, or
// NUL bytes at every other place and only there, as ASCII text in UTF-16
// has them.
bool looks_like_utf16(const QByteArray& head);

} // namespace text_lines
