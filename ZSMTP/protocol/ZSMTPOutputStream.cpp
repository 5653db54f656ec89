/*
 * Scans message text for line starts and overlong lines, and hands it to the CR LF base in runs,
 * breaking a run only to insert a dot or a line break. The last byte, the line count and the
 * header flag carry over between calls, so a line or a CR LF pair may be split between writes.
 */
#include "ZSMTP/protocol/ZSMTPOutputStream.h"

#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"

const QString ZSMTPHeaderLineTooLongException = QStringLiteral("ZSMTPHeaderLineTooLongException");

Z_DEFINE_CLASS(ZSMTPOutputStream, ZCRLFOutputStream, 0) {}

ZSMTPOutputStream::ZSMTPOutputStream(std::shared_ptr<ZStream> stream)
    : ZCRLFOutputStream(std::move(stream))
{
}

ZSMTPOutputStream::~ZSMTPOutputStream() = default;

std::shared_ptr<ZSMTPOutputStream>
ZSMTPOutputStream::streamWithStream(std::shared_ptr<ZStream> stream)
{
    return std::make_shared<ZSMTPOutputStream>(std::move(stream));
}

void ZSMTPOutputStream::writeBytes(const void *bytes, quint64 length)
{
    const char *p = static_cast<const char *>(bytes);
    const char *end = p + length;
    const char *run = p; // input not yet passed on
    // No last byte yet counts as a line end, so a dot that opens the message is doubled too.
    char previous = lastByte() < 0 ? '\n' : char(lastByte());
    // Has to run before an insertion, or the inserted bytes would overtake text still waiting in
    // the run.
    auto passRun = [&](const char *upTo) {
        if (upTo > run) ZCRLFOutputStream::writeBytes(run, quint64(upTo - run));
        run = upTo;
    };
    for (; p < end; previous = *p++) {
        const char c = *p;
        const bool atLineStart = previous == '\n' || previous == '\r';
        if (c == '\r' || c == '\n') {
            // A line end at the start of a line is an empty line, unless it
            // is the LF of a CR LF: the first empty line ends the header.
            if (atLineStart && _lineCount == 0 && !(c == '\n' && previous == '\r'))
                _inHeader = false;
            _lineCount = 0;
            continue;
        }
        if (c == '.' && atLineStart) {
            // The dot itself stays in the next run: ".x" goes out as "..x" and counts as 2.
            passRun(p);
            ZCRLFOutputStream::writeBytes(".", 1);
            _lineCount = 1;
            continue;
        }
        // With 998 octets counted, the 999th arrives here: the break goes in front of it and it
        // opens the new line with a count of 1.
        if (_lineCount >= maxLineOctets) {
            passRun(p);
            if (_inHeader)
                zb::raise(ZSMTPHeaderLineTooLongException, nullptr,
                          "A header line of the message is longer than %lu octets; it was not "
                          "folded and would be cut in two",
                          quint64(maxLineOctets));
            ZLog("%s: line length exceeded %lu", "-[ZSMTPOutputStream writeBytes:length:]",
                 quint64(maxLineOctets));
            ZCRLFOutputStream::writeBytes("\r\n", 2);
            _lineCount = 1;
            // The break made this byte the first of a line, which atLineStart, taken from the
            // input, does not know.
            if (c == '.') ZCRLFOutputStream::writeBytes(".", 1);
            continue;
        }
        ++_lineCount;
    }
    passRun(end);
}
