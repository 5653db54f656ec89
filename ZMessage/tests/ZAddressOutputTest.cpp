/*
 * Checks how addresses are turned into text for display, into bytes for a message header and into
 * archives. The first tests cover the free functions that quote names and encode addr-specs; the
 * later ones go through ZInetAddress, whose output shows the same quoting and encoding. Mailboxes,
 * groups and mixed lists are built in memory or parsed from header bytes, written out and compared
 * with exact results. The archive tests read the bytes back, and also feed in archives whose
 * fields have wrong types.
 */
#include "ZMessage/addresses/ZInetAddress.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestExceptions.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Leaving out the name passes a null string, which stands for no display name: mailbox("a@x")
// writes a@x without angle brackets.
std::shared_ptr<ZInetAddress> mailbox(const QString &addrSpec, const QString &name = QString())
{
    return ZInetAddress::initMailboxWithAddrSpec(addrSpec, name);
}

} // namespace

TEST(ZAddressQuoting, QuotesDisplayNamesOnlyWhenNeeded)
{
    // Quotes and parentheses are left alone while they balance; a comma, full stop, backslash or
    // control character forces quoting. Tab is the control character that passes.
    struct Case {
        const char *name;
        QString in;
        QString expected;
    } cases[] = {
        {"plain words", "Ann Lee", "Ann Lee"},
        {"non-ASCII letters", QStringLiteral("Jörg Müller"), QStringLiteral("Jörg Müller")},
        {"balanced quoted part", "Ann \"the boss\" Lee", "Ann \"the boss\" Lee"},
        {"balanced comment", "Ann (work) Lee", "Ann (work) Lee"},
        {"comma", "Lee, Ann", "\"Lee, Ann\""},
        {"full stop", "Ann B. Lee", "\"Ann B. Lee\""},
        {"unbalanced quote", "Ann \"Lee", "\"Ann \\\"Lee\""},
        {"closing parenthesis first", "Ann) Lee", "\"Ann) Lee\""},
        {"open comment", "Ann (Lee", "\"Ann (Lee\""},
        {"backslash", "A\\B", "\"A\\\\B\""},
        {"control character", QStringLiteral("Ann\u0001"), QStringLiteral("\"Ann\u0001\"")},
        {"tab", "Ann\tLee", "Ann\tLee"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZQuoteDisplayName(c.in), c.expected);
        // Rows that quoting changed must also read back, so Lee, Ann gains its quotes and loses
        // them again. Unchanged rows have nothing to undo.
        if (c.expected != c.in) {
            EXPECT_EQ(ZUnquoteDisplayName(c.expected), c.in);
        }
    }
    // QString compares null and empty as equal, so the empty row above can't show that null stays
    // null; this check does.
    EXPECT_TRUE(ZQuoteDisplayName(QString()).isNull());

    // The byte variant works on names already in wire form. Encoded words pass even when folded
    // over two lines, but a raw 8-bit byte forces quotes here, while the letter ö in the text
    // variant does not.
    struct ByteCase {
        const char *name;
        QByteArray in;
        QByteArray expected;
    } bytes[] = {
        {"encoded word", "=?utf-8?Q?J=C3=B6rg?=", "=?utf-8?Q?J=C3=B6rg?="},
        {"folded encoded words", "=?utf-8?Q?a?=\r\n =?utf-8?Q?b?=", "=?utf-8?Q?a?=\r\n =?utf-8?Q?b?="},
        {"comma", "Lee, Ann", "\"Lee, Ann\""},
        {"8-bit byte", "J\xF6rg", "\"J\xF6rg\""},
        {"DEL", "a\x7F", "\"a\x7F\""},
        {"quote", "a\"b", "\"a\\\"b\""},
    };
    for (const ByteCase &c : bytes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZQuoteEncodedDisplayName(c.in), c.expected);
    }
}

TEST(ZAddressQuoting, UnquotesDisplayNames)
{
    // Quotes come off only as a pair, so a lone quote or a missing closing one leaves the text as
    // it was. In the row that ends in a backslash and a quote, the last quote counts as the
    // closing one, and the backslash is left with nothing to escape and is kept.
    struct Case {
        const char *name;
        QString in;
        QString expected;
    } cases[] = {
        {"escaped inner quote", "\"A \\\"B\\\" C\"", "A \"B\" C"},
        {"two quotes alone", "\"\"", ""},
        {"no closing quote", "\"Ann", "\"Ann"},
        {"lone quote", "\"", "\""},
        {"not quoted", "Ann", "Ann"},
        {"backslash before the closing quote stays", "\"Ann\\\"", "Ann\\"},
        {"escaped backslash", "\"A\\\\B\"", "A\\B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZUnquoteDisplayName(c.in), c.expected);
        // The rows are pure ASCII, so converting them to Latin-1 loses nothing and the byte
        // variant can be held to the same results.
        EXPECT_EQ(ZUnquoteEncodedDisplayName(c.in.toLatin1()), c.expected.toLatin1());
    }
}

TEST(ZAddressQuoting, EncodesAddrSpecs)
{
    // Each part has its own encoding: the domain becomes an ACE name and a comment becomes an
    // encoded word. In the comment (é@) the letter becomes =E9 and the at sign =40, so that sign
    // can't be taken for the one before the domain. An unclosed comment is encoded but not closed.
    struct Case {
        const char *name;
        QString in;
        QByteArray expected;
    } cases[] = {
        {"ASCII", "a@x.example", "a@x.example"},
        {"non-ASCII domain", QStringLiteral("a@bücher.example"), "a@xn--bcher-kva.example"},
        {"non-ASCII domain and comment",
         QStringLiteral("a@bücher.example (Jörg)"), "a@xn--bcher-kva.example (=?iso-8859-1?Q?J=F6rg?=)"},
        {"non-ASCII comment before the local part", QStringLiteral("(é@) a@x"), "(=?iso-8859-1?Q?=E9=40?=) a@x"},
        {"unclosed non-ASCII comment", QStringLiteral("a@x (é"), "a@x (=?iso-8859-1?Q?=E9?="},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZEncodeAddrSpec(c.in), c.expected);
    }
    // Null and empty input stay apart: null gives null, and an empty addr-spec gives empty bytes
    // that are not null.
    EXPECT_TRUE(ZEncodeAddrSpec(QString()).isNull());
    EXPECT_FALSE(ZEncodeAddrSpec(QStringLiteral("")).isNull());

    // Substitutes in a local part would deliver the mail to someone else.
    const QString refused[] = {QStringLiteral("jörg@x.example"), QStringLiteral("\"jö\"@x"),
                               QStringLiteral("(c) jö@x"), QStringLiteral("jörg"),
                               QStringLiteral("a@bücher.example junk"), QStringLiteral("a@[ü]")};
    // Besides non-ASCII local parts, plain or quoted, the rows cover text without an at sign, a
    // word after the domain and a non-ASCII domain literal, none of which has an encoded form
    // here.
    for (const QString &addrSpec : refused) {
        SCOPED_TRACE(addrSpec.toStdString());
        EXPECT_EQ(zRaisedName([&] { ZEncodeAddrSpec(addrSpec); }), ZInvalidAddressException);
        // Writing a whole mailbox must raise the same exception, so that no header is produced
        // with a damaged address.
        EXPECT_EQ(zRaisedName([&] { mailbox(addrSpec, "Ann")->data(); }), ZInvalidAddressException);
    }
}

TEST(ZInetAddressOutput, WritesDisplayText)
{
    // The comma would split the name in an address list, so the display text carries quotes too,
    // not just the wire form.
    const auto comma = mailbox("j@x", "Doe, J");
    EXPECT_EQ(comma->string(), "\"Doe, J\" <j@x>");
    EXPECT_EQ(comma->stringUsingDisplayName(ZAddressText::AddrSpecOnly), "j@x");
    EXPECT_EQ(comma->description(), comma->string());
    EXPECT_EQ(mailbox("a@x")->string(), "a@x");
    // A name without an addr-spec still gets its angle brackets, left empty, while an address with
    // neither writes a null string.
    EXPECT_EQ(mailbox(QString(), "Ann")->string(), "Ann <>");
    EXPECT_TRUE(ZInetAddress().string().isNull());

    const auto team = ZInetAddress::initGroupWithMailboxes({mailbox("a@x", "Ann"), mailbox("b@x")}, "Team");
    EXPECT_EQ(team->string(), "Team: Ann <a@x>, b@x;");
    EXPECT_EQ(team->stringUsingDisplayName(ZAddressText::AddrSpecOnly), "Team: a@x, b@x;");
    EXPECT_EQ(team->data(), "Team: Ann <a@x>, b@x;");
    EXPECT_EQ(team->addrSpecs(), QStringList({"a@x", "b@x"}));
    EXPECT_EQ(team->encodedAddrSpecs(), QList<QByteArray>({"a@x", "b@x"}));
    // A group has no addr-spec of its own; callers that need the members' must use the plural
    // methods checked above.
    EXPECT_TRUE(team->addrSpec().isNull());
    EXPECT_TRUE(team->encodedAddrSpec().isNull());

    const auto empty = ZInetAddress::initGroupWithMailboxes({}, "Undisclosed recipients");
    EXPECT_EQ(empty->string(), "Undisclosed recipients:;");
    EXPECT_EQ(empty->data(), "Undisclosed recipients:;");
    const auto encoded = ZInetAddress::initGroupWithMailboxes({mailbox("a@x")}, QStringLiteral("Équipe"));
    // An encoded word has to be set off by a blank, so a space stands before the colon here,
    // unlike in Team: above.
    EXPECT_EQ(encoded->data(), "=?iso-8859-1?Q?=C9quipe?= : a@x;");

    // Two of the four entries write nothing, the null pointer and the mailbox without name or
    // address. The joined text must show no stray comma for either.
    const ZInetAddressList list = {comma, nullptr, ZInetAddress::initMailboxWithAddrSpec({}, {}), team};
    EXPECT_EQ(ZInetAddress::stringWithAddresses(list), "\"Doe, J\" <j@x>, Team: Ann <a@x>, b@x;");
    EXPECT_EQ(ZInetAddress::stringWithAddresses(list, ZAddressText::AddrSpecOnly), "j@x, Team: a@x, b@x;");
    EXPECT_EQ(ZInetAddress::stringWithAddresses({}), "");
    // A list that holds just a null pointer gives null, not merely empty text.
    EXPECT_TRUE(ZInetAddress::stringWithAddresses({nullptr}).isNull());

    const ZInetAddressList bare = ZInetAddress::addressesByRemovingDisplayNameInAddresses(list);
    EXPECT_EQ(ZInetAddress::stringWithAddresses(bare), "j@x, Team: a@x, b@x;");
    // Four entries go in and three come out. The mailbox and the group both show in the text
    // above, so just one of the two entries that write nothing is still in the list.
    EXPECT_EQ(bare.size(), 3);
}

TEST(ZInetAddressOutput, WritesWireBytes)
{
    EXPECT_EQ(mailbox("j@x", "Doe, J")->data(), "\"Doe, J\" <j@x>");
    // Two encodings meet in one address: the name becomes an encoded word and the domain an ACE
    // name.
    EXPECT_EQ(mailbox(QStringLiteral("a@bücher.example"), QStringLiteral("Jörg"))->data(),
              "=?iso-8859-1?Q?J=F6rg?= <a@xn--bcher-kva.example>");
    EXPECT_EQ(mailbox(QString(), "Ann")->data(), "Ann <>");
    EXPECT_TRUE(ZInetAddress().data().isNull());

    // Read back, a name with a comma in an encoded word keeps its wire form.
    const auto read = ZInetAddress::addressesWithData("=?utf-8?Q?Doe=2C_J?= <j@x>", {});
    // Ends the test on a wrong count, since read[0] is used next.
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0]->data(), "=?utf-8?Q?Doe=2C_J?= <j@x>");
    // For display the same name is decoded, =2C to a comma and _ to a space, and the comma then
    // calls for quotes. The wire form needs none, as the encoded word hides it.
    EXPECT_EQ(read[0]->string(), "\"Doe, J\" <j@x>");
}

TEST(ZInetAddressOutput, FoldsListsAtTheLineLimit)
{
    // Each address has 18 characters. Three with their separators take 3 * 18 + 2 * 2 + 1 = 59,
    // and a fourth with its blank and comma would make 79, past the limit of 76, so each full line
    // holds three.
    ZInetAddressList list;
    for (int i = 1; i <= 7; ++i)
        list.append(mailbox(QStringLiteral("user%1@example.com").arg(i, 2, 10, QLatin1Char('0'))));
    list.insert(3, ZInetAddress::initMailboxWithAddrSpec({}, {})); // writes nothing, skipped
    // Inserted after the entry at 3, so that index is not shifted. The order is then user01,
    // user02, null, user03, the empty mailbox, user04: one skipped entry inside a line and one at
    // a fold.
    list.insert(2, nullptr);
    EXPECT_EQ(ZInetAddress::dataWithAddresses(list, 4),
              "user01@example.com, user02@example.com, user03@example.com,\r\n"
              " user04@example.com, user05@example.com, user06@example.com,\r\n"
              " user07@example.com");

    // An address holding a line break counts from the break on.
    const auto longName = mailbox("a@x", QString(60, u'é'));
    // Sixty letters written as =E9 need 180 characters, so this name can't fit on one line and
    // must be split into several encoded words with folds between them.
    const QByteArray folded =
        ZInetAddress::dataWithAddresses({mailbox("first@example.com"), longName, mailbox("b@x")}, 4);
    for (const QByteArray &line : folded.split('\n'))
        EXPECT_LE(line.size(), 77) << folded.toStdString(); // 76 and the CR
    // The long name does not start behind the first address but on a continuation line, which
    // opens with a blank.
    EXPECT_TRUE(folded.startsWith("first@example.com,\r\n =?"));
    // The last address stays on the line of <a@x>: only the tail of the folded name counts against
    // its room.
    EXPECT_TRUE(folded.endsWith("<a@x>, b@x"));
    EXPECT_TRUE(ZInetAddress::dataWithAddresses({}, 0).isEmpty());
}

TEST(ZInetAddressOutput, ArchivesAddresses)
{
    // A round trip alone would still pass if writer and reader changed their field order together.
    // The fixed bytes catch that, and with it the loss of archives already stored.
    const auto ann = mailbox("a@x", "Ann");
    // The field order is a file format: addr-spec, name, kind.
    const QByteArray golden = QByteArray::fromHex(
        "040b73747265616d7479706564 81e803"
        "840140 84 84840c 5a496e657441646472657373 00 848408 5a41646472657373 00 848408 4e534f626a656374 00 85"
        "92 84 848408 4e53537472696e67 01 95 84012b 03 614078 86"
        "92 84 97 97 03 416e6e 86"
        "840169 00"
        "86");
    EXPECT_EQ(ZArchiver::archivedDataWithRootObject(ann), golden);

    // Gives null if what comes back is not a ZInetAddress, which is why each result is asserted
    // before use.
    auto roundTrip = [](const std::shared_ptr<ZInetAddress> &a) {
        return zObject<ZInetAddress>(
            ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(a)));
    };
    const auto back = roundTrip(ann);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*ann));
    EXPECT_EQ(back->string(), "Ann <a@x>");

    // A name known only in wire form comes back in wire form, without its
    // charset: it then decodes as the bytes themselves say.
    const auto encoded = ZInetAddress::initMailboxWithEncodedAddrSpec("j@x", "=?utf-8?Q?J=C3=B6rg?=", "koi8-r");
    const auto encodedBack = roundTrip(encoded);
    ASSERT_TRUE(encodedBack);
    // The koi8-r passed in is gone after the archive, but the encoded word names utf-8 itself, so
    // the name still decodes to Jörg.
    EXPECT_EQ(encodedBack->encodedDisplayName(), "=?utf-8?Q?J=C3=B6rg?=");
    EXPECT_EQ(encodedBack->displayName(), QStringLiteral("Jörg"));

    const auto group = ZInetAddress::initGroupWithMailboxes({ann, mailbox("b@x")}, "Team");
    const auto groupBack = roundTrip(group);
    ASSERT_TRUE(groupBack);
    EXPECT_TRUE(groupBack->isGroup());
    EXPECT_EQ(groupBack->string(), "Team: Ann <a@x>, b@x;");
    // An address with no fields set must come back as a mailbox, with its addr-spec null and not
    // turned into an empty string.
    const auto emptyBack = roundTrip(std::make_shared<ZInetAddress>());
    ASSERT_TRUE(emptyBack);
    EXPECT_TRUE(emptyBack->isMailbox());
    EXPECT_TRUE(emptyBack->addrSpec().isNull());
}

TEST(ZInetAddressOutput, RefusesMalformedArchives)
{
    // Archives written by hand with the same class chain: a wrong kind, an
    // addr-spec of the wrong type, a member that is not an address.
    auto archive = [](const QVariant &data, const QVariant &name, qint32 type) {
        ZArchiver coder;
        // Reports the class of ZInetAddress as its own, so the archive names that class and
        // reading it runs the real decoder over fields chosen here. They must be written in the
        // order of the format: address data, name, kind.
        struct Fake : ZObject, ZCoding {
            QVariant data, name;
            qint32 type;
            ZClass *zclass() const override { return ZInetAddress::staticClass(); }
            void encodeWithCoder(ZArchiver &c) const override
            {
                c.encodeObject(data);
                c.encodeObject(name);
                c.encodeInt(type);
            }
            // Stays empty because reading the archive makes a ZInetAddress, not a Fake.
            void initWithCoder(ZUnarchiver &) override {}
        };
        auto fake = std::make_shared<Fake>();
        fake->data = data;
        fake->name = name;
        fake->type = type;
        coder.encodeRootObject(zVariant(fake));
        return coder.archiverData();
    };
    // Kind 0 is a mailbox, whose data must be a string, and kind 1 a group, whose data must be a
    // list of addresses. The rows give an unknown kind 7, bytes in place of the string, a list
    // holding a string, and a group whose data is a string.
    const QByteArray bad[] = {archive("a@x", "Ann", 7), archive(QByteArray("a@x"), {}, 0),
                              archive(QVariantList{"a@x"}, {}, 1), archive("a@x", {}, 1)};
    for (const QByteArray &data : bad)
        EXPECT_EQ(zRaisedName([&] { ZUnarchiver::unarchiveObjectWithData(data); }),
                  NSInvalidUnarchiveOperationException);
    // The name is treated more gently than the other fields: the number 5 in its place does not
    // refuse the archive, and the address is still read.
    const auto ok = zObject<ZInetAddress>(ZUnarchiver::unarchiveObjectWithData(archive("a@x", 5, 0)));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->displayName().isNull()); // a name of another type is no name
}

// Found by fuzzing: UTF-7 header text can decode to an unpaired surrogate,
// which no charset can encode and an archive (UTF-8) cannot keep.
TEST(ZInetAddressOutput, SurvivesNamesNoCharsetHolds)
{
    // The base64 digits 3, o, o stand for 55, 40, 40, or 110111 101000 101000 in bits. The first
    // sixteen make 0xDE8A, a low surrogate with no high one before it.
    const auto list = ZInetAddress::addressesWithData("+3oo <a@x>", "utf-7");
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]->displayName(), QString(QChar(0xDE8A)));
    // Created after parsing, so it holds just what encoding the name logs.
    ZLogCapture log;
    EXPECT_TRUE(list[0]->encodedDisplayName().isNull());
    EXPECT_TRUE(log.contains("-[ZInetAddress encodedDisplayName]: Appropriate charset not found"));
    // A name that can't be encoded is dropped from the wire form, and the address is still
    // written.
    EXPECT_EQ(list[0]->data(), "a@x");
    const auto back = zObject<ZInetAddress>(
        ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(list[0])));
    ASSERT_TRUE(back);
    // Conversion to UTF-8 puts a question mark in place of the lone surrogate, so the archived
    // name survives as one character.
    EXPECT_EQ(back->string(), "? <a@x>");
}
