/*
 * Exercises a mail message from end to end: making one from nothing or from bytes, reading typed
 * values out of its headers, changing them, and writing or copying the result. The cases build
 * messages from short literal texts and compare the typed getters with the raw headers, since some
 * setter calls remove a header instead of storing a value. The modified state runs through several
 * cases: a message read from bytes passes its stored body on as it is until saveChanges is called,
 * and afterwards the body is encoded anew.
 */
#include "ZMessage/mime/ZMessage.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/service/ZMessagingExceptions.h"

#include <QByteArray>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<ZMessage> message(const QByteArray &bytes)
{
    return std::make_shared<ZMessage>(nullptr, bytes);
}

QStringList addrSpecs(const ZInetAddressList &addresses)
{
    QStringList specs;
    for (const auto &address : addresses)
        specs << address->stringUsingDisplayName(ZAddressText::AddrSpecOnly);
    return specs;
}

// Takes the first address found in the text; value(0) yields a null pointer when there is none,
// where indexing would go out of bounds.
std::shared_ptr<ZInetAddress> address(const QString &text)
{
    return ZInetAddress::addressesWithString(text).value(0);
}

} // namespace

TEST(ZMessage, StateBitsFollowHowTheMessageWasMade)
{
    const auto composed = std::make_shared<ZMessage>();
    EXPECT_TRUE(composed->isModified());
    EXPECT_FALSE(composed->isHeadersLoaded());
    EXPECT_FALSE(composed->isContentLoaded());
    EXPECT_TRUE(composed->allowsContentLoading());
    EXPECT_EQ(composed->messageNumber(), 0);
    EXPECT_FALSE(composed->folder());
    ASSERT_TRUE(composed->flags());
    EXPECT_TRUE(composed->flags()->isEmpty());

    const auto read = message("Subject: x\n\nbody");
    EXPECT_FALSE(read->isModified());
    EXPECT_TRUE(read->isHeadersLoaded());
    EXPECT_TRUE(read->isContentLoaded());

    // Saving marks even an untouched message as modified and adds the MIME-Version header, which
    // the source text did not have.
    read->saveChanges();
    EXPECT_TRUE(read->isModified());
    EXPECT_EQ(read->headerForName(ZStrMIMEVersion), QByteArray("1.0"));
}

// Values outside 1 to 5, such as 0 and 7, read as the middle value 3, and so does a missing
// header. A comment or quoted string in first place is not skipped: "(High) 1" gives 3, although a
// 1 follows. In "5x" the leading digit is enough.
TEST(ZMessage, ReadsXPriorityFromTheFirstTokenOnly)
{
    const struct {
        const char *value;
        qint64 priority;
    } cases[] = {
        {"1 (Highest)", 1}, {"High", 2}, {"lowest", 5}, {"0", 3},      {"7", 3}, {"", 3},
        {"(High) 1", 3},    {"5x", 5},   {"\"1\"", 3},  {"Urgent", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(message(QByteArray("X-Priority: ") + c.value + "\n\n")->xPriority(), c.priority);
    }
    EXPECT_EQ(message("A: b\n\n")->xPriority(), 3);

    const auto m = message("X-Priority: 1\nImportance: high\n\n");
    // The setter does not check the range and stores 9 as given. Setting 3 removes the header
    // instead, since a missing one already reads as 3.
    m->setXPriority(9);
    EXPECT_EQ(m->headerForName(ZStrXPriority), QByteArray("9"));
    m->setXPriority(3);
    EXPECT_TRUE(m->headerForName(ZStrXPriority).isNull());
    EXPECT_EQ(m->importance(), QStringLiteral("high")); // kept apart from X-Priority
}

TEST(ZMessage, ReplyToFallsBackToFromThenSender)
{
    // The empty Reply-To counts as absent. The message then gains a From and a filled Reply-To in
    // turn, and each must take over from the address used before it.
    const auto m = message("Reply-To: \nSender: s@example.org\n\n");
    EXPECT_EQ(addrSpecs(m->replyToAddresses()), QStringList{"s@example.org"});
    m->setFromAddress(address("f@example.org"));
    EXPECT_EQ(addrSpecs(m->replyToAddresses()), QStringList{"f@example.org"});
    m->setReplyToAddresses({address("r@example.org")});
    EXPECT_EQ(addrSpecs(m->replyToAddresses()), QStringList{"r@example.org"});
}

TEST(ZMessage, ReplyToAllCollectsRecipientsOnce)
{
    const auto m = message("From: a@x.org\nTo: b@x.org, c@x.org\nCc: c@x.org, d@x.org\n"
                           "Reply-To: r@x.org\nSubject: RE: plans\n"
                           "Message-ID: <3@x.org>\nReferences: <1@x.org>\n <2@x.org>\n\nhi");
    const auto reply = m->replyToAll(true);
    EXPECT_TRUE(reply->isModified());
    EXPECT_EQ(addrSpecs(reply->recipientsForType(ZMessage::To)), QStringList{"r@x.org"});
    EXPECT_EQ(addrSpecs(reply->recipientsForType(ZMessage::Cc)),
              (QStringList{"b@x.org", "c@x.org", "d@x.org"}));
    EXPECT_EQ(reply->subject(), QStringLiteral("RE: plans"));
    EXPECT_EQ(reply->inReplyTo(), QStringLiteral("<3@x.org>"));
    EXPECT_EQ(reply->references(), (QStringList{"<1@x.org>", "<2@x.org>", "<3@x.org>"}));

    // A plain reply leaves the other recipients out. Without a Message-ID there is nothing to
    // point back to, so no In-Reply-To is written, and a missing subject still gets the prefix.
    const auto plain = message("From: a@x.org\nTo: b@x.org\n\n")->reply();
    EXPECT_EQ(plain->subject(), QStringLiteral("Re: "));
    EXPECT_TRUE(plain->recipientsForType(ZMessage::Cc).isEmpty());
    EXPECT_TRUE(plain->headerForName(ZStrInReplyTo).isNull());

    EXPECT_EQ(message("Subject: news\n\n")->forward()->subject(), QStringLiteral("Fwd: news"));
    EXPECT_EQ(message("Subject: FWD: old\n\n")->forward()->subject(), QStringLiteral("FWD: old"));
    EXPECT_EQ(message("\n")->forward()->subject(), QStringLiteral("Fwd: "));
}

TEST(ZMessage, ReadsReferencesAndMessageIDs)
{
    // Comments between the IDs are skipped and the unclosed "<tail" is dropped. For a single ID
    // the first bracketed part counts, whatever surrounds it.
    const auto m = message("References: <a@x> (first)\r\n\t<b@x>\r\n (second) <c@x> <tail\r\n"
                           "Message-ID: junk <id@x> more\r\nIn-Reply-To: none\r\n\r\n");
    EXPECT_EQ(m->references(), (QStringList{"<a@x>", "<b@x>", "<c@x>"}));
    EXPECT_EQ(m->messageID(), QStringLiteral("<id@x>"));
    EXPECT_TRUE(m->inReplyTo().isNull());
    // A missing header gives no list at all, while a header without IDs gives an empty list;
    // callers can tell the two apart.
    EXPECT_FALSE(message("A: b\n\n")->references().has_value());
    EXPECT_EQ(message("References: none\n\n")->references(), QStringList());
    // The raw form keeps the comments but unfolds the lines: line break and tab become one blank.
    EXPECT_TRUE(m->referencesHeaderCString().startsWith("<a@x> (first) <b@x>"));
    EXPECT_TRUE(m->inReplyToHeaderCString() == "none");
}

TEST(ZMessage, RecipientsByType)
{
    const auto m = std::make_shared<ZMessage>();
    m->setRecipients({address("a@x"), address("b@x"), address("c@x")}, ZMessage::To);
    m->addRecipient(address("d@x"), ZMessage::Bcc);
    m->removeRecipient(address("B@x"), ZMessage::To); // addresses compare without case
    // An address that is not on the list, such as zz@x, is ignored without an error.
    m->removeRecipients({address("c@X"), address("zz@x")}, ZMessage::To);
    EXPECT_EQ(addrSpecs(m->allRecipients()), (QStringList{"a@x", "d@x"}));
    m->setRecipient(nullptr, ZMessage::Bcc);
    EXPECT_TRUE(m->headerForName(ZStrBcc).isNull());

    ZLogCapture log;
    EXPECT_TRUE(m->recipientsForType(ZMessage::Newsgroups).isEmpty());
    EXPECT_TRUE(log.contains("Newsgrops not supported"));
    // Reading newsgroup recipients logs and returns an empty list, but setting them raises. A type
    // number outside the enum is logged too and leaves the recipients as they were.
    EXPECT_EQ(zRaisedName([&] { m->setRecipient(address("n@x"), ZMessage::Newsgroups); }),
              NSInvalidArgumentException);
    m->setRecipients({address("z@x")}, ZMessage::RecipientType(42));
    EXPECT_TRUE(log.contains("Invalid recipient type (42) found"));
    EXPECT_EQ(addrSpecs(m->allRecipients()), QStringList{"a@x"});

    const auto resent = message("Resent-From: r@x\nResent-To: t@x\nResent-Bcc: u@x\nTo: v@x\n\n");
    EXPECT_TRUE(resent->isResent());
    EXPECT_EQ(addrSpecs(resent->allResentRecipients()), (QStringList{"t@x", "u@x"}));
    EXPECT_FALSE(message("To: v@x\n\n")->isResent());
}

TEST(ZMessage, ReadsAndWritesDates)
{
    const auto m = message("Date: Tue, 1 Jul 2003 10:52:37 +0200\n"
                           "Received: from a (x; y) by b; Wed, 2 Jul 2003 01:00:00 -0000 \n"
                           "Received: from c; Thu, 3 Jul 2003 00:00:00 +0000\n\n");
    // 10:52:37 at +0200 is 08:52:37 UTC. For the arrival time the topmost Received header counts,
    // although the second is later, and the semicolon inside its parentheses must not be taken for
    // the start of the date.
    double seconds = 0;
    qint64 offset = 0;
    ASSERT_TRUE(m->getSentTimeIntervalSince1970(&seconds, &offset));
    EXPECT_EQ(seconds, 1057049557.0);
    EXPECT_EQ(offset, 7200);
    ASSERT_TRUE(m->receivedHeaderDate());
    EXPECT_EQ(m->receivedHeaderDate()->timeIntervalSince1970(), 1057107600.0);
    EXPECT_FALSE(m->receivedDate()); // only stores know the arrival

    m->setSentDate(ZDate::withTimeIntervalSince1970(0), QTimeZone(3600 * 9));
    EXPECT_EQ(m->headerForName(ZStrDate), QByteArray("Thu, 1 Jan 1970 09:00:00 +0900"));
    // Zero is a real date, the epoch, and must not be confused with a missing one; removing the
    // date takes std::nullopt.
    EXPECT_EQ(m->sentDate()->timeIntervalSince1970(), 0.0);
    m->setSentDate(std::nullopt);
    EXPECT_FALSE(m->sentDate());
    EXPECT_FALSE(message("Date: yesterday\nReceived: no date here\n\n")->sentDate());
    EXPECT_FALSE(message("Received: no date here\n\n")->receivedHeaderDate());
}

TEST(ZMessage, TextHeadersAndImportance)
{
    const auto m = message("Subject: =?utf-8?q?caf=C3=A9?=\nImportance:  \tLow \n\n");
    EXPECT_EQ(m->subject(), QStringLiteral("café"));
    EXPECT_EQ(m->importance(), QStringLiteral("Low"));
    // A value with a non-ASCII letter is not stored, and the earlier "Low" goes as well.
    m->setImportance(QStringLiteral("högst"));
    EXPECT_TRUE(m->headerForName(ZStrImportance).isNull());

    m->setSubject(QStringLiteral("Grüße"), QStringLiteral("iso-8859-1"));
    EXPECT_TRUE(m->headerForName(ZStrSubject).startsWith("=?iso-8859-1?"));
    EXPECT_EQ(m->subject(), QStringLiteral("Grüße"));
    // A lone surrogate is not valid text and cannot be encoded, so the setter raises. A null
    // subject is allowed and removes the header.
    EXPECT_EQ(zRaisedName([&] { m->setSubject(QString(QChar(0xD800))); }), ZMessagingException);
    m->setSubject(QString());
    EXPECT_TRUE(m->subject().isNull());

    ZLogCapture log;
    EXPECT_EQ(message("Organization: =?utf-8?x?abc?=\n\n")->organization(),
              QStringLiteral("=?utf-8?x?abc?="));
}

TEST(ZMessage, FlagChangesGoThroughTheMessage)
{
    const auto m = message("A: b\n\n");
    m->addSystemFlags(ZFlags::Seen | ZFlags::Flagged);
    m->addUserFlag(QStringLiteral("$Label1"));
    m->removeSystemFlags(ZFlags::Flagged);
    EXPECT_TRUE(m->containsSystemFlags(ZFlags::Seen));
    EXPECT_FALSE(m->containsSystemFlags(ZFlags::Flagged));
    // User flags compare without case, both when asked for and when removed.
    EXPECT_TRUE(m->containsUserFlag(QStringLiteral("$label1")));
    m->removeUserFlag(QStringLiteral("$LABEL1"));
    EXPECT_FALSE(m->containsUserFlag(QStringLiteral("$Label1")));
}

TEST(ZMessage, WritesUnchangedMessagesAsStored)
{
    const QByteArray lfOnly = "Subject: x\nX-Secret: y\nContent-Transfer-Encoding: base64\n\n"
                              "aGVsbG8gd29y\nbGQ=\n";
    const auto m = message(lfOnly);
    // Leaving out a header compares names without case. Header lines are rewritten with CRLF, yet
    // the body keeps its bare line feeds, because it is copied and not encoded again.
    EXPECT_EQ(m->dataByIgnoringHeaders({QStringLiteral("x-secret")}),
              QByteArray("Subject: x\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                         "aGVsbG8gd29y\nbGQ=\n"));

    // After saveChanges the body goes through its encoder again.
    m->saveChanges();
    const QByteArray written = m->data();
    EXPECT_TRUE(written.contains("MIME-Version: 1.0\r\n"));
    EXPECT_TRUE(written.endsWith("\r\n\r\naGVsbG8gd29ybGQ=")) << written.constData();
}

TEST(ZMessage, CopiesWithoutRewritingUnlessModified)
{
    const QByteArray bytes =
        "Subject: s\nContent-Transfer-Encoding: base64\n\naGVsbG8gd29y\nbGQ=\n";
    const auto source = message(bytes);
    source->addSystemFlags(ZFlags::Answered);
    source->setMessageNumber(7);
    source->setMDN(true);
    source->setCorrectedCharset(QStringLiteral("koi8-r"));

    // The copy takes the body bytes and the flags, the latter in an object of its own, so later
    // flag changes stay separate. Message number, MDN mark and corrected charset belong to the
    // source and start afresh.
    const auto copy = ZMessage::messageWithMessage(source);
    EXPECT_EQ(copy->content(), QByteArray("aGVsbG8gd29y\nbGQ=\n"));
    EXPECT_FALSE(copy->isModified());
    EXPECT_TRUE(copy->containsSystemFlags(ZFlags::Answered));
    EXPECT_NE(copy->flags(), source->flags());
    EXPECT_EQ(copy->messageNumber(), 0);
    EXPECT_FALSE(copy->isMDN());
    EXPECT_TRUE(copy->correctedCharset().isNull());

    source->saveChanges();
    // The source is now modified, so its body passes through the encoder and the line break inside
    // it disappears. The copy itself still starts unmodified.
    const auto rewritten = ZMessage::messageWithMessage(source);
    EXPECT_EQ(rewritten->content(), QByteArray("aGVsbG8gd29ybGQ="));
    EXPECT_FALSE(rewritten->isModified());
    EXPECT_TRUE(ZMessage::messageWithMessage(nullptr)->isModified());
}
