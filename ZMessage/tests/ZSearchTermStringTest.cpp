/*
 * Covers the search terms that look for text: first the shared matching in ZStringTerm with its
 * styles and options, then the terms that choose which texts of a message to try, such as subject,
 * body, headers, addresses and raw source. A term is built from a pattern, a style and options,
 * and matchesMessage hands the texts it picks to that matching. Bad or runaway regular expressions
 * raise an exception instead of answering false. Terms can also be archived, and the copy read
 * back must keep style and options.
 */
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/text/ZRegexExtensions.h"
#include "ZMessage/mime/ZMessage.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<ZMessage> messageWithBytesInSearchTermString(const QByteArray &bytes)
{
    return std::make_shared<ZMessage>(nullptr, bytes);
}

// The style is packed together with the options, so both must come apart again unchanged: EndsWith
// with options 3 reports EndsWith and 3, with no trace of the style in the number. Styles outside
// the range, 9 and -1, fall back to Contains and leave the options alone.
TEST(ZSearchTermStringTest, StoresTheMatchStyleInTheOptions)
{
    struct Case {
        qint64 style;
        quint64 options;
        qint64 matchStyle;
        quint64 reportedOptions;
    } cases[] = {
        {ZStringTerm::Contains, 1, ZStringTerm::Contains, 1},
        {ZStringTerm::BeginsWith, 1, ZStringTerm::BeginsWith, 1},
        {ZStringTerm::EndsWith, 3, ZStringTerm::EndsWith, 3},
        {ZStringTerm::Equals, 0, ZStringTerm::Equals, 0},
        {ZStringTerm::RegularExpression, 1, ZStringTerm::RegularExpression, 1},
        {9, 1, ZStringTerm::Contains, 1},
        {-1, 2, ZStringTerm::Contains, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        const auto term = std::make_shared<ZSubjectTerm>("p", c.style, c.options);
        // The round trip through the archive shows that the packed form survives storage.
        const auto read = zObject<ZSubjectTerm>(
            ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(term)));
        ASSERT_TRUE(read);
        // The original and the copy read back must give the same answers.
        for (const auto &t : {term, read}) {
            EXPECT_EQ(t->matchStyle(), c.matchStyle);
            EXPECT_EQ(t->options(), c.reportedOptions);
        }
    }
    // Built without options, a term ignores case.
    EXPECT_EQ(ZSubjectTerm::termWithPattern("p", ZStringTerm::BeginsWith)->options(),
              NSCaseInsensitiveSearch);
    EXPECT_EQ(ZStringTerm().matchStyle(), ZStringTerm::Contains);
    // The default pattern is null, not empty, and a null pattern matches nothing.
    EXPECT_TRUE(ZStringTerm().pattern().isNull());
}

// Empty and null are treated differently. An empty pattern matches nothing as Contains or as an
// expression, but Equals accepts it against an empty text. A null pattern or a null text fails,
// even for Equals against "".
TEST(ZSearchTermStringTest, MatchesTextsInEveryStyle)
{
    const quint64 anyCase = NSCaseInsensitiveSearch;
    struct Case {
        const char *name;
        qint64 style;
        // 0 means exact case, and this holds for expressions too: LIST finds "[list-dev]" only
        // with the case option.
        quint64 options;
        QString pattern;
        QString text;
        bool matches;
    } cases[] = {
        {"contains, any case", ZStringTerm::Contains, anyCase, "VOICE", "Your invoice", true},
        {"contains, exact case", ZStringTerm::Contains, 0, "VOICE", "Your invoice", false},
        {"contains nothing", ZStringTerm::Contains, anyCase, "", "Your invoice", false},
        {"begins with", ZStringTerm::BeginsWith, anyCase, "re:", "RE: lunch", true},
        {"begins with, later only", ZStringTerm::BeginsWith, anyCase, "lunch", "RE: lunch", false},
        {"ends with, any case", ZStringTerm::EndsWith, anyCase, "LUNCH", "re: Lunch", true},
        {"ends with, only inside", ZStringTerm::EndsWith, anyCase, "re", "re: lunch", false},
        {"equals, any case", ZStringTerm::Equals, anyCase, "Hello", "hELLO", true},
        {"equals, exact case", ZStringTerm::Equals, 0, "Hello", "hELLO", false},
        {"equals, longer text", ZStringTerm::Equals, anyCase, "Hello", "Hello!", false},
        {"equals, both empty", ZStringTerm::Equals, 0, "", "", true},
        {"expression", ZStringTerm::RegularExpression, 0, "^\\[list-[a-z]+\\]", "[list-dev] x", true},
        {"expression, exact case", ZStringTerm::RegularExpression, 0, "LIST", "[list-dev]", false},
        {"expression, any case", ZStringTerm::RegularExpression, anyCase, "LIST", "[list-dev]", true},
        {"expression that is empty", ZStringTerm::RegularExpression, 0, "", "text", false},
        {"null text", ZStringTerm::Contains, anyCase, "a", QString(), false},
        {"null pattern", ZStringTerm::Equals, anyCase, QString(), "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZStringTerm(c.pattern, c.style, c.options).matchesString(c.text), c.matches);
    }
}

TEST(ZSearchTermStringTest, ExpressionsRaiseForBadPatternsAndEndlessBacktracking)
{
    const auto message = messageWithBytesInSearchTermString("Subject: x\r\n\r\n");
    // The pattern has an unclosed bracket. Building the term and matching both happen inside the
    // lambda, so a raise from either step is accepted.
    EXPECT_EQ(zRaisedName([&] {
                  ZSubjectTerm::termWithPattern("[a-", ZStringTerm::RegularExpression)
                      ->matchesMessage(message);
              }),
              ZBRegexException);
    // Exponential backtracking is cut off by the search's retry limit.
    QString reason;
    EXPECT_EQ(zRaisedName(
                  [&] {
                      // Since b can never follow the end of the line, the expression fails only
                      // after trying each way to split the letters into a and aa. For 40 letters
                      // that is 165,580,141 ways from the first position alone.
                      ZSubjectTerm::termWithPattern("(a|aa)+$b", ZStringTerm::RegularExpression)
                          ->matchesMessage(messageWithBytesInSearchTermString("Subject: " + QByteArray(40, 'a') + "\r\n\r\n"));
                  },
                  &reason),
              ZBRegexException);
    // A bad pattern raises an exception of the same name, so the reason must show that the limit
    // was what stopped the search.
    EXPECT_TRUE(reason.contains("retry-limit")) << reason.toStdString();
}

// One message serves all rows, so a term that reads the wrong part of it finds text meant for
// another row. The rows that expect false look for words that do occur elsewhere or in another
// form.
TEST(ZSearchTermStringTest, MessageTermsTryTheirOwnTexts)
{
    // X-Mailer is repeated so that matching "kettle 3" proves the second line is tried too. The
    // encoded subject decodes to "Grüße from Ann", and the last reference is in mixed case to test
    // comparison without case.
    const auto message = messageWithBytesInSearchTermString(
        "From: \"Ann Archer\" <ann@example.org>\r\n"
        "To: bob@example.org\r\n"
        "Cc: Carol Cook <carol@example.org>, dave@example.org\r\n"
        "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= from Ann\r\n"
        "Message-ID: <abc.123@example.org>\r\n"
        "References: <first@example.org> <LAST@Example.org>\r\n"
        "X-Mailer: Kettle 2.0\r\n"
        "X-Mailer: Kettle 3.0\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n"
        "\r\n"
        "--b\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "\r\n"
        "Plain words here\r\n"
        "--b\r\n"
        "Content-Type: text/html\r\n"
        "\r\n"
        "<p>Marked-up words</p>\r\n"
        "--b\r\n"
        "Content-Type: application/pdf; name=\"Report 2026.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"Report 2026.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "JVBERi0=\r\n"
        "--b--\r\n");
    // Body terms see only the plain text part, not the HTML or the headers. Text terms add the
    // header lines in decoded form. Source terms work on the raw message, so they find the base64
    // text of the attachment but not "Grüße", which is there only in encoded form.
    struct Case {
        const char *name;
        std::shared_ptr<ZSearchTerm> term;
        bool matches;
    } cases[] = {
        {"subject decoded", ZSubjectTerm::termWithPattern("grüße", ZStringTerm::BeginsWith), true},
        {"subject encoded form", ZSubjectTerm::termWithPattern("=?UTF-8", 0), false},
        {"body plain", ZBodyTerm::termWithPattern("plain words", 0), true},
        {"body skips html", ZBodyTerm::termWithPattern("marked-up", 0), false},
        {"body skips headers", ZBodyTerm::termWithPattern("Kettle", 0), false},
        {"text body", ZTextTerm::termWithPattern("plain words", 0), true},
        {"text header line", ZTextTerm::termWithPattern("x-mailer: kettle 3", 0), true},
        {"text decoded header", ZTextTerm::termWithPattern("Subject: Grüße", 0), true},
        {"header named", ZHeaderTerm::termWithPattern("kettle 3.0", ZStringTerm::Equals, "x-mailer"), true},
        {"header named, decoded", ZHeaderTerm::termWithPattern("Grüße from Ann", ZStringTerm::Equals, "Subject"), true},
        {"header named, other header", ZHeaderTerm::termWithPattern("Kettle", 0, "Subject"), false},
        {"header star", ZHeaderTerm::termWithPattern("abc.123", 0, "*"), true},
        {"header with empty name", ZHeaderTerm::termWithPattern("Kettle", 0, ""), false},
        {"header with null name", ZHeaderTerm::termWithPattern("Kettle", 0, QString()), false},
        {"attachment name", ZAttachmentNameTerm::termWithPattern("report", ZStringTerm::BeginsWith), true},
        {"attachment name of text part", ZAttachmentNameTerm::termWithPattern("plain", 0), false},
        {"in-reply-to from references", ZInReplyToTerm::termWithPattern("<last@example.ORG>"), true},
        {"in-reply-to not first reference", ZInReplyToTerm::termWithPattern("<first@example.org>"), false},
        {"message-id contains", ZMessageIDTerm::termWithPattern("ABC.123"), true},
        {"from by display name", ZFromStringTerm::termWithPattern("ann archer", 0), true},
        {"from by address", ZFromStringTerm::termWithPattern("ann@example.org>", ZStringTerm::EndsWith), true},
        {"cc by part of name", ZRecipientStringTerm::termWithPattern("Cook", 0, 1), true},
        {"to is not cc", ZRecipientStringTerm::termWithPattern("Cook", 0, 0), false},
        {"cc second address", ZRecipientStringTerm::termWithPattern("dave@example.org", ZStringTerm::Equals, 1), true},
        {"source finds raw bytes", ZSourceTerm::termWithPattern("JVBERi0=", 0), true},
        {"source does not decode", ZSourceTerm::termWithPattern("Grüße", 0), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.term->matchesMessage(message), c.matches);
        // Repeated for each kind of term, as each one reads the message in its own way.
        EXPECT_FALSE(c.term->matchesMessage(nullptr));
    }
}

TEST(ZSearchTermStringTest, InReplyToPrefersTheHeaderAndComparesWhole)
{
    const auto message = messageWithBytesInSearchTermString("In-Reply-To: <parent@example.org>\r\n"
                                          "References: <grand@example.org>\r\n\r\n");
    EXPECT_TRUE(ZInReplyToTerm::termWithPattern("<PARENT@example.org>")->matchesMessage(message));
    // References is used only when In-Reply-To is missing, so its last entry, which would
    // otherwise count, is ignored here.
    EXPECT_FALSE(ZInReplyToTerm::termWithPattern("<grand@example.org>")->matchesMessage(message));
    // The identifier must match whole, including the angle brackets; only case is ignored.
    EXPECT_FALSE(ZInReplyToTerm::termWithPattern("parent@example.org")->matchesMessage(message));
    EXPECT_FALSE(ZInReplyToTerm::termWithPattern("<x@y>")->matchesMessage(messageWithBytesInSearchTermString("\r\n")));
}

TEST(ZSearchTermStringTest, SourceReadsEightBitMailAsUTF8OrLatin1)
{
    // The same words in two encodings: é is the two bytes C3 A9 in UTF-8 and the single byte E9 in
    // Latin-1.
    const auto utf8 = messageWithBytesInSearchTermString("Subject: x\r\n\r\nCaf\xC3\xA9 cr\xC3\xA8me\r\n");
    // E9 followed by a space is not valid UTF-8, so these bytes have to be read as Latin-1.
    const auto latin1 = messageWithBytesInSearchTermString("Subject: x\r\n\r\nCaf\xE9 cr\xE8me\r\n");
    const auto term = ZSourceTerm::termWithPattern("café crème", 0);
    EXPECT_TRUE(term->matchesMessage(utf8));
    EXPECT_TRUE(term->matchesMessage(latin1));
    // This is what C3 A9 looks like when read as Latin-1. Not finding it shows that valid UTF-8 is
    // not also tried the other way.
    EXPECT_FALSE(ZSourceTerm::termWithPattern("CafÃ©", 0)->matchesMessage(utf8));
    // The pattern spans the blank line between headers and body, so the source must keep its CRLF
    // pairs. The constructor is used to pass options of 0, which makes the case count.
    EXPECT_TRUE(std::make_shared<ZSourceTerm>("\r\n\r\nCaf", ZStringTerm::Contains, 0)
                    ->matchesMessage(latin1));
}

} // namespace
