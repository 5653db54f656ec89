#pragma once
// ZSMTPHeaderFoldingStream: folds the header lines of a message on its way
// to the DATA stream, so that no header line is longer than SMTP allows
// whatever wrote the message. Each physical line of the header block longer
// than 998 octets is broken with CR LF before a blank; everything from the
// first empty line on (the body) passes unchanged. A header line without a
// blank where it could be broken raises, naming the header: the send fails
// instead of the line being cut. Holds at most one header line. One thread
// at a time.

#include <QByteArray>

#include "ZBasic/streams/ZFilterStream.h"

namespace zsmtp {
// The header line (with any continuation lines) with every physical line
// longer than 998 octets folded before a blank; the line itself when none
// is. Raises ZSMTPHeaderLineTooLongException, naming the header, when a
// line has no blank where it could be broken.
QByteArray foldedHeaderLineForSending(const QByteArray &line);
} // namespace zsmtp

class ZSMTPHeaderFoldingStream : public ZFilterStream {
    Z_OBJECT(ZSMTPHeaderFoldingStream)
public:
    explicit ZSMTPHeaderFoldingStream(std::shared_ptr<ZStream> stream = nullptr);
    ~ZSMTPHeaderFoldingStream() override;
    static std::shared_ptr<ZSMTPHeaderFoldingStream>
    streamWithStream(std::shared_ptr<ZStream> stream);

    // Raises ZSMTPHeaderLineTooLongException for a header line it cannot fold.
    void writeBytes(const void *bytes, quint64 length) override;
    // Passes on a header line still held (a message that ends inside its
    // header), then flushes the stream below.
    void flush() override;

private:
    void passLine();

    QByteArray _line; // the header line being collected, without its end
    bool _inHeader = true;
    char _previous = '\n'; // the last byte seen; a line end at the start
};
