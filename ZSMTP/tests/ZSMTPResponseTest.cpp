/*
 * Checks how single SMTP reply lines and whole EHLO replies are parsed, without a connection. Raw
 * bytes go through reply() into a ZSMTPResponse, whose code, last-line mark, status and remaining
 * text are compared with a table. For extensions, replyLines() turns a list of lines into
 * responses and ZSMTPExtensions::fromReply() folds them into a map from keyword to parameters.
 */
#include "ZSMTP/protocol/ZSMTPResponse.h"
#include "ZSMTP/protocol/ZSMTPExtensions.h"

#include <gtest/gtest.h>

namespace {
std::shared_ptr<ZSMTPResponse> reply(const QByteArray &line)
{
    auto r = std::make_shared<ZSMTPResponse>();
    r->initWithBuffer(line);
    return r;
}

QList<std::shared_ptr<ZResponse>> replyLines(const QList<QByteArray> &lines)
{
    QList<std::shared_ptr<ZResponse>> out;
    for (const QByteArray &line : lines)
        out << reply(line);
    return out;
}
} // namespace

TEST(ZSMTPResponse, ReadsCodeLastLineAndStatus)
{
    // None stands for a line on which the four status checks below are all false. Having a code is
    // not enough for a status: 199 and 600 are read as codes but have none.
    enum Status { None, OK, No, Bad, Bye };
    struct Case {
        const char *name;
        QByteArray line;
        qint64 code;
        bool last;
        Status status;
        QString text; // what follows the code and its separator
    } cases[] = {
        {"ready", "220 mail.example ESMTP\r\n", 220, true, OK, "mail.example ESMTP"},
        {"continued", "250-PIPELINING\r\n", 250, false, OK, "PIPELINING"},
        {"intermediate", "354 go ahead", 354, true, OK, "go ahead"},
        {"closing", "421 4.3.2 shutting down\r\n", 421, true, Bye, "4.3.2 shutting down"},
        {"mailbox busy", "450 try later\n", 450, true, No, "try later"},
        {"syntax error", "500 what?\r\n", 500, true, Bad, "what?"},
        {"parameter error", "501 bad address\r\n", 501, true, Bad, "bad address"},
        {"not implemented", "502-no\r\n", 502, false, Bad, "no"},
        {"unknown mailbox", "550 5.1.1 no such user\r\n", 550, true, No, "5.1.1 no such user"},
        {"transaction failed", "554 rejected\r\n", 554, true, No, "rejected"},
        {"code alone", "250\r\n", 250, true, OK, ""},
        {"leading spaces", "  250 ok\r\n", 250, true, OK, "ok"},
        {"code without status", "199 odd\r\n", 199, true, None, "odd"},
        {"beyond 599", "600 odd\r\n", 600, true, None, "odd"},
        {"no code", "hello there\r\n", -1, false, None, "hello there"},
        {"POP3 greeting", "+OK POP3 ready\r\n", -1, false, None, "+OK POP3 ready"},
        {"code too large", "2147483648 ok\r\n", -1, false, None, "2147483648 ok"},
        {"empty line", "\r\n", -1, false, None, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = reply(c.line);
        EXPECT_EQ(r->code(), c.code);
        EXPECT_EQ(r->isLast(), c.last);
        // Compared one by one so that a line cannot count as two things: 421 must be Bye and not
        // also No, although 450 is No.
        EXPECT_EQ(r->isOK(), c.status == OK);
        EXPECT_EQ(r->isError(), c.status == No);
        EXPECT_EQ(r->isBad(), c.status == Bad);
        EXPECT_EQ(r->isBye(), c.status == Bye);
        EXPECT_EQ(r->remainingStringByTrimmingNewline(true).isNull()
                      ? QStringLiteral("")
                      : r->remainingStringByTrimmingNewline(true),
                  c.text);
    }
    // A bye made locally from a description has no server code, so isBye() cannot rest on 421
    // alone.
    auto bye = ZResponse::byeResponseWithErrorDescription<ZSMTPResponse>(QStringLiteral("gone"));
    EXPECT_EQ(bye->code(), -1);
    EXPECT_TRUE(bye->isBye());
}

TEST(ZSMTPExtensions, ReadsTheEHLOReply)
{
    // The greeting, the three malformed keywords and the empty line leave no entry. AUTH= counts
    // as AUTH, and lower-case auth adds to it: PLAIN is already there, so just cram-MD5 is new. In
    // X-EXT0 the parameter with a tab is dropped, the double space adds nothing and the second c
    // is a repeat.
    const ZSMTPExtensions map = ZSMTPExtensions::fromReply(replyLines({
        "250-mail.example greets you\r\n",
        "250-AUTH LOGIN PLAIN\r\n",
        "250-AUTH=LOGIN\r\n",
        "250-auth cram-MD5 PLAIN\r\n",
        "250-8BITMIME\r\n",
        "250-SIZE 35882577\r\n",
        "250-X-EXT0 a\tb  c c\r\n",
        "250-DSN\r\n",
        "250--BAD\r\n",
        "250-BAD_KEY x\r\n",
        "250-=odd\r\n",
        "250-\r\n",
        "250 STARTTLS\r\n",
    }));
    const QMap<QString, QStringList> expected{
        {"AUTH", {"LOGIN", "PLAIN", "cram-MD5"}},
        {"8BITMIME", {}},
        {"SIZE", {"35882577"}},
        {"X-EXT0", {"c"}},
        {"DSN", {}},
        {"STARTTLS", {}},
    };
    EXPECT_EQ(map.map(), expected);
    EXPECT_TRUE(map.contains(QStringLiteral("starttls")));
    EXPECT_FALSE(map.contains(QString()));
    EXPECT_TRUE(map.containsParameter(QStringLiteral("auth"), QStringLiteral("CRAM-md5")));
    EXPECT_FALSE(map.containsParameter(QStringLiteral("AUTH"), QStringLiteral("XOAUTH2")));
}

TEST(ZSMTPExtensions, RepeatedParametersCostNoSearch)
{
    // A hostile server listing the same parameters over and over gets each
    // one stored once, in linear time.
    QByteArray line = "250 AUTH";
    // i % 5000 runs through P0 to P4999 forty times (200000 / 5000).
    for (int i = 0; i < 200000; ++i)
        line += " P" + QByteArray::number(i % 5000);
    // The reply has a single line, which is also its first: it must still be read as an extension
    // and not passed over as the greeting.
    const ZSMTPExtensions map = ZSMTPExtensions::fromReply(replyLines({line}));
    EXPECT_EQ(map.parameters(QStringLiteral("AUTH")).size(), 5000);
    EXPECT_EQ(map.parameters(QStringLiteral("AUTH")).first(), QStringLiteral("P0"));
}
