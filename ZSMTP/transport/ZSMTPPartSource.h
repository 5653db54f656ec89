#pragma once
// ZSMTPPartSource: a message of the message model (a ZPart or ZMessage)
// as what DATA sends: its own writer writes it, leaving out the headers the
// transport names. The message is not changed and not owned beyond the send.
// Used by the sending thread.

#include <memory>

#include "ZSMTP/protocol/ZSMTPMessageSource.h"

class ZPart;

class ZSMTPPartSource : public ZSMTPMessageSource {
public:
    // Raises ZSMTPHeaderLineTooLongException, naming the header, when a
    // header line of the message cannot be folded within 998 octets, so the
    // message is refused before anything is sent. A null part writes nothing.
    explicit ZSMTPPartSource(std::shared_ptr<ZPart> part);

    void writeToStream(const std::shared_ptr<ZStream> &stream,
                       const QStringList &ignoringHeaders) const override;

private:
    std::shared_ptr<ZPart> m_part;
};
