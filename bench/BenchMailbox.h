#pragma once
// Mail as a mailbox holds it, for the benchmarks that fill one: names and
// encoded words in a share of the headers, replies with In-Reply-To, a few
// Cc lines, short bodies. Message i is always the same bytes.

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

#include "TestSupport/ZDovecotServer.h"

namespace bench {

inline QByteArray mailboxMessageBytes(int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray sender = QByteArray::number(i % 700);
    QByteArray m = "Return-Path: <s" + sender + "@example.org>\r\n"
                   "Received: from mx.example.org (mx.example.org [192.0.2.7])\r\n"
                   "\tby mail.example.net with ESMTPS id " + n + "\r\n"
                   "\tfor <me@example.net>; Mon, 1 Jan 2007 09:00:00 +0900\r\n";
    m += i % 5 == 0 ? "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <s" + sender + "@example.org>\r\n"
                    : "From: \"Sender " + sender + "\" <s" + sender + "@example.org>\r\n";
    m += "To: Me <me@example.net>";
    if (i % 4 == 0)
        m += ", team-" + QByteArray::number(i % 13) + "@example.net";
    m += "\r\n";
    if (i % 3 == 0)
        m += "Cc: Ann <ann@example.org>, bob@example.org\r\n";
    m += i % 7 == 0 ? "Subject: =?ISO-8859-1?Q?R=E9union_" + QByteArray::number(i % 5000) + "?=\r\n"
                    : "Subject: Re: Quarterly report " + QByteArray::number(i % 5000) + "\r\n";
    m += "Date: Mon, " + QByteArray::number(1 + i % 28) + " Jan 2007 09:" + QByteArray::number(10 + i % 50)
         + ":00 +0900\r\nMessage-ID: <" + n + ".bench@example.org>\r\n";
    if (i % 2 == 1)
        m += "In-Reply-To: <" + QByteArray::number(i - 1) + ".bench@example.org>\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
         "Body of message " + n + "\r\n";
    return m;
}

// Puts messages 0 to count - 1 into alice's INBOX on the private Dovecot;
// ends the benchmark when the server did not start or a message cannot be
// written.
inline void fillInbox(ZDovecotServer &dovecot, int count)
{
    if (!dovecot.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(dovecot.failure()));
        std::abort();
    }
    for (int i = 0; i < count; ++i)
        if (!dovecot.addMessage(QStringLiteral("alice"), mailboxMessageBytes(i)))
            std::abort();
}

} // namespace bench
