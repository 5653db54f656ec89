#pragma once
// ZSMTPOutputStream: makes message text safe for the DATA phase. Every line
// end becomes CR LF (its base), a line that begins with "." gets one more
// "." (the server removes it again), and a body line longer than 998 octets
// is broken with CR LF (logged), so no line sent is longer than the limit.
// A header line is never broken: the writer folds headers before sending,
// and a header line still longer than 998 octets raises instead, so that a
// header is never cut in two silently. One thread at a time.

#include "ZMessage/service/ZCRLFOutputStream.h"

// Raised by the stream for a header line it would have to cut.
extern const QString ZSMTPHeaderLineTooLongException;

class ZSMTPOutputStream : public ZCRLFOutputStream {
    Z_OBJECT(ZSMTPOutputStream)
public:
    // The longest line SMTP allows, without its CR LF.
    static constexpr quint64 maxLineOctets = 998;

    explicit ZSMTPOutputStream(std::shared_ptr<ZStream> stream = nullptr);
    ~ZSMTPOutputStream() override;
    static std::shared_ptr<ZSMTPOutputStream> streamWithStream(std::shared_ptr<ZStream> stream);

    // Passes the bytes on with dot-stuffing and the line limit. Raises
    // ZSMTPHeaderLineTooLongException, having written the header block up to
    // that line, when a line before the first empty line passes the limit.
    void writeBytes(const void *bytes, quint64 length) override;
    // Octets on the current output line, the extra dot not counted.
    quint64 lineCount() const { return _lineCount; }

private:
    quint64 _lineCount = 0;
    bool _inHeader = true;
};
