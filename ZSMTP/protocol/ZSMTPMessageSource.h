#pragma once
// ZSMTPMessageSource: what the DATA phase sends. A source writes the whole
// message (header lines with CR LF, an empty line, the body in its transfer
// encoding) to a stream, leaving out the headers it is told to; it folds its
// header lines so that none is longer than 998 octets, or raises before it
// writes anything when it cannot. The SMTP stream below does the
// dot-stuffing and line-end conversion.

#include <QStringList>
#include <memory>

class ZStream;

class ZSMTPMessageSource {
public:
    virtual ~ZSMTPMessageSource() = default;
    // Header names compare without regard to ASCII case.
    virtual void writeToStream(const std::shared_ptr<ZStream> &stream,
                               const QStringList &ignoringHeaders) const = 0;
};
