/*
 * Shared file helpers for the codecs, each returning a CodecStatus whose failures carry an English
 * and a Russian text naming the file. Reading goes through open_for_reading (which refuses folders
 * and special files, then opens read-only), open_text_for_reading (which adds a size cap), a
 * text_lines::Reader loop, then text_read_status. That last step turns the reader's failure or a
 * device error into a status, and read_text_file runs the whole path. Writing goes through
 * open_for_writing on a QSaveFile, write_bytes, then commit or cancel_writing. A failure in
 * write_bytes or in commit's flush and sync cancels the save file, so the target keeps its old
 * bytes. The remaining functions build the messages for incomplete files, memory, unreadable
 * numbers and coordinates beyond the limit.
 */
#include "formats/file_io.h"

#include "common/coordinate_limit.h"
#include "common/path_text.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <new>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace codec_io {

QString display_name(const QString& path)
{
    return shown_path(path);
}

namespace {

// Why path is no file to read; empty when it is a regular file (or does not
// exist: the open then says so). A folder, a pipe, a socket or a device is
// refused before it is opened: opening a pipe waits for a writer, and reading
// a device may never end.
BilingualText not_a_regular_file(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    // A path that cannot be stat'ed, such as one that does not exist, passes here so that the open
    // reports its own reason.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode))
        return BilingualText(English("it is a folder"), Russian("это папка"));
    if (S_ISFIFO(st.st_mode))
        return BilingualText(English("it is a pipe (FIFO), not a file"), Russian("это канал (FIFO), а не файл"));
    if (S_ISSOCK(st.st_mode))
        return BilingualText(English("it is a socket, not a file"), Russian("это сокет, а не файл"));
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return BilingualText(English("it is a device, not a file"), Russian("это устройство, а не файл"));
#else
    // Off Unix, only a folder is refused here.
    if (QFileInfo(path).isDir())
        return BilingualText(English("it is a folder"), Russian("это папка"));
#endif
    return {};
}

}  // namespace

// setFileName comes first, so the file carries the path even when the refusal returns before any
// open.
CodecStatus open_for_reading(QFile& file, const QString& path)
{
    file.setFileName(path);
    // Checked before the open, because opening a pipe would wait for a writer.
    const BilingualText refused = not_a_regular_file(path);
    if (!refused.isEmpty())
        return CodecStatus::failure(
            CodecError::OpenFailed,
            English(QStringLiteral("Can't open file \"%1\": %2").arg(display_name(path), refused.english())),
            Russian(QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(display_name(path), refused.russian())));
    if (!file.open(QIODevice::ReadOnly)) {
        const QString reason = file.errorString();
        return CodecStatus::failure(CodecError::OpenFailed,
                                    English(QStringLiteral("Can't open file \"%1\": %2").arg(display_name(path), reason)),
                                    Russian(QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(display_name(path), reason)));
    }
    return {};
}

CodecStatus open_text_for_reading(QFile& file, const QString& path, qint64 max_bytes)
{
    if (CodecStatus status = open_for_reading(file, path); !status)
        return status;
    const qint64 size = file.size();
    // A size equal to the cap is still accepted.
    if (size <= max_bytes)
        return {};
    // Closed on refusal, so the file is not left open behind a failure status.
    file.close();
    // Sizes are shown in whole megabytes, truncated: 6186598 bytes (about 5.9 MB) shows as 5.
    const QString mb = QString::number(size >> 20), limit = QString::number(max_bytes >> 20);
    return CodecStatus::failure(
        CodecError::UnknownFormat,
        English(QStringLiteral("Can't read file \"%1\": it holds %2 MB, more than any text file of this kind (at most %3 MB)")
                    .arg(display_name(path), mb, limit)),
        Russian(QStringLiteral("Не удалось прочитать файл \"%1\": в нём %2 МБ, больше, чем в любом текстовом файле этого вида "
                               "(не более %3 МБ)")
                    .arg(display_name(path), mb, limit)));
}

CodecStatus utf16_text(const QString& path)
{
    return CodecStatus::failure(
        CodecError::UnknownFormat,
        English(QStringLiteral("Can't read file \"%1\": UTF-16 text: save it as UTF-8 or Windows-1251").arg(display_name(path))),
        Russian(QStringLiteral("Не удалось прочитать файл \"%1\": текст в кодировке UTF-16: сохраните его в UTF-8 или Windows-1251")
                    .arg(display_name(path))));
}

CodecStatus text_read_status(const QString& path, const text_lines::Reader& reader, const QFile& file)
{
    switch (reader.failure()) {
    case text_lines::Failure::Utf16:
        return utf16_text(path);
    case text_lines::Failure::LineTooLong: {
        const qint64 line = reader.lines_read() + 1;
        const QString mb = QString::number(text_lines::max_line_bytes >> 20);
        return CodecStatus::failure(
            CodecError::UnknownFormat,
            English(QStringLiteral("Can't read file \"%1\": line %2 is longer than %3 MB, which no text file of this kind holds")
                        .arg(display_name(path)).arg(line).arg(mb)),
            Russian(QStringLiteral("Не удалось прочитать файл \"%1\": строка %2 длиннее %3 МБ, таких строк в текстовых файлах этого "
                                   "вида не бывает")
                        .arg(display_name(path)).arg(line).arg(mb)));
    }
    case text_lines::Failure::Shortened:
        // A read that failed also ends early: the system's reason first.
        return file.error() != QFileDevice::NoError ? read_error(file) : shortened_while_read(path);
    case text_lines::Failure::None:
        break;
    }
    // The reader reported no failure, yet the device may hold an error, and that still fails the
    // read.
    if (file.error() != QFileDevice::NoError)
        return read_error(file);
    return {};
}

CodecStatus read_text_file(const QString& path, QString& text, qint64 max_bytes)
try {
    QFile file;
    if (CodecStatus status = open_text_for_reading(file, path, max_bytes); !status)
        return status;
    text_lines::Reader lines(file);
    QString read, line;
    // Each line gets an LF whatever ended it in the file, the last line included: "a\r\nb" comes
    // back as "a\nb\n".
    while (lines.next(line))
        read += line + QLatin1Char('\n');
    if (CodecStatus status = text_read_status(path, lines, file); !status)
        return status;
    // The caller's text changes only after the status check has passed.
    text.swap(read);
    return {};
} catch (const std::bad_alloc&) {
    return out_of_memory_reading(path);
}

// A QSaveFile writes to a temporary file, and the target is replaced only by commit.
CodecStatus open_for_writing(QSaveFile& file, const QString& path)
{
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return CodecStatus::failure(
            CodecError::OpenFailed,
            English(QStringLiteral("Can't create file \"%1\": %2").arg(display_name(path), file.errorString())),
            Russian(QStringLiteral("Не удалось создать файл \"%1\": %2").arg(display_name(path), file.errorString())));
    }
    return {};
}

QString failure_reason(const QFileDevice& file, int saved_errno)
{
    const QString text = file.errorString();
    // The file's own text wins only when an error is set and the text says more than "Unknown
    // error". Otherwise the system's text for saved_errno is used (for a full disk, say), and last
    // the file's text or "Unknown error".
    if (file.error() != QFileDevice::NoError && !text.isEmpty() && text != QLatin1String("Unknown error"))
        return text;
    if (saved_errno != 0)
        return qt_error_string(saved_errno);
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

namespace {

// Drops the unfinished save file, so the target keeps its old bytes, and
// reports why the write failed.
CodecStatus write_failed(QSaveFile& file, const QString& reason)
{
    const QString name = display_name(file.fileName());
    file.cancelWriting();
    return CodecStatus::failure(CodecError::WriteFailed,
                                English(QStringLiteral("Can't write file \"%1\": %2").arg(name, reason)),
                                Russian(QStringLiteral("Ошибка записи файла \"%1\": %2").arg(name, reason)));
}

}  // namespace

CodecStatus write_bytes(QSaveFile& file, const char* data, qint64 size)
{
    // Partial writes are continued: if 10 bytes are asked for and 4 are written, the next pass
    // writes the remaining 6 from data + 4.
    while (size > 0) {
        // Cleared so that errno left over from an earlier call is not given as this failure's
        // cause.
        errno = 0;
        const qint64 written = file.write(data, size);
        // A write of 0 bytes counts as a failure, so the loop cannot spin without progress.
        if (written <= 0 || file.error() != QFileDevice::NoError)
            return write_failed(file, failure_reason(file, errno));
        data += written;
        size -= written;
    }
    return {};
}

CodecStatus commit(QSaveFile& file)
{
    // QSaveFile::commit renames the file even when flushing its last
    // buffered bytes fails (a full disk, a file size limit): flush and check
    // first, and have the system write the data out, so that a short file
    // never takes the place of a good one.
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return write_failed(file, failure_reason(file, errno));
#ifdef Q_OS_UNIX
    const int handle = file.handle();
    // EINVAL, ENOTSUP and EROFS are taken to mean the handle cannot be synced, not that the data
    // failed to reach the disk; any other error cancels the save.
    if (handle >= 0 && ::fsync(handle) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS)
        return write_failed(file, qt_error_string(errno));
#endif
    // Here the status wording is "Can't save", unlike the "Can't write" of write_failed.
    if (!file.commit()) {
        const QString reason = failure_reason(file, errno);
        return CodecStatus::failure(
            CodecError::WriteFailed,
            English(QStringLiteral("Can't save file \"%1\": %2").arg(display_name(file.fileName()), reason)),
            Russian(QStringLiteral("Не удалось сохранить файл \"%1\": %2").arg(display_name(file.fileName()), reason)));
    }
    return {};
}

// Each step returns on failure before the next, so the rename in commit happens only after every
// byte was written, flushed and synced.
CodecStatus write_whole_file(const QString& path, const QByteArray& bytes)
{
    QSaveFile file;
    if (CodecStatus status = open_for_writing(file, path); !status)
        return status;
    if (CodecStatus status = write_bytes(file, bytes.constData(), bytes.size()); !status)
        return status;
    return commit(file);
}

CodecStatus cancel_writing(QSaveFile& file)
{
    // The target keeps its old bytes, and the status is the cancelled one rather than a failure.
    file.cancelWriting();
    return CodecStatus::cancelled();
}

CodecStatus finish_writing(QSaveFile& file, const CodecProgress& progress)
{
    // The progress is asked once more, at 100, before committing, so a cancel that arrives at the
    // end still discards everything written.
    if (!codec_continue(progress, 100))
        return cancel_writing(file);
    return commit(file);
}

CodecStatus shortened_while_read(const QString& path)
{
    return CodecStatus::failure(
        CodecError::ReadFailed,
        English(QStringLiteral("Can't read file \"%1\": it ended before the bytes its size promised (it was shortened while "
                               "it was read)")
                    .arg(display_name(path))),
        Russian(QStringLiteral("Ошибка чтения файла \"%1\": он закончился раньше, чем обещал его размер (его укоротили во "
                               "время чтения)")
                    .arg(display_name(path))));
}

CodecStatus read_error(const QFile& file)
{
    // A read that returns fewer bytes than asked for without an error has
    // met the end of the file where its size promised more.
    const QString reason = file.errorString();
    // An error whose text says nothing is reported as a shortened file as well.
    if (file.error() == QFileDevice::NoError || reason.isEmpty() || reason == QLatin1String("Unknown error"))
        return shortened_while_read(file.fileName());
    return CodecStatus::failure(
        CodecError::ReadFailed,
        English(QStringLiteral("Can't read file \"%1\": %2").arg(display_name(file.fileName()), file.errorString())),
        Russian(QStringLiteral("Ошибка чтения файла \"%1\": %2").arg(display_name(file.fileName()), file.errorString())));
}

// Reads as "File "x" is not a <kind>: <reason>", with the kind and the reason each given in both
// languages.
CodecStatus not_a(CodecError code, const QString& path, const BilingualText& kind, const BilingualText& reason)
{
    return CodecStatus::failure(
        code,
        English(QStringLiteral("File \"%1\" is not a %2: %3").arg(display_name(path), kind.english(), reason.english())),
        Russian(QStringLiteral("Файл \"%1\" не является %2: %3").arg(display_name(path), kind.russian(), reason.russian())));
}

CodecStatus grid_out_of_memory(const QString& path, qint64 count, bool nodes)
{
    // The message names the count and whether it counts nodes or cells.
    return out_of_memory_reading(
        path, BilingualText(English(QStringLiteral("a grid of %1 %2")
                                        .arg(count)
                                        .arg(nodes ? QStringLiteral("nodes") : QStringLiteral("cells"))),
                            Russian(QStringLiteral("грид из %1 %2")
                                        .arg(count)
                                        .arg(nodes ? QStringLiteral("узлов") : QStringLiteral("ячеек")))));
}

// The caller's English and Russian reasons follow "is incomplete:".
CodecStatus truncated(const QString& path, English english, Russian russian)
{
    return CodecStatus::failure(
        CodecError::Truncated,
        English(QStringLiteral("File \"%1\" is incomplete: %2").arg(display_name(path), english.text())),
        Russian(QStringLiteral("Файл \"%1\" неполон: %2").arg(display_name(path), russian.text())));
}

QString coordinate_text(double value)
{
    // The fewest significant digits (at least six) that give the value back,
    // so that a value just beyond the limit is not shown as the limit.
    QString shown;
    // Digits rise from 6 until the text reads back as the value. 1234567.25 needs 9, because 6, 7
    // and 8 digits give "1.23457e+06", "1234567" and an 8-digit rounding. 17 digits always read
    // back for a double, and a NaN or an infinity stops at 6.
    for (int digits = 6; digits <= 17; ++digits) {
        shown = QString::number(value, 'g', digits);
        if (!std::isfinite(value) || shown.toDouble() == value)
            break;
    }
    return shown;
}

BilingualText coordinate_refusal(double value, bool sentence)
{
    // The limit itself is shown with three significant digits.
    const QString limit = QString::number(max_coordinate_magnitude, 'g', 3);
    const QString shown = coordinate_text(value);
    // sentence puts "it holds " in front of the English text only, for use as a whole clause after
    // a colon, as check_coordinates does.
    return BilingualText(
        English((sentence ? QStringLiteral("it holds ") : QString()) +
                QStringLiteral("a coordinate of %1, beyond the ±%2 the program can show").arg(shown, limit)),
        Russian(QStringLiteral("координата %1 по модулю больше %2, такие координаты программа не может отобразить")
                    .arg(shown, limit)));
}

CodecStatus coordinate_on_line(const QString& path, qint64 line, double value)
{
    return CodecStatus::failure(
        CodecError::BadValue,
        English(QStringLiteral("File \"%1\", line %2 holds %3").arg(display_name(path)).arg(line).arg(coordinate_refusal(value).english())),
        Russian(QStringLiteral("Файл \"%1\", строка %2: %3").arg(display_name(path)).arg(line).arg(coordinate_refusal(value).russian())));
}

CodecStatus numbers_apart_on_line(const QString& path, qint64 line)
{
    return CodecStatus::failure(
        CodecError::BadValue,
        English(QStringLiteral("File \"%1\", line %2: its numbers cannot be told apart (a thousands separator, or two decimal "
                               "commas in one field); write them without thousands separators, separated by blanks, tabs or "
                               "\";\"")
                    .arg(display_name(path)).arg(line)),
        Russian(QStringLiteral("Файл \"%1\", строка %2: числа строки нельзя разделить однозначно (разделитель разрядов или две "
                               "десятичные запятые в одном поле); запишите их без разделителя разрядов, через пробелы, "
                               "табуляции или \";\"")
                    .arg(display_name(path)).arg(line)));
}

CodecStatus coordinate_in_file(const QString& path, double value)
{
    return CodecStatus::failure(
        CodecError::BadValue,
        English(QStringLiteral("File \"%1\" holds %2").arg(display_name(path), coordinate_refusal(value).english())),
        Russian(QStringLiteral("Файл \"%1\": %2").arg(display_name(path), coordinate_refusal(value).russian())));
}

// Names no file, only the refused value, and returns just the requested language.
QString typed_coordinate_refusal(double value, Language language)
{
    const BilingualText why = coordinate_refusal(value);
    return BilingualText(English(QStringLiteral("The values are not accepted: they hold ") + why.english()),
                         Russian(QStringLiteral("Параметры не приняты: ") + why.russian()))
        .in(language);
}

CodecStatus check_coordinates(const QString& path, const BilingualText& kind, const std::vector<double>& values)
{
    // The first value beyond the limit refuses the file; an empty vector passes.
    for (double v : values)
        if (!coordinate_fits(v))
            return not_a(CodecError::BadHeader, path, kind,
                         coordinate_refusal(v, true));
    return {};
}

}  // namespace codec_io
