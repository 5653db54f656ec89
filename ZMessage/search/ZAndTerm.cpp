/*
 * Combines search terms with and, or and not, and archives the resulting trees. The two list terms
 * share construction and coding through ZJunctionTerm and differ in how they evaluate; ZNotTerm
 * holds one term and codes itself. Decoding brackets the reading of sub-terms between
 * beginReadingTree and finishReadingTree, and stores them only after the second call returns.
 */
#include "ZMessage/search/ZAndTerm.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/search/ZSearchTermCoding.h"

Z_DEFINE_CLASS(ZAndTerm, ZSearchTerm, 0) {}
Z_DEFINE_CLASS(ZOrTerm, ZSearchTerm, 0) {}
Z_DEFINE_CLASS(ZNotTerm, ZSearchTerm, 0) {}

// Starts with an empty list rather than none, so two null arguments are archived as an empty
// array.
ZJunctionTerm::ZJunctionTerm(const std::shared_ptr<ZSearchTerm> &term,
                             const std::shared_ptr<ZSearchTerm> &other)
    : _terms(ZSearchTermList())
{
    if (term)
        _terms->append(term);
    if (other)
        _terms->append(other);
}

// Keeps the difference between no list and an empty one: nullopt leaves _terms unset, while a list
// of only nulls becomes an empty list.
ZJunctionTerm::ZJunctionTerm(const std::optional<ZSearchTermList> &terms)
{
    if (!terms)
        return;
    _terms.emplace();
    for (const auto &term : *terms) {
        if (term)
            _terms->append(term);
    }
}

void ZJunctionTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZSearchTerm::encodeWithCoder(coder);
    if (!_terms) {
        // An empty variant stands for no list; initWithCoder recognises it by isValid, so it stays
        // distinct from an empty array.
        coder.encodeObject(QVariant());
        return;
    }
    QVariantList list;
    list.reserve(_terms->size());
    for (const auto &term : *_terms)
        list.append(zVariant(term));
    coder.encodeObject(list);
}

void ZJunctionTerm::initWithCoder(ZUnarchiver &coder)
{
    ZSearchTerm::initWithCoder(coder);
    beginReadingTree();
    const QVariant value = coder.decodeObject();
    if (!value.isValid()) {
        // The early exit must also close the bracket opened by beginReadingTree.
        finishReadingTree({});
        return;
    }
    if (value.metaType() != QMetaType::fromType<QVariantList>())
        zm::raiseBadTermArchive(*this, "the sub-terms are not an array");
    // Kept aside until checked: a list that holds the term itself must not
    // stay behind in it.
    ZSearchTermList terms;
    for (const QVariant &element : value.toList()) {
        auto term = zObject<ZSearchTerm>(element);
        // Null entries are refused because matchesMessage calls the sub-terms without a null test.
        if (!term)
            zm::raiseBadTermArchive(*this, "a sub-term is not a search term");
        terms.append(term);
    }
    finishReadingTree(terms);
    _terms = terms;
}

std::shared_ptr<ZAndTerm> ZAndTerm::termWithTerm(const std::shared_ptr<ZSearchTerm> &term,
                                                 const std::shared_ptr<ZSearchTerm> &other)
{
    return std::make_shared<ZAndTerm>(term, other);
}

std::shared_ptr<ZAndTerm> ZAndTerm::termWithTerms(const std::optional<ZSearchTermList> &terms)
{
    return std::make_shared<ZAndTerm>(terms);
}

bool ZAndTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    // Without this test an empty list would skip the loop and match every message.
    if (!_terms || _terms->isEmpty())
        return false;
    for (const auto &term : *_terms) {
        if (!term->matchesMessage(message))
            return false;
    }
    return true;
}

std::shared_ptr<ZOrTerm> ZOrTerm::termWithTerm(const std::shared_ptr<ZSearchTerm> &term,
                                               const std::shared_ptr<ZSearchTerm> &other)
{
    return std::make_shared<ZOrTerm>(term, other);
}

std::shared_ptr<ZOrTerm> ZOrTerm::termWithTerms(const std::optional<ZSearchTermList> &terms)
{
    return std::make_shared<ZOrTerm>(terms);
}

bool ZOrTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    if (!_terms)
        return false;
    for (const auto &term : *_terms) {
        if (term->matchesMessage(message))
            return true;
    }
    return false;
}

std::shared_ptr<ZNotTerm> ZNotTerm::termWithTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    return std::make_shared<ZNotTerm>(term);
}

bool ZNotTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    // Only a missing term is special: negating an empty ZAndTerm gives true, because that term
    // answers false.
    return _term && !_term->matchesMessage(message);
}

void ZNotTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZSearchTerm::encodeWithCoder(coder);
    coder.encodeObject(_term);
}

void ZNotTerm::initWithCoder(ZUnarchiver &coder)
{
    ZSearchTerm::initWithCoder(coder);
    beginReadingTree();
    auto term = zm::decodeTerm<ZSearchTerm>(coder, *this, "the negated term is not a search term");
    // A missing term is passed as an empty list, so the list never holds a null.
    finishReadingTree(term ? ZSearchTermList{term} : ZSearchTermList());
    _term = term;
}
