#pragma once
// What an append to a message cache asks of IMAP messages before it writes
// them: one command per folder for a batch rather than one per message. The
// summaries' items (ZOCacheElement::fetchProfileForMessage) and the whole
// bytes of messages known by UID. A failed command is logged and left to
// each message's own fetch, which raises it where the append can tell which
// message failed. Stateless; the append's thread.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <memory>

class ZIMAPMessage;
class ZMessage;
class ZSession;
using ZMessageList = QList<std::shared_ptr<ZMessage>>;

namespace ostrel {

// The UID of an IMAP message of the session's account; -1 for any other
// message.
qint64 uidInSession(ZMessage &message, const std::shared_ptr<ZSession> &session);
// The size the server announced for an IMAP message; 0 for any other.
qint64 knownServerSize(const ZMessage *message);
// Fetches what the summaries of the IMAP messages among these lack.
void prefetchSummaries(const ZMessageList &messages);
// The whole bytes of the IMAP messages known by UID, one UID FETCH of
// BODY.PEEK[] per folder (IMAP4rev1 servers only: RFC822 would mark them
// seen). A message the reply leaves out is not in the answer.
QHash<ZIMAPMessage *, QByteArray> prefetchBodies(const QList<ZIMAPMessage *> &messages);

} // namespace ostrel
