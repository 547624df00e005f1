#include "formats/codec_status.h"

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
