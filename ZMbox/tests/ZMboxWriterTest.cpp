/*
 * Checks how a message becomes mbox text: which lines are quoted, how appendMessage lays out the
 * bytes and reports offsets, and how the From line is built. A last test converts flags to a
 * Status value and back. Everything works on values in memory, without a file.
 */
#include "ZMbox/file/ZMboxStatus.h"
#include "ZMbox/file/ZMboxWriter.h"

#include <gtest/gtest.h>

namespace {

// A line is quoted when "From " with its space follows directly after any number of ">", including
// none. Quoting lines that already start with ">" lets a reader take off exactly one and get the
// original back.
TEST(ZMboxWriter, QuotesLinesThatWouldReadAsFromLines)
{
    const struct {
        const char *line;
        bool quoted;
    } cases[] = {
        {"From me", true},         {"From ", true},         {">From you", true},
        {">>>From x", true},       {"Fromage", false},      {"From", false},
        {"> From me", false},      {">From", false},        {"", false},
        {" From me", false},       {"from me", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ZMboxWriter::needsQuoting(c.line), c.quoted);
    }
}

TEST(ZMboxWriter, WritesLinesWithLFQuotedAndAnEmptyLineAfter)
{
    QByteArray buffer("old\n");
    const ZMboxEntry e = ZMboxWriter::appendMessage(
        buffer, 100, "From a@b Thu Jan 1 00:00:00 +0000 1970",
        "Subject: s\r\nX: 1\rY: 2\n\r\nFrom me\r\n>From you\r\nFromage\r\n\r\nend");
    EXPECT_EQ(buffer, "old\nFrom a@b Thu Jan 1 00:00:00 +0000 1970\n"
                      "Subject: s\nX: 1\nY: 2\n\n>From me\n>>From you\nFromage\n\nend\n\n");
    EXPECT_EQ(e.headerOffset, 100u + quint64(buffer.indexOf("Subject")));
    EXPECT_EQ(e.contentOffset, 100u + quint64(buffer.indexOf(">From me")));
    // The end includes the added empty line, so the next message can start right there.
    EXPECT_EQ(e.endOffset, 100u + quint64(buffer.size()));

    // No empty line: no content offset. A line end inside a From line would
    // split the message: it becomes a space.
    buffer.clear();
    const ZMboxEntry bare = ZMboxWriter::appendMessage(buffer, 0, "From x\ny", "H: 1");
    EXPECT_EQ(buffer, "From x y\nH: 1\n\n");
    // 0 can mean "no content" because a From line always precedes the content.
    EXPECT_EQ(bare.contentOffset, 0u);
}

TEST(ZMboxWriter, BuildsFromLinesWithTheMessageZone)
{
    const ZDate newYear = ZDate::withTimeIntervalSince1970(1167609600); // 2007-01-01 00:00 UTC
    const struct {
        const char *name;
        QByteArray addrSpec;
        std::optional<ZDate> date;
        // Seconds east of UTC. -12600 moves midnight on 1 January back to 20:30 on 31 December
        // 2006, so the weekday and year change too. Without a date the offset is ignored and the
        // epoch is written as +0000.
        qint64 offset;
        const char *expected;
    } cases[] = {
        {"no sender, no date", "", std::nullopt, 3600, "From - Thu Jan 1 00:00:00 +0000 1970"},
        {"three and a half hours behind", "me@example.org", newYear, -(3 * 3600 + 1800),
         "From me@example.org Sun Dec 31 20:30:00 -0330 2006"},
        {"five and three quarter hours ahead", "a@b", newYear, 5 * 3600 + 45 * 60,
         "From a@b Mon Jan 1 05:45:00 +0545 2007"},
        {"day of month without padding", "a@b", ZDate::withTimeIntervalSince1970(1172793600), 0,
         "From a@b Fri Mar 2 00:00:00 +0000 2007"},
        {"an offset no zone has counts as GMT", "a@b", newYear, 20 * 3600,
         "From a@b Mon Jan 1 00:00:00 +0000 2007"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZMboxWriter::fromLine(c.addrSpec, c.date, c.offset), QByteArray(c.expected));
    }
}

// R stands for Seen, D for Deleted, and O for the absence of Recent. Recent alone therefore has no
// letter to write and gives null.
TEST(ZMboxStatus, KeepsSeenRecentAndDeletedInTheStatusValue)
{
    const struct {
        quint32 flags;
        const char *value; // nullptr: no Status header
    } cases[] = {
        {ZFlags::Seen, "RO"},
        {ZFlags::Seen | ZFlags::Recent, "R"},
        {0, "O"},
        {ZFlags::Recent, nullptr},
        {ZFlags::Seen | ZFlags::Deleted, "ROD"},
        {ZFlags::Recent | ZFlags::Deleted, "D"},
        {ZFlags::Deleted, "OD"},
        {ZFlags::Seen | ZFlags::Flagged | ZFlags::Answered, "RO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        const ZFlags::Ref flags = ZFlags::flagsWithSystemFlags(c.flags);
        const QByteArray value = zmbox::statusValueForFlags(flags.get());
        // Checked apart from the text because a null value would compare equal to an empty one.
        EXPECT_EQ(value.isNull(), c.value == nullptr);
        if (c.value) {
            EXPECT_EQ(value, c.value);
        }
        // Flagged and Answered have no letter and are lost, so the mask takes them out of the
        // expectation. The null value must read back as Recent.
        EXPECT_EQ(zmbox::systemFlagsForStatusValue(value), c.flags & zmbox::permanentSystemFlags);
    }
    EXPECT_EQ(zmbox::statusValueForFlags(nullptr), "O");
    EXPECT_EQ(zmbox::systemFlagsForStatusValue(""), ZFlags::Recent);
    // Unknown letters are skipped; R gives Seen, and the missing O gives Recent.
    EXPECT_EQ(zmbox::systemFlagsForStatusValue("XRz"), ZFlags::Seen | ZFlags::Recent);
}

} // namespace
