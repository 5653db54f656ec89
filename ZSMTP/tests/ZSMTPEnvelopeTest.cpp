/*
 * Checks how an address list turns into the recipients and sender of an envelope, and how a raw
 * message is split into header lines and body. The address tests look at two linked lists: each
 * recipient holds an index into the addresses, and unusable addresses are listed by index too. The
 * raw message tests cover the header line that is refused and the edge cases of the split.
 */
#include "ZSMTP/transport/ZSMTPEnvelope.h"
#include "Platform/core/ZException.h"
#include "ZSMTP/protocol/ZSMTPOutputStream.h"
#include "ZSMTP/transport/ZSMTPRawMessage.h"

#include <gtest/gtest.h>

namespace {
std::shared_ptr<ZInetAddress> mailbox(const char *spec)
{
    return ZInetAddress::initMailboxWithAddrSpec(QString::fromUtf8(spec), QString());
}

QList<QByteArray> recipientSpecs(const ZSMTPEnvelope &envelope)
{
    QList<QByteArray> specs;
    for (const ZSMTPRecipient &r : envelope.recipients)
        specs << r.addrSpec;
    return specs;
}
} // namespace

TEST(ZSMTPEnvelope, EachAddressOnceEachAddrSpecOnce)
{
    const auto group = ZInetAddress::initGroupWithMailboxes(
        {mailbox("a@example.org"), mailbox("b@example.org")}, QStringLiteral("Friends"));
    const auto empty = ZInetAddress::initGroupWithMailboxes({}, QStringLiteral("Nobody"));
    const auto local8Bit = mailbox("j\xC3\xBCrg@example.org");
    ZSMTPEnvelope envelope;
    envelope.setAddresses(ZInetAddressList{group, mailbox("B@example.org"),
                                           mailbox("c@example.org"), mailbox("C@EXAMPLE.ORG"),
                                           empty, local8Bit, nullptr});
    // Equal addresses count once; a member stands for its group; an empty
    // group is an address without recipients.
    EXPECT_EQ(envelope.addresses.size(), 5);
    EXPECT_EQ(recipientSpecs(envelope),
              (QList<QByteArray>{"a@example.org", "b@example.org", "c@example.org"}));
    EXPECT_EQ(envelope.recipients[1].address, 0);
    EXPECT_EQ(envelope.recipients[2].address, 2);
    EXPECT_EQ(envelope.unusable, QList<qsizetype>{4});
    EXPECT_EQ(zObject<ZInetAddress>(envelope.addresses[4]), local8Bit);
}

TEST(ZSMTPEnvelope, SenderIsTheFirstMailboxWithAWireForm)
{
    struct Case {
        const char *name;
        ZInetAddressList from;
        QByteArray sender;
    } cases[] = {
        {"first mailbox", {mailbox("s@example.org"), mailbox("t@example.org")}, "s@example.org"},
        {"international domain",
         {mailbox("s@b\xC3\xBC"
                  "cher.example")},
         "s@xn--bcher-kva.example"},
        {"none", {}, QByteArray()},
        {"a group first",
         {ZInetAddress::initGroupWithMailboxes({mailbox("s@example.org")}, "G")},
         QByteArray()},
        {"a local part that is not ASCII", {mailbox("j\xC3\xBCrg@example.org")}, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZSMTPEnvelope envelope;
        // A leftover value shows that a list without a usable first mailbox clears the sender
        // instead of keeping the old one.
        envelope.messageSender = "stale@example.org";
        envelope.setSender(c.from);
        EXPECT_EQ(envelope.messageSender, c.sender);
    }
}

TEST(ZSMTPRawMessage, RefusesAHeaderItCannotFold)
{
    // A word of 1200 characters has no space at which the line could be folded.
    const QByteArray word(1200, 'x');
    try {
        ZSMTPRawMessage message("Subject: ok\r\nX-Token: " + word + "\r\n\r\nbody\r\n");
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZSMTPHeaderLineTooLongException);
        EXPECT_TRUE(e.reason().contains(QStringLiteral("\"X-Token\""))) << e.reason().toStdString();
    }
    // Long lines of the body are the stream's to break; a message without
    // header or without body keeps its bytes.
    EXPECT_EQ(ZSMTPRawMessage("Subject: ok\r\n\r\n" + word).body(), word);
    const ZSMTPRawMessage bodyOnly("\r\njust a body\r\n");
    EXPECT_TRUE(bodyOnly.headerLines().isEmpty());
    EXPECT_EQ(bodyOnly.body(), QByteArray("just a body\r\n"));
    // A continuation line stays in the entry of its header with the CRLF between them kept; only
    // the line end after the whole header is removed.
    const ZSMTPRawMessage folded("A: b\r\n\tc\nD: e\r\n\r\n");
    EXPECT_EQ(folded.headerLines(), (QList<QByteArray>{"A: b\r\n\tc", "D: e"}));
}
