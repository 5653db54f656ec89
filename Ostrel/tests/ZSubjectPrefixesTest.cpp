// Subjects without their reply and forward prefixes and without a leading
// list tag, as the message list compares them.
#include "Ostrel/messagetext/text/ZSubjectPrefixes.h"

#include <gtest/gtest.h>

namespace {

TEST(ZSubjectPrefixesTest, RemovesEveryLeadingReplyAndForwardPrefix)
{
    // A prefix counts only at the very start and only with its colon: "RE: fwd: Re: hi" loses
    // three, while " Re: hi" with its leading blank and "Re hi" stay whole. A subject that is
    // nothing but a prefix becomes empty.
    const struct {
        const char *subject;
        const char *expected;
    } cases[] = {
        {"RE: fwd: Re: hi", "hi"},
        {"Re:hi", "hi"},
        {"FW: Fwd:\r\n\t hi", "hi"},
        {"fw:", ""},
        {"Reply to you", "Reply to you"},
        {" Re: hi", " Re: hi"},
        {"Re hi", "Re hi"},
        {"hi Re: there", "hi Re: there"},
        {"Fwx: hi", "Fwx: hi"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(ostrel::stringByRemovingSubjectPrefix(QString::fromUtf8(c.subject)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(ZSubjectPrefixesTest, PrefixRangeCoversThePrefixesAndTheirBlanks)
{
    // The two prefixes and the blanks after them fill positions 0 to 8, since "Re: " takes four
    // characters and "Fw:  " five, which gives the length 9.
    EXPECT_EQ(ostrel::subjectPrefixRange(QStringLiteral("Re: Fw:  x")), ZRange(0, 9));
    EXPECT_TRUE(ostrel::subjectPrefixRange(QStringLiteral("x")).isNotFound());
    EXPECT_TRUE(ostrel::subjectPrefixRange(QString()).isNotFound());
}

TEST(ZSubjectPrefixesTest, RemovesOneLeadingTag)
{
    // One tag goes, with the blanks or line break after it, and the closing bracket must match the
    // opening one: "(a] hi" stays.
    const struct {
        const char *subject;
        const char *expected;
    } cases[] = {
        {"[list] [x] hi", "[x] hi"},
        {"(ml:123)\n hi", "hi"},
        {"[list]", ""},
        {"[list hi", "[list hi"},
        {"(a] hi", "(a] hi"},
        {" [list] hi", " [list] hi"},
        {"hi [list]", "hi [list]"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(ostrel::stringByRemovingTopBrackets(QString::fromUtf8(c.subject)),
                  QString::fromUtf8(c.expected));
    }
}

} // namespace
