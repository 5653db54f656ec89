#pragma once
// ZSMTPRawMessage: a message to send given as its RFC 822 bytes. The header
// block is read into header lines (a line beginning with a blank continues
// the one before), each folded to the SMTP line limit when it is longer;
// the body is sent as it is. Made once, then read by any thread.

#include <QByteArray>
#include <QList>
#include <memory>

#include "ZSMTP/protocol/ZSMTPMessageSource.h"

class ZSMTPRawMessage : public ZSMTPMessageSource {
public:
    // Raises ZSMTPHeaderLineTooLongException, naming the header, when a
    // header line cannot be folded within 998 octets (a word longer than
    // that), so the message is refused before anything is sent.
    explicit ZSMTPRawMessage(const QByteArray &data);
    static std::shared_ptr<ZSMTPRawMessage> messageWithData(const QByteArray &data);

    // Each header line not left out with CR LF, an empty line, the body.
    void writeToStream(const std::shared_ptr<ZStream> &stream,
                       const QStringList &ignoringHeaders) const override;
    // The header lines as they will be sent (folded), without line ends.
    const QList<QByteArray> &headerLines() const { return m_lines; }
    QByteArray body() const { return m_body; }

private:
    QList<QByteArray> m_lines;
    QList<QByteArray> m_names; // per line: the text before its colon, blanks stripped
    QByteArray m_body;
};
