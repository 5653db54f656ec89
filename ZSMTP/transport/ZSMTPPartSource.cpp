/*
 * Adapts a ZPart to the message source interface: the constructor checks each header line by trial
 * folding, and writing is left to the part itself.
 */
#include "ZSMTP/transport/ZSMTPPartSource.h"

#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZPart.h"
#include "ZSMTP/protocol/ZSMTPHeaderFoldingStream.h"

ZSMTPPartSource::ZSMTPPartSource(std::shared_ptr<ZPart> part) : m_part(std::move(part))
{
    if (!m_part) return;
    // The DATA streams would refuse such a line only after DATA began.
    const auto lines = m_part->allHeaderLinesEnumerator();
    // The folded text is discarded; the call matters for the exception it raises. A null line ends
    // the loop, an empty one does not.
    for (QByteArray line; lines && !(line = lines->nextLine()).isNull();)
        zsmtp::foldedHeaderLineForSending(line);
}

void ZSMTPPartSource::writeToStream(const std::shared_ptr<ZStream> &stream,
                                    const QStringList &ignoringHeaders) const
{
    if (m_part) m_part->writeToStream(stream, ignoringHeaders);
}
