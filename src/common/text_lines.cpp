#include "common/text_lines.h"

#include <QIODevice>
#include <QTextCodec>

namespace text_lines {

namespace {

constexpr qint64 kChunk = 1 << 16;

QTextCodec* utf8() { return QTextCodec::codecForName("UTF-8"); }
QTextCodec* windows1251() { return QTextCodec::codecForName("windows-1251"); }

} // namespace

bool is_utf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    utf8()->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

QTextCodec* codec_of(QIODevice& device)
{
    if (device.isSequential())
        return utf8();
    const qint64 start = device.pos();
    QTextCodec::ConverterState state;
    QTextCodec* codec = utf8();
    char chunk[kChunk];
    for (;;) {
        const qint64 got = device.read(chunk, kChunk);
        if (got <= 0)
            break;
        codec->toUnicode(chunk, int(got), &state);
        if (state.invalidChars != 0)
            break;
    }
    // A sequence cut off by the end of the file is not UTF-8 either.
    const bool valid = state.invalidChars == 0 && state.remainingChars == 0;
    device.seek(start);
    return valid ? codec : windows1251();
}

QString decode(const QByteArray& bytes)
{
    return (is_utf8(bytes) ? utf8() : windows1251())->toUnicode(bytes);
}

Reader::Reader(QIODevice& device) : device_(device), codec_(codec_of(device)) {}

bool Reader::windows1251() const { return codec_ != utf8(); }

// Drops the lines already read and appends the next chunk; false when the
// device has nothing more.
bool Reader::fill()
{
    if (start_ > 0) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    const QByteArray more = device_.read(kChunk);
    if (more.isEmpty())
        return false;
    buffer_ += more;
    return true;
}

bool Reader::next(QString& line)
{
    int scan = start_;
    int end = -1;
    for (;;) {
        for (int i = scan; i < buffer_.size() && end < 0; ++i)
            if (buffer_[i] == '\n' || buffer_[i] == '\r')
                end = i;
        // A CR at the end of the buffer may be the first half of CR LF.
        if (end >= 0 && !(buffer_[end] == '\r' && end + 1 == buffer_.size()))
            break;
        const int consumed = start_;
        const int searched = buffer_.size() - consumed;
        const bool more = fill();
        if (end >= 0) {
            end -= consumed;
            break;
        }
        if (!more)
            break;
        scan = searched;
    }
    if (end < 0 && start_ == buffer_.size())
        return false;
    const int stop = end >= 0 ? end : buffer_.size();
    int from = start_;
    if (first_) {
        first_ = false;
        if (!windows1251() && stop - from >= 3 && buffer_.mid(from, 3) == "\xEF\xBB\xBF")
            from += 3;
    }
    line = codec_->toUnicode(buffer_.constData() + from, stop - from);
    start_ = stop;
    if (end >= 0) {
        start_ = end + 1;
        if (buffer_[end] == '\r' && start_ < buffer_.size() && buffer_[start_] == '\n')
            ++start_;
    }
    return true;
}

} // namespace text_lines
