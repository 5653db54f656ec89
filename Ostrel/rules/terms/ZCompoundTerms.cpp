/*
 * Builds and recognises search terms that stand for one criteria row but are stored as a junction
 * of simpler terms. The builders assemble a fixed list of sub-terms and wrap it in an or-term. The
 * recognisers go the other way: they check the number of sub-terms, then cast each to the class
 * expected at its position, then compare their contents. Position counts, so a builder and its
 * recogniser must change together.
 */
#include "Ostrel/rules/terms/ZCompoundTerms.h"

#include "Ostrel/composer/addressbook/ZAddressBookTerm.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"

namespace ostrel {

namespace {

const QString anyHeader = QStringLiteral("*");

bool sameStringCriterion(const ZStringTerm &a, const ZStringTerm &b)
{
    return a.pattern() == b.pattern() && a.matchStyle() == b.matchStyle() && a.options() == b.options();
}

// Gives null both for a missing list and for a wrong count, so after one null test callers may
// index up to count - 1.
const ZSearchTermList *subTermsOfCount(const ZJunctionTerm &term, qsizetype count)
{
    const auto &terms = term.terms();
    return terms && terms->size() == count ? &*terms : nullptr;
}

// The cast gives null for any other class of term, which the first half of the test turns into
// false.
bool hasFixedSentDate(const std::shared_ptr<ZSearchTerm> &term)
{
    const auto date = std::dynamic_pointer_cast<ZSentDateTerm>(term);
    return date && date->date().has_value();
}

} // namespace

std::shared_ptr<ZOrTerm> anyRecipientStringTermWithPattern(const QString &pattern, qint64 matchStyle)
{
    ZSearchTermList terms;
    for (const auto type : {ZMessage::To, ZMessage::Cc, ZMessage::Bcc})
        terms << std::make_shared<ZRecipientStringTerm>(pattern, matchStyle, qint64(type));
    return ZOrTerm::termWithTerms(terms);
}

std::shared_ptr<ZOrTerm> anyRecipientABTermWithGroup(const std::shared_ptr<ZObject> &group)
{
    ZSearchTermList terms;
    for (const auto type : {ZMessage::To, ZMessage::Cc, ZMessage::Bcc})
        terms << ZABRecipientTerm::termWithGroup(group, qint64(type));
    return ZOrTerm::termWithTerms(terms);
}

bool isSentDateTerm(const ZAndTerm &term)
{
    const ZSearchTermList *terms = subTermsOfCount(term, 2);
    return terms && hasFixedSentDate(terms->at(0)) && hasFixedSentDate(terms->at(1));
}

bool isAnywhereTerm(const ZOrTerm &term)
{
    const ZSearchTermList *terms = subTermsOfCount(term, 2);
    if (!terms)
        return false;
    const auto header = std::dynamic_pointer_cast<ZHeaderTerm>(terms->at(0));
    const auto body = std::dynamic_pointer_cast<ZBodyTerm>(terms->at(1));
    // Only header first, body second is accepted; the same two terms in reverse order fail the
    // casts.
    return header && body && header->headerName() == anyHeader && sameStringCriterion(*header, *body);
}

bool isAnyRecipientStringTerm(const ZOrTerm &term)
{
    const ZSearchTermList *terms = subTermsOfCount(term, 3);
    if (!terms)
        return false;
    std::shared_ptr<ZRecipientStringTerm> recipients[3];
    for (qsizetype i = 0; i < 3; ++i) {
        recipients[i] = std::dynamic_pointer_cast<ZRecipientStringTerm>(terms->at(i));
        // The index doubles as the expected recipient type, so this fits the builder's To, Cc, Bcc
        // order only while those constants are 0, 1 and 2.
        if (!recipients[i] || recipients[i]->type() != i)
            return false;
    }
    // Comparing the first with each of the others is enough, since equality carries over to the
    // second and third.
    return sameStringCriterion(*recipients[0], *recipients[1]) && sameStringCriterion(*recipients[0], *recipients[2]);
}

bool isAnyRecipientABTerm(const ZOrTerm &term)
{
    const ZSearchTermList *terms = subTermsOfCount(term, 3);
    if (!terms)
        return false;
    std::shared_ptr<ZABRecipientTerm> recipients[3];
    for (qsizetype i = 0; i < 3; ++i) {
        recipients[i] = std::dynamic_pointer_cast<ZABRecipientTerm>(terms->at(i));
        if (!recipients[i] || recipients[i]->type() != i)
            return false;
    }
    // The stored group too: without the plug-in no group is found, and
    // terms on different groups must not pass for one.
    const auto first = recipients[0]->group();
    for (qsizetype i = 1; i < 3; ++i) {
        const auto other = recipients[i]->group();
        // Two null groups pass through the pointer comparison; one null and one set fails, and
        // isEqual is reached only when both exist.
        if (other != first && !(other && first && other->isEqual(*first)))
            return false;
        if (recipients[i]->groupId() != recipients[0]->groupId()
            || recipients[i]->groupName() != recipients[0]->groupName())
            return false;
    }
    return true;
}

} // namespace ostrel
