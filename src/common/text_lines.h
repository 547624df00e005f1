#pragma once
// Lines of the text files other programs write: a line ends at a line feed,
// a carriage return or the pair CR LF (Windows, Unix and old Mac files read
// alike), and a file that is not valid UTF-8 is read as Windows-1251, the
// code page Russian Windows tools write names in, so Cyrillic text survives
// instead of turning into replacement characters.
#include <QByteArray>
#include <QString>

class QIODevice;
class QTextCodec;

namespace text_lines {

// True when the bytes are valid UTF-8 (plain ASCII included).
bool is_utf8(const QByteArray& bytes);

// The codec of the text from the device's position to its end: UTF-8 when
// every byte reads as UTF-8, otherwise Windows-1251. The device is read to
// its end and put back where it was; a device that cannot seek is taken as
// UTF-8 without reading.
QTextCodec* codec_of(QIODevice& device);

// Decodes a whole text: UTF-8 when valid, otherwise Windows-1251.
QString decode(const QByteArray& bytes);

// Reads a device line by line with the codec codec_of chose. A UTF-8 byte
// order mark at the start is dropped; a last line without a line end is a
// line, an empty file has none.
class Reader
{
public:
    explicit Reader(QIODevice& device);
    // The next line without its line end; false at the end of the device
    // (or when it fails: the caller checks the device's error).
    bool next(QString& line);
    // Whether the text is read as Windows-1251.
    bool windows1251() const;

private:
    bool fill();

    QIODevice& device_;
    QTextCodec* codec_;
    QByteArray buffer_;
    int start_ = 0;
    bool first_ = true;
};

} // namespace text_lines
