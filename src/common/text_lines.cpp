/*
 * Decodes text bytes line by line, each line on its own, and reads a device through a growing
 * buffer. In Reader, buffer_ holds the unread bytes from start_ onward. next scans for a line end
 * and calls fill, which drops the consumed bytes and appends 64 KiB chunks, until it finds an end,
 * reaches the line bound or the device runs dry. The first call checks the first chunk for UTF-16
 * and the first line for the byte order mark. After stop records a failure and empties the buffer,
 * next always returns false.
 */
#include "common/text_lines.h"

#include <QIODevice>
#include <QTextCodec>

#include <algorithm>
#include <cstring>

namespace text_lines {

namespace {

constexpr qint64 kChunk = 1 << 16;

QTextCodec* utf8() { return QTextCodec::codecForName("UTF-8"); }
QTextCodec* windows1251() { return QTextCodec::codecForName("windows-1251"); }

bool ascii(const char* bytes, int size)
{
    for (int i = 0; i < size; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    return true;
}

bool valid_utf8(const char* bytes, int size)
{
    // Skips the codec when every byte is below 0x80.
    if (ascii(bytes, size))
        return true;
    QTextCodec::ConverterState state;
    utf8()->toUnicode(bytes, size, &state);
    // A sequence cut off by the end of the line is not UTF-8 either.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

const char kBom[] = "\xEF\xBB\xBF";

} // namespace

bool is_utf8(const QByteArray& bytes)
{
    return valid_utf8(bytes.constData(), bytes.size());
}

QString decode_line(const char* bytes, int size)
{
    if (ascii(bytes, size))
        return QString::fromLatin1(bytes, size);
    return (valid_utf8(bytes, size) ? utf8() : windows1251())->toUnicode(bytes, size);
}

QString decode(const QByteArray& bytes)
{
    QString text;
    // The mark is skipped only at the very start of the text.
    int from = bytes.startsWith(kBom) ? 3 : 0;
    for (;;) {
        int end = from;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        text += decode_line(bytes.constData() + from, end - from);
        if (end == bytes.size())
            break;
        // The line-end byte is kept as it is, so CR LF stays two characters; unlike Reader, decode
        // keeps the text's own line ends.
        text += QChar(bytes[end]);
        from = end + 1;
    }
    return text;
}

bool looks_like_utf16(const QByteArray& head)
{
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return true;
    // At most 512 bytes, rounded down to even: 513 gives 512, 7 gives 6. Without a mark, fewer
    // than 4 bytes never count as UTF-16.
    const int n = int(std::min<qsizetype>(head.size(), 512)) & ~1;
    if (n < 4)
        return false;
    int nul[2] = {0, 0};
    for (int i = 0; i < n; ++i)
        if (head[i] == '\0')
            ++nul[i & 1];
    // ASCII characters in UTF-16 leave one byte of each pair NUL: most of
    // one parity and none of the other.
    const int pairs = n / 2;
    // "ab" in UTF-16LE is 61 00 62 00: nul[1] = 2, nul[0] = 0 and pairs = 2, so it counts.
    return (nul[0] == 0 && nul[1] * 2 >= pairs) || (nul[1] == 0 && nul[0] * 2 >= pairs);
}

Reader::Reader(QIODevice& device, int max_line)
    : device_(device), max_line_(max_line), size_at_start_(device.isSequential() ? -1 : device.size() - device.pos())
{
}

bool Reader::stop(Failure why)
{
    failure_ = why;
    buffer_.clear();
    start_ = 0;
    return false;
}

// Drops the lines already read and appends the next chunk; false when the
// device has nothing more.
bool Reader::fill()
{
    if (start_ > 0) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    const QByteArray more = device_.read(kChunk);
    if (more.isEmpty()) {
        // Shortened is never set for a sequential device, whose size is -1, and never overwrites
        // an earlier failure.
        if (read_ < size_at_start_ && failure_ == Failure::None)
            failure_ = Failure::Shortened;
        return false;
    }
    read_ += more.size();
    buffer_ += more;
    return true;
}

bool Reader::next(QString& line)
{
    if (failure_ != Failure::None)
        return false;
    // The test sees a whole first chunk before any line is taken. An empty device gives no bytes,
    // no UTF-16 and then no line.
    if (first_ && buffer_.isEmpty()) {
        fill();
        if (looks_like_utf16(buffer_))
            return stop(Failure::Utf16);
    }
    int scan = start_;
    int end = -1;
    for (;;) {
        for (int i = scan; i < buffer_.size() && end < 0; ++i)
            if (buffer_[i] == '\n' || buffer_[i] == '\r')
                end = i;
        // A CR at the end of the buffer may be the first half of CR LF.
        if (end >= 0 && !(buffer_[end] == '\r' && end + 1 == buffer_.size()))
            break;
        // The bound applies only while no line end has been found.
        if (end < 0 && buffer_.size() - start_ > max_line_)
            return stop(Failure::LineTooLong);
        // fill removes the first start_ bytes, so the found end shifts down by consumed. Scanning
        // resumes at `searched`, the first new byte, without rescanning.
        const int consumed = start_;
        const int searched = buffer_.size() - consumed;
        const bool more = fill();
        // A CR that ended the buffer is taken after one more fill; the CR LF check below then sees
        // the next byte if it arrived.
        if (end >= 0) {
            end -= consumed;
            break;
        }
        if (!more)
            break;
        scan = searched;
    }
    // Lines returned before the device ended early remain counted.
    if (failure_ == Failure::Shortened)
        return stop(Failure::Shortened);
    // Nothing left after the last line end: a clean end of the device.
    if (end < 0 && start_ == buffer_.size())
        return false;
    const int stop_at = end >= 0 ? end : buffer_.size();
    // A last line without a line end is bounded too.
    if (stop_at - start_ > max_line_)
        return stop(Failure::LineTooLong);
    int from = start_;
    if (first_) {
        first_ = false;
        // The mark is dropped only from the first line.
        if (stop_at - from >= 3 && std::memcmp(buffer_.constData() + from, kBom, 3) == 0)
            from += 3;
    }
    line = decode_line(buffer_.constData() + from, stop_at - from);
    ++lines_;
    start_ = stop_at;
    if (end >= 0) {
        start_ = end + 1;
        // CR LF ends one line; a lone CR or LF also ends one.
        if (buffer_[end] == '\r' && start_ < buffer_.size() && buffer_[start_] == '\n')
            ++start_;
    }
    return true;
}

} // namespace text_lines
