/*
 * Builds codec failure statuses: the general factory that the others call, the cancellation
 * status, and a reader's out-of-memory status, whose message quotes the shown form of the path and
 * an optional detail in each language.
 */
#include "formats/codec_status.h"

#include "common/path_text.h"

CodecStatus CodecStatus::failure(CodecError code, BilingualText text)
{
    CodecStatus status;
    status.code_ = code;
    status.text_ = std::move(text);
    return status;
}

CodecStatus CodecStatus::cancelled()
{
    return failure(CodecError::Cancelled, English("The operation was cancelled"), Russian("Операция прервана"));
}

CodecStatus out_of_memory_reading(const QString& path, const BilingualText& detail)
{
    const QString name = shown_path(path);
    // Without a detail the message ends at the quoted file name, with no trailing colon.
    if (detail.isEmpty())
        return CodecStatus::failure(CodecError::OutOfMemory,
                                    English(QStringLiteral("Not enough memory to read file \"%1\"").arg(name)),
                                    Russian(QStringLiteral("Недостаточно памяти, чтобы прочитать файл \"%1\"").arg(name)));
    return CodecStatus::failure(
        CodecError::OutOfMemory,
        English(QStringLiteral("Not enough memory to read file \"%1\": %2").arg(name, detail.english())),
        Russian(QStringLiteral("Недостаточно памяти, чтобы прочитать файл \"%1\": %2").arg(name, detail.in(Language::Russian))));
}
