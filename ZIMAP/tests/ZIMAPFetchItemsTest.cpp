/*
 * Feeds hand-written FETCH replies to the decoder and checks the typed items that come out:
 * numbers, dates, message texts, body sections, envelopes and body structures. Small helpers wrap
 * the item text in a full reply, decode it and pick an item by its type, so most tests are tables
 * of wire text and expected values. Broken input matters as much as good input: the tests fix
 * whether a fault costs one field, a whole item or nothing, and which log line it leaves. Nesting
 * limits for structures, extension data and address groups are tested as well.
 */
#include "ZIMAP/fetch/ZIMAPBodyStructure.h"
#include "ZIMAP/fetch/ZIMAPEnvelope.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"

#include "TestSupport/ZLogCapture.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMimeParameterList.h"

#include <gtest/gtest.h>

namespace {

// The items of "* 1 FETCH (<items>)".
std::shared_ptr<ZIMAPFetchData> fetched(const QByteArray &items)
{
    // The text goes in as raw bytes, so a literal's count must match what follows its line break:
    // {4} takes exactly "A: b".
    auto response = ZIMAPResponse::responseWithData("* 1 FETCH (" + items + ")\r\n");
    return ZIMAPFetchData::fetchDataWithResponse(*response);
}

// Null means either that the reply gave no data or that it holds no item of this type. Tests that
// expect a dropped item accept both.
template <typename T> std::shared_ptr<T> item(const QByteArray &items)
{
    const auto data = fetched(items);
    return data ? data->dataItem<T>() : nullptr;
}

// Writes one address in wire order: name, source route (here NIL), mailbox, host. A null pointer
// becomes NIL, which is how groups are spelled: a mailbox without a host opens a group, and an
// address of four NILs closes it. Nothing is escaped, so a caller that wants a quote inside a name
// writes the backslash itself.
QByteArray address(const char *name, const char *mailbox, const char *host)
{
    auto nstring = [](const char *s) { return s ? "\"" + QByteArray(s) + "\"" : QByteArray("NIL"); };
    return "(" + nstring(name) + " NIL " + nstring(mailbox) + " " + nstring(host) + ")";
}

// The sender list is the third of ten fields. The six NILs after it are sender, reply-to, to, cc,
// bcc and in-reply-to. The message id comes last, so reading it correctly shows that the decoder
// was still in step after the sender list.
QByteArray envelopeWithFrom(const QByteArray &from)
{
    return "ENVELOPE (\"Fri, 5 Mar 2010\" \"Hi\" " + from + " NIL NIL NIL NIL NIL NIL \"<id@x>\")";
}

} // namespace

TEST(ZIMAPFetchItems, ReadsSimpleItems)
{
    const auto data = fetched("UID 7 RFC822.SIZE 4096 INTERNALDATE \"05-Mar-2010 14:07:09 +0100\" "
                              "RFC822.HEADER {4}\r\nA: b RFC822.TEXT NIL RFC822 \"x\"");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->messageNumber(), 1);
    EXPECT_EQ(data->dataItems().size(), 6);
    EXPECT_EQ(data->dataItem<ZIMAPUID>()->UID(), 7);
    EXPECT_EQ(data->dataItem<ZIMAPRFC822Size>()->size(), 4096);
    EXPECT_EQ(data->dataItem<ZIMAPInternalDate>()->timeIntervalSince1970(), 1267794429);
    EXPECT_EQ(data->dataItem<ZIMAPInternalDate>()->secondsFromGMT(), 3600);
    // Three items of this reply share one type, so they are fetched by position; a lookup by type
    // could not tell them apart.
    const auto header = std::dynamic_pointer_cast<ZIMAPRFC822>(data->dataItems()[3]);
    EXPECT_EQ(header->section(), ZIMAPRFC822::Header);
    EXPECT_EQ(header->data(), "A: b");
    const auto text = std::dynamic_pointer_cast<ZIMAPRFC822>(data->dataItems()[4]);
    EXPECT_EQ(text->section(), ZIMAPRFC822::Text);
    // NIL has to stay distinct from an empty text, hence the check for null.
    EXPECT_TRUE(text->data().isNull());
    EXPECT_EQ(std::dynamic_pointer_cast<ZIMAPRFC822>(data->dataItems()[5])->section(), ZIMAPRFC822::Whole);
    // Message texts are described by their size alone: the quoted "x" shows as {1}.
    EXPECT_EQ(data->description(), "1 FETCH (UID 7 RFC822.SIZE 4096 INTERNALDATE \"05-Mar-2010 14:07:09 +0100\" "
                                   "RFC822.HEADER {4} RFC822.TEXT NIL RFC822 {1})");

    // A bad number keeps the item, with -1 as its value.
    EXPECT_EQ(item<ZIMAPUID>("UID x")->UID(), -1);
    // A NIL date is still an item, with both values 0. A date that can't be read, as below, drops
    // the item and logs the text.
    const auto nil = item<ZIMAPInternalDate>("INTERNALDATE NIL");
    ASSERT_TRUE(nil);
    EXPECT_EQ(nil->timeIntervalSince1970(), 0);
    EXPECT_EQ(nil->secondsFromGMT(), 0);
    ZLogCapture log;
    EXPECT_FALSE(item<ZIMAPInternalDate>("INTERNALDATE \"05-Xyz-2010 14:07:09 +0100\""));
    EXPECT_EQ(log.lines(), QStringList{"*** INTERNALDATE parse error: '05-Xyz-2010 14:07:09 +0100'"});
}

TEST(ZIMAPFetchItems, ReadsBodySections)
{
    // Origin is -1 when the reply has no <n> part, which keeps it apart from a real origin of 0.
    // For the cases that do not parse, the section, origin and data columns are not looked at.
    struct Case {
        const char *name;
        QByteArray items;
        bool parsed;
        QString section;
        qint64 origin;
        QByteArray data;
        const char *logged;
    } cases[] = {
        {"header fields", "BODY[HEADER.FIELDS (Subject Date)] {15}\r\nSubject: hi\r\n\r\n", true,
         "HEADER.FIELDS (Subject Date)", -1, "Subject: hi\r\n\r\n", nullptr},
        {"origin", "BODY[]<0> \"abc\"", true, "", 0, "abc", nullptr},
        {"origin with spaces", "BODY[1.2]< 1024 > NIL", true, "1.2", 1024, QByteArray(), nullptr},
        {"empty literal", "BODY[TEXT] {0}\r\n", true, "TEXT", -1, "", nullptr},
        {"no closing bracket", "BODY[TEXT {0}\r\n", false, {}, 0, {}, "*** BODY parse error: missing ']' at end of section"},
        {"no closing angle", "BODY[]<12 NIL", false, {}, 0, {}, "*** BODY parse error: missing '>' at end of origin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        const auto body = item<ZIMAPBody>(c.items);
        ASSERT_EQ(bool(body), c.parsed);
        if (body) {
            EXPECT_EQ(body->section(), c.section);
            EXPECT_EQ(body->origin(), c.origin);
            EXPECT_EQ(body->data(), c.data);
            // QByteArray treats null and empty as equal, so the comparison above would not notice
            // NIL turning into an empty literal.
            EXPECT_EQ(body->data().isNull(), c.data.isNull());
        }
        // Compares the complete log: good input must leave no line, bad input exactly one.
        EXPECT_EQ(log.lines(), c.logged ? QStringList{c.logged} : QStringList());
    }
}

TEST(ZIMAPFetchItems, AsksOnlyForRealHeaderFieldNames)
{
    EXPECT_EQ(ZIMAPBody::headerFieldsSection({"Subject", "Date"}), "HEADER.FIELDS (Subject Date)");
    EXPECT_EQ(ZIMAPBody::headerFieldsSection({"X-Spam"}, ZIMAPBody::Fields::Not), "HEADER.FIELDS.NOT (X-Spam)");
    // Four of the eight names below survive. Those with a space, a line break or a colon and the
    // empty one are dropped, while ")", "]" and "{5}" are legal in a field name and just need
    // quotes.
    ZLogCapture log;
    // Names that are no field names are left out (a line break would end
    // the command); field names with IMAP specials go out quoted.
    EXPECT_EQ(ZIMAPBody::headerFieldsSection({"To Cc", "a)", "b]", "{5}", "x\r\ny", "Fr:om", "", "Date"}),
              "HEADER.FIELDS (\"a)\" \"b]\" \"{5}\" Date)");
    EXPECT_TRUE(log.contains("*** BODY: 'To Cc' is not a header field name; left out"));
    // With no usable name left the result is null, not a section with an empty list.
    EXPECT_TRUE(ZIMAPBody::headerFieldsSection({"b r"}).isNull());
}

TEST(ZIMAPFetchItems, TurnsEnvelopeAddressesIntoHeaderText)
{
    // In the group cases, "team" without a host gives "team:", the members are joined by commas,
    // and the address of four NILs gives ";". A comma separates a closed group from the next
    // address, and a group whose end is missing is closed at the end of the list. A host that is a
    // placeholder, a piece of one, or has a dot at an end is left off, leaving the bare mailbox.
    struct Case {
        const char *name;
        QByteArray from;
        QByteArray text;
    } cases[] = {
        {"two addresses", "(" + address(nullptr, "a", "x.com") + address("Ann Lee", "ann", "x.com") + ")",
         "a@x.com,Ann Lee <ann@x.com>"},
        {"name with specials", "(" + address("Lee, Ann", "ann", "x.com") + ")", "\"Lee, Ann\" <ann@x.com>"},
        {"encoded word kept", "(" + address("=?utf-8?q?Ann?=", "ann", "x.com") + ")", "=?utf-8?q?Ann?= <ann@x.com>"},
        {"unspecified domain", "(" + address(nullptr, "ann", "unspecified-domain") + ")", "ann"},
        {"a piece of it", "(" + address(nullptr, "ann", "unspec") + ")", "ann"},
        {"host with a dot at an end", "(" + address(nullptr, "ann", ".x.com") + ")", "ann"},
        {"group", "(" + address(nullptr, "team", nullptr) + address(nullptr, "a", "x") + address(nullptr, "b", "x") +
                      address(nullptr, nullptr, nullptr) + ")",
         "team:a@x,b@x;"},
        {"empty group", "(" + address(nullptr, "team", nullptr) + address(nullptr, nullptr, nullptr) + ")", "team:;"},
        {"group then address", "(" + address(nullptr, "g", nullptr) + address(nullptr, nullptr, nullptr) +
                                   address(nullptr, "c", "y") + ")",
         "g:;,c@y"},
        {"group without its end", "(" + address(nullptr, "g", nullptr) + address(nullptr, "a", "x") + ")", "g:a@x;"},
        {"empty list", "()", ""},
        {"NIL", "NIL", QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        const auto envelope = item<ZIMAPEnvelope>(envelopeWithFrom(c.from));
        ASSERT_TRUE(envelope);
        EXPECT_EQ(envelope->from(), c.text);
        EXPECT_EQ(envelope->from().isNull(), c.text.isNull());
        EXPECT_EQ(envelope->subject(), "Hi");
        EXPECT_EQ(envelope->messageId(), "<id@x>");
        EXPECT_TRUE(envelope->to().isNull());
        // Even the odd forms, such as a group without its end, count as readable and are not
        // logged.
        EXPECT_EQ(log.count(), 0);
    }
}

TEST(ZIMAPFetchItems, WritesAddressTextTheAddressParserReads)
{
    // The comma in the first name and the quotes in the last would break the text apart if they
    // were written without quoting. On the wire the last name is Bo \"B\", and it must come back
    // as Bo "B".
    const auto envelope = item<ZIMAPEnvelope>(envelopeWithFrom(
        "(" + address("Lee, Ann", "ann", "x.com") + address(nullptr, "team", nullptr) + address(nullptr, "b", "y") +
        address("Bo \\\"B\\\"", "c", "y") + address(nullptr, nullptr, nullptr) + ")"));
    ASSERT_TRUE(envelope);
    const ZInetAddressList addresses = ZInetAddress::addressesWithData(envelope->from(), QString());
    ASSERT_EQ(addresses.size(), 2);
    EXPECT_EQ(addresses[0]->displayName(), "Lee, Ann");
    EXPECT_EQ(addresses[0]->addrSpec(), "ann@x.com");
    ASSERT_TRUE(addresses[1]->isGroup());
    EXPECT_EQ(addresses[1]->displayName(), "team");
    EXPECT_EQ(addresses[1]->addrSpecs(), (QStringList{"b@y", "c@y"}));
    EXPECT_EQ(addresses[1]->mailboxes()[1]->displayName(), "Bo \"B\"");
}

TEST(ZIMAPFetchItems, KeepsAnEnvelopeWhoseAddressIsBroken)
{
    // To go on after a bad address the decoder must find the real end of the list. The second case
    // has a ")" inside a quoted string, and in the third the literal {1} swallows one, so counting
    // parentheses without reading strings and literals would stop too early.
    struct Case {
        const char *name;
        QByteArray from;
        const char *line;
    } cases[] = {
        {"no ( at an address", "(" + address(nullptr, "a", "x") + " x)", "*** Address parse error: missing '(' at start"},
        {"no ) at an address", "(" + address(nullptr, "a", "x") + "(NIL NIL \"b\" \"x\" NIL (\")\")))",
         "*** Address parse error: missing ')' at end"},
        {"broken member of a group", "(" + address(nullptr, "a", "x") + "(NIL NIL \"g\" NIL)(NIL NIL \"b\" \"x\" {1}\r\n)))",
         "*** Address parse error: missing ')' at end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        // The list ends with the last good address; the fields after it stay in place.
        const auto envelope = item<ZIMAPEnvelope>(envelopeWithFrom(c.from));
        ASSERT_TRUE(envelope);
        EXPECT_TRUE(envelope->from().startsWith("a@x"));
        EXPECT_EQ(envelope->messageId(), "<id@x>");
        EXPECT_TRUE(log.contains(c.line)) << log.lines().join("\n").toStdString();
    }

    ZLogCapture log;
    EXPECT_FALSE(item<ZIMAPEnvelope>("ENVELOPE \"x\""));
    EXPECT_EQ(log.lines(), QStringList{"*** ENVELOPE parse error: missing '(' at start"});
    log.clear();
    // Ten fields are read, so the eleventh NIL stands where the closing parenthesis should be.
    EXPECT_FALSE(item<ZIMAPEnvelope>("ENVELOPE (NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL"));
    EXPECT_TRUE(log.contains("*** ENVELOPE parse error: missing ')' at end"));
    log.clear();
    // A bad character in place of an address list costs that field alone; the envelope survives
    // with a null sender.
    const auto odd = item<ZIMAPEnvelope>("ENVELOPE (NIL NIL x NIL NIL NIL NIL NIL NIL NIL)");
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->from().isNull());
    EXPECT_TRUE(log.contains("*** Address list parse error: illegal character 'x'"));
}

TEST(ZIMAPFetchItems, ReadsSinglePartStructures)
{
    // After the size, a text part has its line count, then the extension fields: MD5 (NIL),
    // disposition, languages and location. The nested list at the very end belongs to no known
    // field and must be skipped without harm.
    const auto text = item<ZIMAPBodyStructure>(
        "BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"US-ASCII\" \"FORMAT\" \"flowed\") NIL NIL \"7BIT\" 3028 "
        "12 NIL (\"inline\" NIL) (\"en\" \"de\") \"loc\" (1 (2 \"x\") NIL))");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type(), "TEXT");
    EXPECT_EQ(text->subtype(), "PLAIN");
    EXPECT_FALSE(text->isMultipart());
    EXPECT_EQ(text->size(), 3028);
    EXPECT_EQ(text->lines(), 12);
    EXPECT_EQ(text->encoding(), "7BIT");
    EXPECT_TRUE(text->ID().isNull());
    ASSERT_TRUE(text->parameterList());
    EXPECT_EQ(text->parameterList()->parameterForName("charset"), "US-ASCII");
    EXPECT_EQ(text->parameterList()->parameterForName("format"), "flowed");
    EXPECT_EQ(text->disposition(), "inline");
    EXPECT_FALSE(text->dispositionParameterList());
    EXPECT_EQ(text->languages(), (QStringList{"en", "de"}));
    EXPECT_TRUE(text->bodies().isEmpty());

    // This type has no line count, so the value right after the size 4096 is the MD5 and lines()
    // stays -1. A single language string gives a list of one.
    const auto image = item<ZIMAPBodyStructure>(
        "BODYSTRUCTURE (\"image\" \"png\" NIL \"<cid@x>\" \"logo\" \"base64\" 4096 \"Q2hlY2s=\" "
        "(\"attachment\" (\"filename\" \"logo.png\")) \"fr\")");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->lines(), -1);
    EXPECT_EQ(image->MD5(), "Q2hlY2s=");
    EXPECT_EQ(image->ID(), "<cid@x>");
    EXPECT_EQ(image->desc(), "logo");
    EXPECT_FALSE(image->parameterList());
    EXPECT_EQ(image->dispositionParameterList()->parameterForName("filename"), "logo.png");
    EXPECT_EQ(image->languages(), QStringList{"fr"});

    // BODY without a section in brackets is read as a structure. NIL for both types falls back to
    // application/octet-stream, and since the reply stops after the size, the languages are absent
    // rather than an empty list.
    const auto untyped = item<ZIMAPBodyStructure>("BODY (NIL NIL NIL NIL NIL \"7BIT\" 10)");
    ASSERT_TRUE(untyped);
    EXPECT_EQ(untyped->type(), "application");
    EXPECT_EQ(untyped->subtype(), "octet-stream");
    EXPECT_EQ(untyped->size(), 10);
    EXPECT_FALSE(untyped->languages());
}

TEST(ZIMAPFetchItems, ReadsPartTrees)
{
    // The parts follow each other with no space between them, and the subtype comes after the last
    // one. The type "multipart" is not on the wire: it follows from the item opening with another
    // parenthesis.
    const auto alternative = item<ZIMAPBodyStructure>(
        "BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 10 1)(\"text\" \"html\" NIL NIL NIL \"7bit\" 20 2) "
        "\"alternative\" (\"boundary\" \"xyz\") NIL NIL)");
    ASSERT_TRUE(alternative);
    EXPECT_TRUE(alternative->isMultipart());
    EXPECT_EQ(alternative->type(), "multipart");
    EXPECT_EQ(alternative->subtype(), "alternative");
    ASSERT_EQ(alternative->bodies().size(), 2);
    EXPECT_EQ(alternative->bodies()[1]->subtype(), "html");
    for (const auto &child : alternative->bodies())
        EXPECT_EQ(child->parent(), alternative);
    EXPECT_EQ(alternative->parameterList()->parameterForName("boundary"), "xyz");
    // The FETCH decoder has read the item name, so the node does not name it.
    EXPECT_TRUE(alternative->description().startsWith("((\"text\" \"plain\""));

    // A forwarded message carries three more fields after its size of 500: the inner envelope, the
    // inner structure, which becomes the single child, and the line count 20.
    const auto forwarded = item<ZIMAPBodyStructure>(
        "BODYSTRUCTURE (\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 500 (NIL \"Inner\" NIL NIL NIL NIL NIL NIL NIL "
        "NIL) (\"text\" \"plain\" NIL NIL NIL \"7bit\" 100 4) 20)");
    ASSERT_TRUE(forwarded);
    ASSERT_TRUE(forwarded->envelope());
    EXPECT_EQ(forwarded->envelope()->subject(), "Inner");
    ASSERT_EQ(forwarded->bodies().size(), 1);
    EXPECT_EQ(forwarded->bodies()[0]->lines(), 4);
    EXPECT_EQ(forwarded->bodies()[0]->parent(), forwarded);
    EXPECT_EQ(forwarded->lines(), 20);

    // A child kept after its tree is gone has no parent, not a dangling one.
    const auto orphan = forwarded->bodies()[0];
    // Watches whether the tree is really freed. If children owned their parent, the two would keep
    // each other alive and this pointer would not expire.
    std::weak_ptr<ZIMAPBodyStructure> tree = forwarded;
    const_cast<std::shared_ptr<ZIMAPBodyStructure> &>(forwarded).reset();
    EXPECT_TRUE(tree.expired());
    EXPECT_FALSE(orphan->parent());
}

TEST(ZIMAPFetchItems, BoundsHowDeepStructuresNest)
{
    // Depth counts the opening parentheses. Depth 1 is a plain text part; depth 2 wraps it once,
    // as (("text" ... 1 1) "mixed"). The extension goes into the innermost part.
    auto nested = [](int depth, const QByteArray &extension) {
        QByteArray items = "BODYSTRUCTURE ";
        for (int i = 0; i < depth; ++i)
            items += "(";
        items += "\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1" + extension + ")";
        for (int i = 1; i < depth; ++i)
            items += " \"mixed\")";
        return items;
    };
    // The outermost structure does not count as nested, so one parenthesis more than the limit is
    // accepted and two more are refused.
    EXPECT_TRUE(item<ZIMAPBodyStructure>(nested(ZIMAPMaxNestingDepth + 1, "")));
    ZLogCapture log;
    EXPECT_FALSE(item<ZIMAPBodyStructure>(nested(ZIMAPMaxNestingDepth + 2, "")));
    EXPECT_TRUE(log.contains("*** BODYSTRUCTURE parse error: nested deeper than 64 levels"));

    log.clear();
    // The three NILs fill MD5, disposition and languages, so the 70 lists are met as further data
    // that is skipped. Skipping has a depth limit of its own, and passing it drops the whole
    // structure.
    const QByteArray deepExtension = " NIL NIL NIL " + QByteArray(70, '(') + QByteArray(70, ')');
    EXPECT_FALSE(item<ZIMAPBodyStructure>(nested(1, deepExtension)));
    EXPECT_TRUE(log.contains("extension data nested deeper than 64 levels"));
    EXPECT_TRUE(item<ZIMAPBodyStructure>(nested(1, " NIL NIL NIL ((1 \"a\") (NIL) 2)")));

    log.clear();
    // No group here is ever closed, so each one counts as nested in the one before, giving 70
    // levels. Unlike a structure, the envelope is kept when the limit is passed.
    QByteArray groups = "(";
    for (int i = 0; i < 70; ++i)
        groups += address(nullptr, "g", nullptr);
    EXPECT_TRUE(item<ZIMAPEnvelope>(envelopeWithFrom(groups + ")")));
    EXPECT_TRUE(log.contains("*** Address parse error: groups nested deeper than 64"));
}

TEST(ZIMAPFetchItems, DropsMalformedStructuresWithALogLine)
{
    // A single part has its MD5 before the disposition, here NIL, while a multipart has its
    // parameters there. That is why "x" lands on the disposition in both the second and the third
    // case. The fourth has one value too many inside the disposition, the fifth ends with the
    // wrong bracket.
    struct Case {
        QByteArray items;
        const char *line;
    } cases[] = {
        {"BODYSTRUCTURE \"text\"", "*** BODYSTRUCTURE parse error: missing '(' at start"},
        {"BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1 NIL x)",
         "*** BODYSTRUCTURE parse error: illegal character 'x' at start of disposition"},
        {"BODYSTRUCTURE ((\"a\" \"b\" NIL NIL NIL NIL 1 1) \"mixed\" NIL x)",
         "*** BODYSTRUCTURE parse error: illegal character 'x' at start of disposition in multipart"},
        {"BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1 NIL (\"inline\" NIL \"x\")",
         "*** BODYSTRUCTURE parse error: missing ')' at end of disposition"},
        {"BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1 NIL NIL NIL \"loc\" x]",
         "*** BODYSTRUCTURE parse error: missing ')' at end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ZLogCapture log;
        EXPECT_FALSE(item<ZIMAPBodyStructure>(c.items));
        EXPECT_TRUE(log.contains(c.line)) << log.lines().join("\n").toStdString();
    }
}
