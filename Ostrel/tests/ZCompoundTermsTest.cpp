// The compound criteria (built and recognised again) and the header fields
// the terms of incoming rules ask the server for.

#include <gtest/gtest.h>

#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/rules/terms/ZCompoundTerms.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZHeadersTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"

namespace {

// The defaults give a case-insensitive Contains on "team", so a caller spells out just the part
// that departs from them. The type is a plain number that is passed on unchecked, which lets the
// cases below ask for one out of range, such as 42.
std::shared_ptr<ZRecipientStringTerm> recipient(qint64 type, ZStringCompareOptions options = NSCaseInsensitiveSearch,
                                                const QString &pattern = "team")
{
    return std::make_shared<ZRecipientStringTerm>(pattern, ZStringTerm::Contains, options, type);
}

// Every date made here is the same instant, so two of these terms differ in nothing but their
// comparison type.
std::shared_ptr<ZSentDateTerm> fixedSentDate(qint64 type)
{
    return ZSentDateTerm::termWithType(type, ZDate::withTimeIntervalSinceReferenceDate(700000000));
}

// The list comes in by value and getHeaderNames adds to that copy. A caller can therefore start
// with names already present and see what is added to them.
QStringList headerNames(const ZSearchTerm &term, QStringList names = {})
{
    term.getHeaderNames(names);
    return names;
}

} // namespace

TEST(ZCompoundTermsTest, AnyRecipientIsBuiltAndOnlyItsExactShapeRecognised)
{
    const auto built = ostrel::anyRecipientStringTermWithPattern("team", ZStringTerm::BeginsWith);
    ASSERT_TRUE(built->terms());
    ASSERT_EQ(built->terms()->size(), 3);
    // The position in the list doubles as the recipient type, so this pins the order 0, 1, 2 as
    // well as the contents.
    for (qint64 type = 0; type < 3; ++type) {
        // A term of another class casts to null, and the ASSERT then ends the test before the
        // pointer is used.
        const auto term = std::dynamic_pointer_cast<ZRecipientStringTerm>(built->terms()->at(type));
        ASSERT_TRUE(term);
        EXPECT_EQ(term->type(), type);
        EXPECT_EQ(term->pattern(), "team");
        EXPECT_EQ(term->matchStyle(), ZStringTerm::BeginsWith);
        EXPECT_EQ(term->options(), NSCaseInsensitiveSearch);
    }
    EXPECT_TRUE(ostrel::isAnyRecipientStringTerm(*built));

    struct Case {
        const char *name;
        ZSearchTermList terms;
    };
    // Each case changes one thing in the list recipient(0), recipient(1), recipient(2): order,
    // options, pattern, length, class, or a null entry. The null entry has to be refused without
    // being dereferenced.
    const QList<Case> notRecognised = {
        {"Cc first", {recipient(1), recipient(0), recipient(2)}},
        {"case-sensitive Bcc", {recipient(0), recipient(1), recipient(2, 0)}},
        {"other pattern", {recipient(0), recipient(1), recipient(2, NSCaseInsensitiveSearch, "other")}},
        {"two terms", {recipient(0), recipient(1)}},
        {"subject in place of Bcc", {recipient(0), recipient(1), ZSubjectTerm::termWithPattern("team", 0)}},
        {"a missing term", {recipient(0), recipient(1), nullptr}},
    };
    for (const Case &c : notRecognised) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ostrel::isAnyRecipientStringTerm(*ZOrTerm::termWithTerms(c.terms)));
    }
    // An or-term that was never given any terms must also answer false.
    EXPECT_FALSE(ostrel::isAnyRecipientStringTerm(ZOrTerm()));
}

TEST(ZCompoundTermsTest, AnywhereAndSentDateRangeAreRecognised)
{
    // Pattern and match style are fixed to those of the body term below, so a pair differs just
    // where a case says so.
    const auto header = [](const QString &name, ZStringCompareOptions options = NSCaseInsensitiveSearch) {
        return std::make_shared<ZHeaderTerm>("x", ZStringTerm::Contains, options, name);
    };
    const auto body = ZBodyTerm::termWithPattern("x", ZStringTerm::Contains);
    // The accepted shape is a header term on "*" followed by a body term with the same pattern,
    // style and options. The four refusals after it each alter one part: header name, options,
    // order, then the body's match style.
    EXPECT_TRUE(ostrel::isAnywhereTerm(*ZOrTerm::termWithTerm(header("*"), body)));
    EXPECT_FALSE(ostrel::isAnywhereTerm(*ZOrTerm::termWithTerm(header("Subject"), body)));
    EXPECT_FALSE(ostrel::isAnywhereTerm(*ZOrTerm::termWithTerm(header("*", 0), body)));
    EXPECT_FALSE(ostrel::isAnywhereTerm(*ZOrTerm::termWithTerm(body, header("*"))));
    EXPECT_FALSE(ostrel::isAnywhereTerm(
        *ZOrTerm::termWithTerm(header("*"), ZBodyTerm::termWithPattern("x", ZStringTerm::Equals))));

    // Both bounds are the same instant, so no date lies strictly between them, yet the term is
    // accepted. Recognition goes by the shape, Greater then Less, and not by whether the range can
    // match.
    EXPECT_TRUE(ostrel::isSentDateTerm(
        *ZAndTerm::termWithTerm(fixedSentDate(ZComparisonTerm::Greater), fixedSentDate(ZComparisonTerm::Less))));
    // A bound counted in days from now has the right class and comparison, but it is no fixed date
    // and so breaks the shape.
    const auto relative = ZSentDateTerm::termWithType(ZComparisonTerm::Less, -3, ZDateTerm::Day);
    EXPECT_FALSE(ostrel::isSentDateTerm(*ZAndTerm::termWithTerm(fixedSentDate(ZComparisonTerm::Greater), relative)));
    // The upper bound has the right comparison but reads the received date, so the pair is no sent
    // date range.
    EXPECT_FALSE(ostrel::isSentDateTerm(*ZAndTerm::termWithTerm(
        fixedSentDate(ZComparisonTerm::Greater),
        ZReceivedDateTerm::termWithType(ZComparisonTerm::Less, ZDate::withTimeIntervalSinceReferenceDate(1)))));
    // One bound alone is not a range.
    EXPECT_FALSE(ostrel::isSentDateTerm(*ZAndTerm::termWithTerms(ZSearchTermList{fixedSentDate(1)})));
}

TEST(ZCompoundTermsTest, TermsNameTheHeadersTheyRead)
{
    const auto from = ZFromStringTerm::termWithPattern("boss", 0);
    const auto subject = ZSubjectTerm::termWithPattern("offer", 0);
    const auto both = ZAndTerm::termWithTerm(from, subject);
    EXPECT_FALSE(both->needsToLoadAllHeaders());
    // The From term names two headers, and the names come out in the order of the terms.
    EXPECT_EQ(headerNames(*both), (QStringList{"From", "Sender", "Subject"}));
    // The name already present is compared without case: "subject" keeps its place and spelling,
    // and "Subject" is not added a second time.
    EXPECT_EQ(headerNames(*both, {"subject"}), (QStringList{"subject", "From", "Sender"}));

    struct Case {
        const char *name;
        std::shared_ptr<ZSearchTerm> term;
        bool needsAll;
        QStringList names;
    };
    // The two answers are independent. The or-term with a text term needs every header and still
    // names Subject, while the size and all terms need none and name none. A compound needs all
    // headers as soon as one of its terms does, also through a not-term, and a name met twice is
    // listed once.
    const QList<Case> cases = {
        {"not body", ZNotTerm::termWithTerm(ZBodyTerm::termWithPattern("x", 0)), true, {}},
        {"or with text", ZOrTerm::termWithTerm(subject, ZTextTerm::termWithPattern("x", 0)), true, {"Subject"}},
        {"attachment", ZAttachmentTerm::term(), true, {}},
        {"any header", ZHeaderTerm::termWithPattern("x", 0, "*"), true, {}},
        {"list header", ZHeaderTerm::termWithPattern("x", 0, "List-Id"), false, {"List-Id"}},
        {"header presence", ZHeadersTerm::termWithHeaderName("X-Spam"), false, {"X-Spam"}},
        {"Bcc", recipient(qint64(ZMessage::Bcc)), false, {"Bcc"}},
        {"Resent-Cc", recipient(qint64(ZMessage::ResentCc)), false, {"Resent-Cc"}},
        {"type out of range", recipient(42), false, {}},
        {"sent date", fixedSentDate(1), false, {"Date"}},
        {"in reply to", ZInReplyToTerm::termWithPattern("x"), false, {"In-Reply-To", "References"}},
        {"message id", ZMessageIDTerm::termWithPattern("x"), false, {"Message-ID"}},
        {"priority", ZXPriorityTerm::termWithType(ZComparisonTerm::Less, 3), false, {"X-Priority"}},
        {"size", ZSizeTerm::termWithType(ZComparisonTerm::Less, 3), false, {}},
        {"all", ZAllTerm::term(), false, {}},
        {"empty and", ZAndTerm::termWithTerms(ZSearchTermList{}), false, {}},
        {"accounts", ZOrTerm::termWithTerm(std::make_shared<ZAccountTerm>(), std::make_shared<ZAccountTerm>()), false,
         {}},
        {"repeated From", ZOrTerm::termWithTerm(from, ZNotTerm::termWithTerm(from)), false, {"From", "Sender"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.term->needsToLoadAllHeaders(), c.needsAll);
        EXPECT_EQ(headerNames(*c.term), c.names);
    }
}
