/*
 * Checks how IMAP flag lists are turned into flag objects and written back. Reading splits a list
 * into system flags, kept as bits, and keywords, kept as text in their order. Two shared tables
 * translate keywords: one maps the server's keyword to a name when reading, the other maps the
 * name back when writing to a mailbox. The remaining tests cover broken lists, the difference
 * between the stored form and the form sent to a mailbox, and keywords that must not be written.
 */
#include "ZIMAP/wire/ZIMAPFlags.h"

#include "TestSupport/ZLogCapture.h"
#include "ZMessage/mime/ZMutableFlags.h"

#include <gtest/gtest.h>

namespace {

class ZIMAPFlagsTest : public ::testing::Test {
protected:
    // The tables outlive a test, so they are emptied here; otherwise a later test would see its
    // keywords translated.
    void TearDown() override
    {
        zimap::IMAP_setUserFlags({});
        zimap::IMAP_setKeywords({});
    }
};

} // namespace

TEST_F(ZIMAPFlagsTest, ReadsFlagLists)
{
    // System flags are told by the letter after the backslash, in either case, so \Sent reads as
    // Seen. D is shared by \Deleted and \Draft and needs more letters: \D and \Dx stay keywords.
    // Reading stops at the first closing parenthesis.
    struct Case {
        const char *name;
        QByteArray list;
        quint32 system;
        QStringList keywords;
    } cases[] = {
        {"two system flags", "(\\Seen \\Answered)", ZFlags::Seen | ZFlags::Answered, {}},
        {"extra spaces", "  (  \\Seen   \\Answered )", ZFlags::Seen | ZFlags::Answered, {}},
        {"empty", "()", 0, {}},
        {"deleted and a \\D keyword", "(\\Deleted \\Dx)", ZFlags::Deleted, {"\\Dx"}},
        {"draft", "(\\draft)", ZFlags::Draft, {}},
        {"lone \\D", "(\\D)", 0, {"\\D"}},
        {"any keyword", "(\\*)", ZFlags::AnyKeyword, {}},
        {"judged by the second letter", "(\\Sent \\flagged \\Recent)",
         ZFlags::Seen | ZFlags::Flagged | ZFlags::Recent, {}},
        {"keywords in order", "($Label1 \\Seen Work $Junk)", ZFlags::Seen, {"$Label1", "Work", "$Junk"}},
        {"lone backslash", "(\\)", 0, {"\\"}},
        {"text after the list", "(a) (b)", 0, {"a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ZFlags::Ref flags = zimap::flagsWithBytes(c.list, ZIMAPKeywords::AsSent);
        ASSERT_TRUE(flags);
        EXPECT_EQ(flags->systemFlags(), c.system);
        EXPECT_EQ(flags->userFlags(), c.keywords);
    }
}

TEST_F(ZIMAPFlagsTest, RefusesBrokenListsWithALogLine)
{
    struct Case {
        QByteArray list;
        const char *line;
    } cases[] = {
        {"(\\Seen", "*** FLAGS parse error: missing ')' at end"},
        {"\\Seen)", "*** FLAGS parse error: missing '(' at start"},
        {"", "*** FLAGS parse error: response not found"},
        {QByteArray(), "*** FLAGS parse error: response not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ZLogCapture log;
        EXPECT_FALSE(zimap::flagsWithBytes(c.list, ZIMAPKeywords::AsSent));
        EXPECT_EQ(log.lines(), QStringList{c.line});
    }
    ZLogCapture log;
    EXPECT_FALSE(zimap::flagsWithFlagList(QString()));
    // A keyword that is not UTF-8 is dropped, the rest of the list kept.
    const auto flags = zimap::flagsWithBytes("(\xff\xfe \\Seen ok)", ZIMAPKeywords::AsSent);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->userFlags(), QStringList{"ok"});
}

TEST_F(ZIMAPFlagsTest, TranslatesKeywordsOnlyWhenAsked)
{
    // Keys match without regard to case: "$label1" finds "$Label1", and "$Junk" finds "$JUNK".
    zimap::IMAP_setUserFlags({{"$label1", "Important"}, {"$Junk", "Junk"}});
    const auto replaced = zimap::flagsWithBytes("($Label1 $JUNK other)", ZIMAPKeywords::Replaced);
    EXPECT_EQ(replaced->userFlags(), (QStringList{"Important", "Junk", "other"}));
    const auto asSent = zimap::flagsWithBytes("($Label1)", ZIMAPKeywords::AsSent);
    EXPECT_EQ(asSent->userFlags(), QStringList{"$Label1"});
    // The stored form is read as sent, even while a table is set.
    EXPECT_EQ(zimap::flagsWithFlagList("($Label1)")->userFlags(), QStringList{"$Label1"});
}

TEST_F(ZIMAPFlagsTest, WritesFlagLists)
{
    const auto flags = ZFlags::flagsWithSystemFlags(ZFlags::Recent | ZFlags::Seen | ZFlags::AnyKeyword);
    EXPECT_EQ(zimap::IMAP_flagList(*flags), "(\\Seen \\Recent \\*)");
    // A client can't set \Recent or \*, so the form meant for a mailbox leaves them out, while the
    // stored form above keeps them.
    EXPECT_EQ(zimap::IMAP_flagListWithAvailableFlags(*flags, nullptr), "(\\Seen)");
    EXPECT_EQ(zimap::IMAP_flagList(*ZFlags::flags()), "()");
    EXPECT_EQ(zimap::IMAP_flagListWithAvailableFlags(*ZFlags::flags(), nullptr), "()");
    const auto all = ZFlags::flagsWithSystemFlags(0x3f, {"Work", "$Junk"});
    EXPECT_EQ(zimap::IMAP_flagList(*all), "(\\Answered \\Flagged \\Deleted \\Seen \\Draft \\Recent Work $Junk)");
    EXPECT_EQ(zimap::flagsItemDescription(*all).left(12), "FLAGS (\\Answ");
    // The stored form reads back to the same flags.
    EXPECT_TRUE(zimap::flagsWithFlagList(zimap::IMAP_flagList(*all))->isEqual(*all));
}

TEST_F(ZIMAPFlagsTest, WritesTheKeywordTheMailboxUses)
{
    // The tables run in opposite directions. The name "Important" has one preferred keyword, but
    // two keywords lead to it, so "Label1" is an alias that a mailbox may use instead.
    zimap::IMAP_setKeywords({{"Important", "$Label1"}, {"Junk", "$Junk"}});
    zimap::IMAP_setUserFlags({{"$Label1", "Important"}, {"Label1", "Important"}, {"$Junk", "Junk"}});
    const auto important = ZFlags::flagsWithSystemFlags(ZFlags::Seen, {"Important"});
    // The flags the mailbox lists decide what is written. An alias is used if it is listed, the
    // preferred keyword if neither is. With both listed both go out, the preferred one first
    // whatever the mailbox's order. The spelling comes from the table, so a listed "$label1" still
    // gives "$Label1".
    struct Case {
        const char *name;
        ZFlags::Ref available;
        QString written;
    } cases[] = {
        {"no mailbox flags: the keyword", nullptr, "(\\Seen $Label1)"},
        {"the mailbox lists the keyword", ZFlags::flagsWithSystemFlags(0, {"$label1"}), "(\\Seen $Label1)"},
        {"the mailbox lists an alias only", ZFlags::flagsWithSystemFlags(0, {"Label1"}), "(\\Seen Label1)"},
        {"the mailbox lists both", ZFlags::flagsWithSystemFlags(0, {"Label1", "$Label1"}),
         "(\\Seen $Label1 Label1)"},
        {"the mailbox lists neither", ZFlags::flagsWithSystemFlags(0, {"Other"}), "(\\Seen $Label1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zimap::IMAP_flagListWithAvailableFlags(*important, c.available.get()), c.written);
    }
    // Flags without a keyword go out as they are; an empty table removes it.
    EXPECT_EQ(zimap::IMAP_flagListWithAvailableFlags(*ZFlags::flagsWithUserFlag("Work"), nullptr), "(Work)");
    zimap::IMAP_setKeywords({});
    EXPECT_EQ(zimap::IMAP_flagListWithAvailableFlags(*important, nullptr), "(\\Seen Important)");
}

TEST_F(ZIMAPFlagsTest, NeverWritesAKeywordThatIsNoAtom)
{
    // Written raw, these would split into two keywords, end the list, start a
    // literal or turn into a system flag.
    const auto flags = ZFlags::flagsWithSystemFlags(
        ZFlags::Seen, {"To Do", "a)b", "{5}", "\\Deleted", "caf\u00e9", "x]", "ok-1"});
    // Six of the seven keywords are refused with one line each. The count is checked before the
    // second write, which goes over the same keywords again.
    ZLogCapture log;
    EXPECT_EQ(zimap::IMAP_flagListWithAvailableFlags(*flags, nullptr), "(\\Seen ok-1)");
    EXPECT_EQ(log.count(), 6);
    EXPECT_TRUE(log.contains("*** FLAGS: keyword 'To Do' is not an IMAP atom; left out"));
    EXPECT_EQ(zimap::IMAP_flagList(*flags), "(\\Seen ok-1)");

    // The check applies to the translated keyword: "Important" would pass by itself, but its
    // replacement contains a space, so nothing is left to write.
    zimap::IMAP_setKeywords({{"Important", "bad keyword"}});
    EXPECT_EQ(zimap::IMAP_flagListWithAvailableFlags(*ZFlags::flagsWithUserFlag("Important"), nullptr), "()");
}
