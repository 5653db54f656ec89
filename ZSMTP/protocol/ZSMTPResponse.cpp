/*
 * Parses one reply line. It rewinds, reads the number at the start, and combines a
 * last-or-continued bit, taken from the next character, with the status bits derived from the
 * code.
 */
#include "ZSMTP/protocol/ZSMTPResponse.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZSMTPResponse, ZResponse, 0) {}

namespace {
constexpr qint64 serviceClosing = 421;
constexpr qint64 firstSyntaxError = 500;
constexpr qint64 lastSyntaxError = 509;
} // namespace

ZSMTPResponse::ZSMTPResponse() = default;

ZSMTPResponse::~ZSMTPResponse() = default;

qint64 ZSMTPResponse::statusForCode(qint64 code)
{
    // 421 and 500-509 are tested before the general 400-599 range; otherwise 421 and 501 would
    // both come out as StatusError.
    if (code >= 200 && code <= 399) return StatusOK;
    if (code == serviceClosing) return StatusBye;
    if (code >= firstSyntaxError && code <= lastSyntaxError) return StatusBad;
    if (code >= 400 && code <= 599) return StatusError;
    return 0;
}

void ZSMTPResponse::parseWithContext(void *)
{
    skipBy(-index());
    setType(0);
    _code = readNumber();
    if (_code < 0) {
        // Not a reply line: it ends nothing, and its text is the whole line.
        skipBy(-index());
        return;
    }
    const qint64 kind = readByte() != '-' ? KindLast : KindUntagged;
    setType(kind | statusForCode(_code));
}
