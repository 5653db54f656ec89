/*
 * Parses IMAP NAMESPACE responses into three categories, personal, other users' and shared, and
 * checks prefixes, delimiters and the lookup of the namespace a mailbox name belongs to. A
 * category that is NIL or cannot be read becomes a null list, while the object itself still
 * exists; without a response or a list to start from there is no object at all. The result can be
 * written back as response text or as a property list, and the latter is read in again.
 */
#include "ZIMAP/mailbox/ZIMAPNamespaces.h"

#include "TestSupport/ZLogCapture.h"
#include "ZIMAP/wire/ZIMAPResponse.h"

#include <QVariantList>
#include <gtest/gtest.h>

namespace {

// The parser gets a raw pointer whose owner is a temporary, so the response lasts just until the
// return statement ends.
std::shared_ptr<ZIMAPNamespaces> parsedInIMAPNamespaces(const QByteArray &line)
{
    return ZIMAPNamespaces::initWithResponse(ZIMAPResponse::responseWithData(line).get());
}

// Sets a missing namespace apart from one whose prefix is the empty string, which is a valid
// match.
QString prefixOf(const ZIMAPNamespace::Ref &one)
{
    return one ? one->prefix() : QStringLiteral("(none)");
}

} // namespace

TEST(ZIMAPNamespaces, ReadsTheThreeCategories)
{
    const auto ns = parsedInIMAPNamespaces("* NAMESPACE ((\"\" \"/\")) NIL ((\"Shared/\" \"/\"))");
    ASSERT_TRUE(ns);
    ASSERT_TRUE(ns->personalNamespaces());
    ASSERT_EQ(ns->personalNamespaces()->size(), 1);
    EXPECT_EQ(ns->personalNamespaces()->at(0)->prefix(), "");
    // The quoted empty string gives an empty prefix that is not null; EXPECT_EQ with "" alone
    // would also accept a null one.
    EXPECT_FALSE(ns->personalNamespaces()->at(0)->prefix().isNull());
    EXPECT_EQ(ns->personalNamespaces()->at(0)->delimiterString(), "/");
    EXPECT_FALSE(ns->otherUsersNamespaces());
    ASSERT_TRUE(ns->sharedNamespaces());
    EXPECT_EQ(ns->sharedNamespaces()->at(0)->prefix(), "Shared/");
    EXPECT_EQ(ns->description(), "NAMESPACE ((\"\" \"/\")) NIL ((\"Shared/\" \"/\"))");

    // The empty prefix fits any name, so "Shared/Team" shows that the more specific prefix wins.
    // "Shared" belongs to "Shared/" though it lacks the delimiter, and a null name has no
    // namespace.
    struct Case {
        QString name, prefix;
    } cases[] = {
        {"Shared/Team", "Shared/"}, {"Work", ""}, {"Shared", "Shared/"}, {"", ""}, {QString(), "(none)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(prefixOf(ns->namespaceForName(c.name)), c.prefix);
    }

    // No prefix is empty here, so a name that fits neither of the two, such as "Other", gets no
    // namespace.
    const auto dotted = parsedInIMAPNamespaces("* NAMESPACE ((\"INBOX.\" \".\")) ((\"user.\" \".\")) NIL");
    for (const QString name : {"INBOX", "INBOX.Sent"})
        EXPECT_EQ(prefixOf(dotted->namespaceForName(name)), "INBOX.");
    EXPECT_EQ(prefixOf(dotted->namespaceForName("user.fred.Sent")), "user.");
    EXPECT_EQ(prefixOf(dotted->namespaceForName("Other")), "(none)");
}

TEST(ZIMAPNamespaces, ReadsOddNamespaces)
{
    // Extension parameters after the delimiter are skipped, the second namespace follows without a
    // space, and nil is read in lower case. The prefix is in modified UTF-7, where &AOk- is é. A
    // NIL delimiter becomes 0, and the escaped backslash on the wire is one character.
    const auto ns = parsedInIMAPNamespaces("* NAMESPACE ((\"\" \"/\" \"X-PARAM\" (\"FLAG1\" \"FLAG2\") \"X-MORE\" (\"a\"))"
                           "(\"&AOk-t&AOk-/\" NIL)) nil ((\"Q\" \"\\\\\"))");
    ASSERT_TRUE(ns);
    ASSERT_TRUE(ns->personalNamespaces());
    ASSERT_EQ(ns->personalNamespaces()->size(), 2);
    EXPECT_EQ(ns->personalNamespaces()->at(1)->prefix(), "\u00e9t\u00e9/");
    EXPECT_EQ(ns->personalNamespaces()->at(1)->delimiter(), 0);
    EXPECT_EQ(ns->sharedNamespaces()->at(0)->delimiter(), '\\');

    // In these lines the personal category is malformed: a missing inner list, a bare word as
    // delimiter, a stray parameter, a word other than NIL. The error is logged and costs the
    // category, not the whole object.
    struct Case {
        QByteArray line;
        const char *logged;
    } cases[] = {
        {"* NAMESPACE (\"\" \"/\") NIL NIL", "*** Namespace parse error: missing ')' at end of namespace(s)"},
        {"* NAMESPACE ((\"\" SLASH)) NIL NIL", "*** Namespace parse error: expected NIL, got SLASH"},
        {"* NAMESPACE ((\"\" \"/\" x)) NIL NIL", "*** Namespace parse error: missing ')' at end of namespace"},
        {"* NAMESPACE NONE NIL NIL", "*** Namespace parse error: expected NIL, got NONE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        // A new capture for each case, so a line logged by an earlier one cannot satisfy the
        // check.
        ZLogCapture log;
        const auto odd = parsedInIMAPNamespaces(c.line);
        ASSERT_TRUE(odd);
        EXPECT_FALSE(odd->personalNamespaces());
        EXPECT_TRUE(log.contains(c.logged)) << log.lines().join("\n").toStdString();
    }
    ZLogCapture log;
    EXPECT_FALSE(ZIMAPNamespaces::initWithResponse(nullptr));
    EXPECT_EQ(log.lines(), QStringList{"*** Namespace parse error: response not found"});
}

TEST(ZIMAPNamespaces, RoundTripsThePropertyListForm)
{
    const auto ns = parsedInIMAPNamespaces("* NAMESPACE ((\"\" \"/\")) NIL ((\"Shared/\" \"/\"))");
    const QVariant form = ns->propertyList();
    // One entry per category in response order: a list of prefix and delimiter pairs, or the
    // string "NIL" for an absent category, which keeps the later ones in their places.
    const QVariantList expected{
        QVariantList{QVariantList{"", "/"}},
        "NIL",
        QVariantList{QVariantList{"Shared/", "/"}},
    };
    EXPECT_EQ(form, QVariant(expected));
    const auto back = ZIMAPNamespaces::initWithPropertyList(form);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->description(), ns->description());

    // What forms no namespace is skipped; what is no list is an absent category.
    const auto odd = ZIMAPNamespaces::initWithPropertyList(
        QVariantList{QVariantList{"junk", QVariantList{"NIL", "NIL"}, QVariantList{"Mail/"}}, 5});
    ASSERT_TRUE(odd);
    // "junk" is skipped. The pair of NILs gives a namespace with a null prefix, and "Mail/"
    // without a delimiter gets 0. The 5 makes the second category absent, and the third entry is
    // not there at all.
    ASSERT_EQ(odd->personalNamespaces()->size(), 2);
    EXPECT_TRUE(odd->personalNamespaces()->at(0)->prefix().isNull());
    EXPECT_EQ(odd->personalNamespaces()->at(1)->prefix(), "Mail/");
    EXPECT_EQ(odd->personalNamespaces()->at(1)->delimiter(), 0);
    EXPECT_FALSE(odd->otherUsersNamespaces());
    EXPECT_FALSE(odd->sharedNamespaces());
    EXPECT_FALSE(ZIMAPNamespaces::initWithPropertyList(QString("NIL")));
    EXPECT_FALSE(ZIMAPNamespace::initWithPropertyList(3));
}
