#pragma once
// ZPOP3Response: one line of a POP3 reply. In status form (the greeting and
// the first line of every reply) it reads the status word: "+OK" or "-ERR"
// in any letter case makes it the last response of its reply, OK or error,
// with the cursor behind the word; any other line is not a status and the
// engine reads on. In body form (the lines after "+OK" of LIST, UIDL, TOP
// and RETR) the line "." CR LF is the terminator (last, no status), and one
// leading dot of any other line that starts with "." is left out (the
// cursor stands behind it): a "." ended by a bare LF or CR is data.
// Belongs to the thread that read it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "ZMessage/service/ZResponse.h"

class ZPOP3Response : public ZResponse {
    Z_OBJECT(ZPOP3Response)
public:
    ZPOP3Response();
    ~ZPOP3Response() override;

    // A body line (with its line end) in body form.
    void initMultilineWithBuffer(const QByteArray &buffer);

    // The greeting's APOP time stamp: from the cursor, after spaces, the
    // first "<" and the first ">" after it, both included. A null view (a
    // null text) when either is missing; nothing else is checked here.
    QByteArrayView readTimestampData();
    QString readTimestampString();
    // A UIDL UID: after spaces, the longest run of bytes 0x21-0x7E (a space,
    // tab, control byte or non-ASCII byte ends it). A null view (a null
    // text) when the run is empty.
    QByteArrayView readUIDData();
    QString readUIDString();

    // Whether a time stamp is a well-formed RFC 1939 msg-id: "<", a local
    // part of atoms and quoted strings joined by dots, "@", a domain of
    // atoms joined by dots or a domain literal, ">", nothing else. APOP
    // digests only such a stamp: a stamp of the server's (or an attacker's)
    // free choice opens the password to chosen-prefix digest attacks.
    static bool isWellFormedTimestamp(QByteArrayView stamp);

protected:
    void parseWithContext(void *context) override;

private:
    void parseStatusLine();
    void parseBodyLine();
};
