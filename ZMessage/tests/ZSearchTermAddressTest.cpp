/*
 * Parses short raw messages and asks search terms whether they match: terms for sender and
 * recipient addresses, for flags, for the presence of a header and for attachments. The address
 * and flag tests run tables of terms against expected answers, while the presence test spells out
 * its cases. Terms that lack an address, flags or a header name match nothing, and neither do the
 * null messages tried here.
 */
#include "ZMessage/search/ZAddressTerm.h"
#include "ZMessage/search/ZFlagsTerm.h"
#include "ZMessage/search/ZHeadersTerm.h"

#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<ZMessage> messageWithBytes(const QByteArray &bytes)
{
    return std::make_shared<ZMessage>(nullptr, bytes);
}

std::shared_ptr<ZInetAddress> mailbox(const QString &addrSpec, const QString &name = QString())
{
    return ZInetAddress::initMailboxWithAddrSpec(addrSpec, name);
}

TEST(ZSearchTermAddressTest, AddressTermsFindExactAddressesInTheirField)
{
    // carol appears only inside the Team group. The To term does not look into groups, so she is
    // not found while bob, listed on his own, is.
    const auto message = messageWithBytes(
        "From: Someone Else <Ann@Example.ORG>\r\n"
        "To: bob@example.org, Team: carol@example.org, dave@example.org;\r\n"
        "Cc: erin@example.org\r\n"
        "Bcc: frank@example.org\r\n"
        "\r\n");
    struct Case {
        const char *name;
        std::shared_ptr<ZSearchTerm> term;
        bool matches;
    } cases[] = {
        {"from, other case and name", ZFromTerm::termWithAddress(mailbox("ann@example.org", "Ann")), true},
        {"from, other address", ZFromTerm::termWithAddress(mailbox("bob@example.org")), false},
        {"from, no address", ZFromTerm::termWithAddress(nullptr), false},
        {"to", ZRecipientTerm::termWithAddress(mailbox("bob@example.org"), 0), true},
        {"to, address only in cc", ZRecipientTerm::termWithAddress(mailbox("erin@example.org"), 0), false},
        {"cc", ZRecipientTerm::termWithAddress(mailbox("erin@example.org"), 1), true},
        {"bcc kept", ZRecipientTerm::termWithAddress(mailbox("frank@example.org"), 2), true},
        {"group member", ZRecipientTerm::termWithAddress(mailbox("carol@example.org"), 0), false},
        {"resent-to absent", ZRecipientTerm::termWithAddress(mailbox("bob@example.org"), 4), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.term->matchesMessage(message), c.matches);
        // Run for each row, so terms that match the real message must also reject a null one.
        EXPECT_FALSE(c.term->matchesMessage(nullptr));
    }
    const auto noFrom = messageWithBytes("Subject: x\r\n\r\n");
    EXPECT_FALSE(ZFromTerm::termWithAddress(mailbox("ann@example.org"))->matchesMessage(noFrom));
}

// With set true the message needs every flag of the term; with set false it must have none of
// them. The two are not opposites: a message with only one of Seen and Flagged fails both ways.
TEST(ZSearchTermAddressTest, FlagsTermsAskForAllOrNone)
{
    const auto both = ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Flagged);
    const auto empty = ZFlags::flags();
    struct Case {
        const char *name;
        // Empty flags and null flags differ. An empty set can never be "set" but is always
        // "clear", whereas null matches nothing even when clear is asked for.
        std::shared_ptr<ZFlags> termFlags;
        bool set;
        quint32 messageFlags;
        bool matches;
    } cases[] = {
        {"set, has both", both, true, ZFlags::Seen | ZFlags::Flagged | ZFlags::Answered, true},
        {"set, has one", both, true, ZFlags::Seen, false},
        {"clear, has neither", both, false, ZFlags::Answered, true},
        {"clear, has one", both, false, ZFlags::Flagged, false},
        {"set, empty term flags", empty, true, ZFlags::Seen, false},
        {"clear, empty term flags", empty, false, ZFlags::Seen, true},
        {"clear, empty term flags, no flags set", empty, false, 0, true},
        {"no term flags", nullptr, false, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // setFlags changes the message, so each row gets a new one.
        const auto message = messageWithBytes("Subject: x\r\n\r\n");
        message->setFlags(ZFlags::flagsWithSystemFlags(c.messageFlags));
        EXPECT_EQ(ZFlagsTerm::termWithFlags(c.termFlags, c.set)->matchesMessage(message), c.matches);
    }
    const auto userFlag = ZFlagsTerm::termWithFlags(ZFlags::flagsWithUserFlag("Work"), true);
    const auto tagged = messageWithBytes("\r\n");
    // No system flag is set, so the match can come only from the user flag, whose name is compared
    // without case.
    tagged->setFlags(ZFlags::flagsWithSystemFlags(0, {"WORK"}));
    EXPECT_TRUE(userFlag->matchesMessage(tagged));
    EXPECT_FALSE(userFlag->matchesMessage(nullptr));
}

TEST(ZSearchTermAddressTest, PresenceTermsLookForHeadersAndAttachments)
{
    // The header occurs twice in different case. Finding "subject" below shows that the lookup
    // ignores case.
    const auto twice = messageWithBytes("Received: a\r\nreceived: b\r\nSubject: x\r\n\r\n");
    EXPECT_TRUE(ZHeadersTerm::termWithHeaderName("Received")->matchesMessage(twice));
    EXPECT_TRUE(ZHeadersTerm::termWithHeaderName("subject")->matchesMessage(twice));
    EXPECT_FALSE(ZHeadersTerm::termWithHeaderName("X-Spam-Flag")->matchesMessage(twice));
    EXPECT_FALSE(ZHeadersTerm::termWithHeaderName(QString())->matchesMessage(twice));
    EXPECT_FALSE(ZHeadersTerm::termWithHeaderName("Subject")->matchesMessage(nullptr));

    // Two text parts offered as alternatives do not count as attachments.
    const auto textOnly = messageWithBytes(
        "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
        "--b\r\nContent-Type: text/html\r\n\r\n<p>hi</p>\r\n--b--\r\n");
    // The image has a name but no Content-Disposition header, and still counts as an attachment.
    const auto withFile = messageWithBytes(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
        "--b\r\nContent-Type: image/png; name=dot.png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "iVBORw0KGgo=\r\n--b--\r\n");
    EXPECT_FALSE(ZAttachmentTerm::term()->matchesMessage(textOnly));
    EXPECT_TRUE(ZAttachmentTerm::term()->matchesMessage(withFile));
    EXPECT_FALSE(ZAttachmentTerm::term()->matchesMessage(nullptr));
}

} // namespace
