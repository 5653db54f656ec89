#pragma once
// ZMessage is a whole message: a part that also knows its session (the
// account it came through) and the charset the user chose to read it with.
// This is the message as the part readers need it (attached messages are
// read into one, and everything inside a message reads its corrected
// charset); the envelope, flags, folder and the message writer come with the
// rest of the message model.
//
// Used by one thread at a time.

#include <QByteArray>
#include <QString>
#include <memory>

#include "ZMessage/mime/ZPart.h"

class ZSession;

class ZMessage : public ZPart {
    Z_OBJECT(ZMessage)
public:
    // A message read from the bytes (null: a new, empty message).
    explicit ZMessage(const std::shared_ptr<ZSession> &session = nullptr,
                      const QByteArray &messageData = QByteArray());

    // The session, not owned; null without one or once it is gone.
    std::shared_ptr<ZSession> session() const { return _session.lock(); }
    // The charset to read the message in, over the ones it declares; null
    // when the declared ones apply.
    const QString &correctedCharset() const { return _correctedCharset; }
    void setCorrectedCharset(const QString &charset) { _correctedCharset = charset; }

private:
    std::weak_ptr<ZSession> _session;
    QString _correctedCharset;
};
