/*
 * Checks regular expression search in strings: the first match, all successive matches, the syntax
 * chosen by a user default, errors, and use from several threads. Ranges and results count UTF-16
 * units, so a character outside the basic plane takes two. The small wrappers turn a result or an
 * exception into one text, so that both can stand in the same table column. The syntax default is
 * shared by the whole process, so a guard restores it after the case that changes it.
 */
#include "ZBasic/text/ZRegexExtensions.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zb;

namespace {

const ZRange notFound = ZRange::notFound();

// Restores the syntax default a test changes.
class SyntaxGuard {
public:
    // An invalid variant here means that no value was stored, and the destructor then has to
    // remove the key instead of writing something back.
    SyntaxGuard() : m_old(ZUserDefaults::standardUserDefaults().objectForKey(ZBRegexPatternSyntaxKey))
    {}
    // Also runs when a case is left early, so later cases see the syntax they expect.
    ~SyntaxGuard()
    {
        if (m_old.isValid())
            ZUserDefaults::standardUserDefaults().setObject(m_old, ZBRegexPatternSyntaxKey);
        else
            ZUserDefaults::standardUserDefaults().removeObjectForKey(ZBRegexPatternSyntaxKey);
    }

private:
    QVariant m_old;
};

// The outcome as one comparable text: the range, or the exception's name and
// reason.
QString firstMatch(const QString &text, const QString &pattern, ZStringCompareOptions options,
                   ZRange range)
{
    try {
        return rangeOfPatternString(text, pattern, options, range).description();
    } catch (const ZException &e) {
        return e.name() + QStringLiteral(": ") + e.reason();
    }
}

QString firstMatch(const QString &text, const QString &pattern)
{
    // Uses no options and the whole text as the range.
    return firstMatch(text, pattern, 0, ZRange(0, text.size()));
}

QString allMatches(const QString &text, const QString &pattern, ZStringCompareOptions options,
                   ZRange range)
{
    // An exception replaces the whole list, so a failed search never looks like a partial result.
    // No matches give an empty text.
    try {
        QStringList out;
        for (const ZRange &r : rangeValuesOfPatternString(text, pattern, options, range))
            out.append(r.description());
        return out.join(QLatin1Char(' '));
    } catch (const ZException &e) {
        return e.name() + QStringLiteral(": ") + e.reason();
    }
}

const QString smiley = QStringLiteral("\U0001F600"); // two UTF-16 units

} // namespace

TEST(ZRegexExtensions, FindsTheFirstMatch)
{
    struct Case {
        const char *name;
        QString text;
        QString pattern;
        ZStringCompareOptions options;
        ZRange range;
        ZRange expected;
    };
    const QString abcb = QStringLiteral("abcb");
    const QString ab = QStringLiteral("ab");
    // Four units long: "a" at 0, the pair at 1 and 2, "b" at 3.
    const QString withSmiley = QStringLiteral("a") + smiley + QStringLiteral("b");
    // The range limits where a match may lie, but the pattern still sees the text around it. In
    // "ab" with range {1, 1} the look-behind finds the "a" before the range, while "^" and "\A"
    // fail because position 1 is not the real start. In "abcabcabc" the range {1, 5} ends at 6, so
    // the last match that fits is {3, 3}. Backwards from the second half of a pair, the match
    // moves to the start of the pair and gives {1, 2}.
    const Case cases[] = {
        {"forwards", abcb, QStringLiteral("b"), 0, {0, 4}, {1, 1}},
        {"backwards", abcb, QStringLiteral("b"), NSBackwardsSearch, {0, 4}, {3, 1}},
        {"nothing matches", abcb, QStringLiteral("x"), 0, {0, 4}, notFound},
        {"empty pattern", abcb, QStringLiteral(""), 0, {0, 4}, notFound},
        {"ignoring case", QStringLiteral("xabc"), QStringLiteral("ABC"), NSCaseInsensitiveSearch, {0, 4}, {1, 3}},
        {"case matters without the option", QStringLiteral("xabc"), QStringLiteral("ABC"), 0, {0, 4}, notFound},
        {"ignoring case backwards", QStringLiteral("Abc abc"), QStringLiteral("ABC"),
         NSCaseInsensitiveSearch | NSBackwardsSearch, {0, 7}, {4, 3}},
        {"other option bits ignored", abcb, QStringLiteral("b"), 2 | 8 | 0x100, {0, 4}, {1, 1}},
        {"range in the middle", QStringLiteral("abcabcabc"), QStringLiteral("abc"), 0, {1, 7}, {3, 3}},
        {"range in the middle backwards", QStringLiteral("abcabcabc"), QStringLiteral("abc"),
         NSBackwardsSearch, {1, 5}, {3, 3}},
        {"look-behind sees before the range", ab, QStringLiteral("(?<=a)b"), 0, {1, 1}, {1, 1}},
        {"line start is not the range start", ab, QStringLiteral("^b"), 0, {1, 1}, notFound},
        {"text start is not the range start", ab, QStringLiteral("\\Ab"), 0, {1, 1}, notFound},
        {"empty match at the end", ab, QStringLiteral("x*"), 0, {2, 0}, {2, 0}},
        {"empty range finds no character after it", ab, QStringLiteral("b"), 0, {1, 0}, notFound},
        {"empty range backwards finds nothing before it", ab, QStringLiteral("a"), NSBackwardsSearch,
         {1, 0}, notFound},
        {"empty range backwards at the start", ab, QStringLiteral("x*"), NSBackwardsSearch, {0, 0}, {0, 0}},
        {"empty text", QStringLiteral(""), QStringLiteral("x*"), NSBackwardsSearch, {0, 0}, {0, 0}},
        {"surrogate pair is one character", withSmiley, QStringLiteral("a.b"), 0, {0, 4}, {0, 4}},
        {"surrogate pair found whole", withSmiley, smiley, 0, {0, 4}, {1, 2}},
        {"backwards from a pair's second half", withSmiley, QStringLiteral("."), NSBackwardsSearch,
         {0, 3}, {1, 2}},
        {"unpaired surrogate searched as U+FFFD", QStringLiteral("a") + QChar(0xD800),
         QStringLiteral("\uFFFD"), 0, {0, 2}, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rangeOfPatternString(c.text, c.pattern, c.options, c.range), c.expected);
    }
}

TEST(ZRegexExtensions, FindsAllSuccessiveMatches)
{
    struct Case {
        const char *name;
        QString text;
        QString pattern;
        ZStringCompareOptions options;
        ZRange range; // the whole text when the length is -1
        const char *expected;
    };
    const QString withSmiley = QStringLiteral("a") + smiley + QStringLiteral("b");
    // After an empty match the search must move on by one character or it would never end; over a
    // pair that step is two units, hence {1, 0} and then {3, 0}. Forwards an empty match at the
    // very end is listed, backwards it is not. "\K" moves the reported start: for "a?\K" on "aba",
    // the attempts at 1 and at 0 both report {1, 0}, and it is listed once.
    const Case cases[] = {
        {"empty matches", QStringLiteral("ab"), QStringLiteral("x*"), 0, {0, -1}, "{0, 0} {1, 0} {2, 0}"},
        {"empty matches backwards", QStringLiteral("ab"), QStringLiteral("x*"), NSBackwardsSearch,
         {0, -1}, "{1, 0} {0, 0}"},
        {"empty and full matches", QStringLiteral("baaa"), QStringLiteral("a*"), 0, {0, -1},
         "{0, 0} {1, 3} {4, 0}"},
        {"backwards", QStringLiteral("abcb"), QStringLiteral("b"), NSBackwardsSearch, {0, -1}, "{3, 1} {1, 1}"},
        {"nothing matches", QStringLiteral("abcb"), QStringLiteral("x"), 0, {0, -1}, ""},
        {"empty pattern", QStringLiteral("abcb"), QStringLiteral(""), 0, {0, -1}, ""},
        {"range in the middle", QStringLiteral("aaaaa"), QStringLiteral("a"), 0, {1, 3}, "{1, 1} {2, 1} {3, 1}"},
        {"range in the middle backwards", QStringLiteral("aaaaa"), QStringLiteral("a"), NSBackwardsSearch,
         {1, 3}, "{3, 1} {2, 1} {1, 1}"},
        {"empty matches in a range", QStringLiteral("abcd"), QStringLiteral("x*"), 0, {1, 2},
         "{1, 0} {2, 0} {3, 0}"},
        {"nothing after the range", QStringLiteral("ab"), QStringLiteral("a|b"), 0, {0, 1}, "{0, 1}"},
        {"surrogate pairs", withSmiley, QStringLiteral("."), 0, {0, -1}, "{0, 1} {1, 2} {3, 1}"},
        {"surrogate pairs backwards", withSmiley, QStringLiteral("."), NSBackwardsSearch, {0, -1},
         "{3, 1} {1, 2} {0, 1}"},
        {"empty matches never split a pair", withSmiley, QStringLiteral("x*"), 0, {0, -1},
         "{0, 0} {1, 0} {3, 0} {4, 0}"},
        {"empty matches never split a pair backwards", withSmiley, QStringLiteral("x*"), NSBackwardsSearch,
         {0, -1}, "{3, 0} {1, 0} {0, 0}"},
        {"pairs only", smiley + smiley, smiley, 0, {0, -1}, "{0, 2} {2, 2}"},
        {"kept match start moves on", QStringLiteral("abab"), QStringLiteral("a\\Kb"), 0, {0, -1},
         "{1, 1} {3, 1}"},
        {"kept match start moves on backwards", QStringLiteral("abab"), QStringLiteral("a\\Kb"),
         NSBackwardsSearch, {0, -1}, "{3, 1} {1, 1}"},
        {"kept match start never repeats backwards", QStringLiteral("aba"), QStringLiteral("a?\\K"),
         NSBackwardsSearch, {0, -1}, "{3, 0} {1, 0}"},
        {"ignoring case", QStringLiteral("aAa"), QStringLiteral("A"), NSCaseInsensitiveSearch, {0, -1},
         "{0, 1} {1, 1} {2, 1}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the -1 by the real length in UTF-16 units, so the rows need not count it.
        const ZRange range = c.range.length < 0 ? ZRange(0, c.text.size()) : c.range;
        EXPECT_EQ(allMatches(c.text, c.pattern, c.options, range), QString::fromUtf8(c.expected));
    }
}

TEST(ZRegexExtensions, SyntaxComesFromTheUserDefault)
{
    struct Case {
        const char *name;
        QVariant value; // empty: the key is missing
        const char *oneOrMore;   // a+ in baa+
        const char *groupEscape; // \(a\) in x(a)a
        const char *alternative; // a\|b in x|b
        const char *namedGroup;  // (?<n>a)\k<n> in aa
    };
    // The text form of a range that was not found: the largest signed 64-bit number as location
    // and a length of 0.
    const char *const none = "{9223372036854775807, 0}";
    const char *const noGroupTarget = "ZBRegexException: target of repeat operator is not specified";
    const char *const noGroupOption = "ZBRegexException: undefined group option";
    // Each column separates syntaxes. Where "+" is an ordinary character, "a+" is found literally
    // in "baa+" at {2, 2}; where it repeats, "aa" matches at {1, 2}. Where "\(" opens a group,
    // only the "a" at 2 matches, otherwise the literal "(a)" at {1, 3}. "a\|b" finds the "b" at 2
    // only where "\|" means "or". Numbers outside 0 to 8 fall back to Ruby, and a text holding a
    // number is converted.
    const Case cases[] = {
        {"missing", QVariant(), "{1, 2}", "{1, 3}", none, "{0, 2}"},
        {"0 Ruby", qint64(0), "{1, 2}", "{1, 3}", none, "{0, 2}"},
        {"1 POSIX basic", qint64(1), "{2, 2}", "{2, 1}", none, none},
        {"2 POSIX extended", qint64(2), "{1, 2}", "{1, 3}", none, noGroupTarget},
        {"3 Emacs", qint64(3), "{1, 2}", "{2, 1}", "{2, 1}", none},
        {"4 grep", qint64(4), "{2, 2}", "{2, 1}", "{2, 1}", none},
        {"5 GNU regex", qint64(5), "{1, 2}", "{1, 3}", none, noGroupTarget},
        {"6 Java", qint64(6), "{1, 2}", "{1, 3}", none, noGroupOption},
        {"7 Perl", qint64(7), "{1, 2}", "{1, 3}", none, noGroupOption},
        {"8 Ruby", qint64(8), "{1, 2}", "{1, 3}", none, "{0, 2}"},
        {"9 is Ruby", qint64(9), "{1, 2}", "{1, 3}", none, "{0, 2}"},
        {"negative is Ruby", qint64(-1), "{1, 2}", "{1, 3}", none, "{0, 2}"},
        {"text holding a number", QStringLiteral("4"), "{2, 2}", "{2, 1}", "{2, 1}", none},
    };
    // Has to exist before the first change below, since it saves the value it finds.
    SyntaxGuard guard;
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value.isValid())
            defaults.setObject(c.value, ZBRegexPatternSyntaxKey);
        else
            defaults.removeObjectForKey(ZBRegexPatternSyntaxKey);
        // The rows run in one process without any reset in between, so a changed default has to
        // take effect on the very next search, even for a pattern already used under another
        // syntax.
        EXPECT_EQ(firstMatch(QStringLiteral("baa+"), QStringLiteral("a+")), QString::fromUtf8(c.oneOrMore));
        EXPECT_EQ(firstMatch(QStringLiteral("x(a)a"), QStringLiteral("\\(a\\)")),
                  QString::fromUtf8(c.groupEscape));
        EXPECT_EQ(firstMatch(QStringLiteral("x|b"), QStringLiteral("a\\|b")), QString::fromUtf8(c.alternative));
        EXPECT_EQ(firstMatch(QStringLiteral("aa"), QStringLiteral("(?<n>a)\\k<n>")),
                  QString::fromUtf8(c.namedGroup));
    }
}

TEST(ZRegexExtensions, RaisesForBadArgumentsAndPatterns)
{
    struct Case {
        const char *name;
        QString pattern;
        ZRange range;
        const char *expected; // %1 stands for the selector
    };
    const QString text = QStringLiteral("abc");
    // The order of the checks is fixed by rows with two errors: a nil pattern is reported before a
    // bad range, and a bad range before an empty pattern can answer "not found". For a text of
    // length 3, location 4 is out even with length 0. In the row {2, ZNotFound} the sum of
    // location and length overflows, and it must still count as out of bounds.
    const Case cases[] = {
        {"unmatched parenthesis", QStringLiteral("("), {0, 3},
         "ZBRegexException: end pattern with unmatched parenthesis"},
        {"undefined group name", QStringLiteral("\\k<x>"), {0, 3},
         "ZBRegexException: undefined name <x> reference"},
        {"unpaired surrogate in the pattern", QStringLiteral("a") + QChar(0xD800), {0, 3},
         "ZBRegexException: invalid code point value"},
        {"nil pattern", QString(), {0, 3},
         "NSInvalidArgumentException: *** -[NSString %1]: nil string (or other) argument"},
        {"nil pattern with a bad range", QString(), {4, 0},
         "NSInvalidArgumentException: *** -[NSString %1]: nil string (or other) argument"},
        {"location past the end", QStringLiteral("a"), {4, 0},
         "NSRangeException: *** -[NSString %1]: Range or index out of bounds"},
        {"length past the end", QStringLiteral("a"), {1, 3},
         "NSRangeException: *** -[NSString %1]: Range or index out of bounds"},
        {"negative location", QStringLiteral("a"), {-1, 1},
         "NSRangeException: *** -[NSString %1]: Range or index out of bounds"},
        {"length that overflows", QStringLiteral("a"), {2, ZNotFound},
         "NSRangeException: *** -[NSString %1]: Range or index out of bounds"},
        {"empty pattern with a bad range", QStringLiteral(""), {0, 4},
         "NSRangeException: *** -[NSString %1]: Range or index out of bounds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = QString::fromUtf8(c.expected);
        // Fills in the name of the called method; expected texts without %1 stay as they are.
        EXPECT_EQ(firstMatch(text, c.pattern, 0, c.range),
                  expected.arg(QStringLiteral("rangeOfPatternString:options:range:")));
        // Searches backwards, so the errors are checked in both directions.
        EXPECT_EQ(allMatches(text, c.pattern, NSBackwardsSearch, c.range),
                  expected.arg(QStringLiteral("rangeValuesOfPatternString:options:range:")));
    }
}

TEST(ZRegexExtensions, EndsCatastrophicBacktrackingWithAnError)
{
    // Forty letters can be split into "a" and "aa" in 165580141 ways, and "$b" fails after each of
    // them, since no "b" follows the end. Without the retry limit in the library the search would
    // go on for a very long time; with it, both functions raise the same error.
    const QString text = QString(40, QLatin1Char('a'));
    const QString expected = QStringLiteral("ZBRegexException: retry-limit-in-match over");
    EXPECT_EQ(firstMatch(text, QStringLiteral("(a|aa)+$b")), expected);
    EXPECT_EQ(allMatches(text, QStringLiteral("(a|aa)+$b"), 0, ZRange(0, 40)), expected);
}

TEST(ZRegexExtensions, SearchesFromManyThreadsAtOnce)
{
    struct Job {
        QString text;
        QString pattern;
        ZStringCompareOptions options;
        QString expected;
    };
    const QString body = QStringLiteral("From: a@example.org\nTo: b@example.net\n") + smiley;
    // Mixes matches, empty matches, a backwards search and a pattern that does not compile, so
    // that errors and results are produced at the same time.
    std::vector<Job> jobs = {
        {body, QStringLiteral("\\w+@\\w+\\.(org|net)"), 0, QString()},
        {body, QStringLiteral("^to:"), NSCaseInsensitiveSearch, QString()},
        {body, QStringLiteral("x*"), NSBackwardsSearch, QString()},
        {body, QStringLiteral("(unbalanced"), 0, QString()},
        {body, QStringLiteral("."), 0, QString()},
    };
    // The expected texts are computed on one thread before the others start. From then on the jobs
    // are only read, so they need no lock.
    for (Job &job : jobs)
        job.expected = allMatches(job.text, job.pattern, job.options, ZRange(0, job.text.size()));

    constexpr int threadCount = 8;
    constexpr int rounds = 100;
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The thread number is captured by value because the loop changes it. The rest is captured
        // by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // Each thread starts at a different job: thread 0 with job 0, thread 1 with job 1.
                // Different patterns therefore tend to run side by side, and in 100 rounds a
                // thread does each of the five jobs 20 times.
                const Job &job = jobs[size_t(t + i) % jobs.size()];
                if (allMatches(job.text, job.pattern, job.options, ZRange(0, job.text.size())) != job.expected)
                    ++mismatches;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The loop compares the function with itself, so a result that is wrong every time would pass.
    // These two fixed texts rule that out for two of the jobs.
    EXPECT_EQ(jobs[3].expected, QStringLiteral("ZBRegexException: end pattern with unmatched parenthesis"));
    // The first line takes 20 units with its line break, so "To:" starts at 20; it matches "^to:"
    // because case is ignored and "^" also matches at the start of a line.
    EXPECT_EQ(jobs[1].expected, QStringLiteral("{20, 3}"));
}
