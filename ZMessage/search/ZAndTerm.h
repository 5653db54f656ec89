#pragma once
// The logical terms: ZAndTerm (all sub-terms match), ZOrTerm (one sub-term
// matches) and ZNotTerm (the negated term does not match). An empty or
// missing list of sub-terms matches nothing, and so does a ZNotTerm without
// a term. Evaluation stops at the first answer that decides, in list order.
// Archived as the sub-term array (ZAndTerm, ZOrTerm) or the negated term
// (ZNotTerm), one "@" group after the base's fields.

#include <QList>
#include <optional>

#include "ZMessage/search/ZSearchTerm.h"

using ZSearchTermList = QList<std::shared_ptr<ZSearchTerm>>;

// What ZAndTerm and ZOrTerm share: the sub-terms, a list or none (nullopt)
// when the term was made from a missing list; terms kept are never null. Not
// a registered class: archives name ZSearchTerm as the base of both.
class ZJunctionTerm : public ZSearchTerm {
public:
    const std::optional<ZSearchTermList> &terms() const { return _terms; }

    // Each sub-term in order: all headers when any needs them; the names
    // each adds.
    bool needsToLoadAllHeaders() const override;
    void getHeaderNames(QStringList &names) const override;

    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

protected:
    ZJunctionTerm() = default;
    ZJunctionTerm(const std::shared_ptr<ZSearchTerm> &term, const std::shared_ptr<ZSearchTerm> &other);
    explicit ZJunctionTerm(const std::optional<ZSearchTermList> &terms);

    std::optional<ZSearchTermList> _terms;
};

class ZAndTerm : public ZJunctionTerm {
    Z_OBJECT(ZAndTerm)
public:
    ZAndTerm() = default;
    // The non-null ones of the two, in that order.
    ZAndTerm(const std::shared_ptr<ZSearchTerm> &term, const std::shared_ptr<ZSearchTerm> &other)
        : ZJunctionTerm(term, other) {}
    // A copy of the list (null entries left out); nullopt keeps none.
    explicit ZAndTerm(const std::optional<ZSearchTermList> &terms) : ZJunctionTerm(terms) {}
    static std::shared_ptr<ZAndTerm> termWithTerm(const std::shared_ptr<ZSearchTerm> &term,
                                                  const std::shared_ptr<ZSearchTerm> &other);
    static std::shared_ptr<ZAndTerm> termWithTerms(const std::optional<ZSearchTermList> &terms);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
};

class ZOrTerm : public ZJunctionTerm {
    Z_OBJECT(ZOrTerm)
public:
    ZOrTerm() = default;
    ZOrTerm(const std::shared_ptr<ZSearchTerm> &term, const std::shared_ptr<ZSearchTerm> &other)
        : ZJunctionTerm(term, other) {}
    explicit ZOrTerm(const std::optional<ZSearchTermList> &terms) : ZJunctionTerm(terms) {}
    static std::shared_ptr<ZOrTerm> termWithTerm(const std::shared_ptr<ZSearchTerm> &term,
                                                 const std::shared_ptr<ZSearchTerm> &other);
    static std::shared_ptr<ZOrTerm> termWithTerms(const std::optional<ZSearchTermList> &terms);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
};

class ZNotTerm : public ZSearchTerm {
    Z_OBJECT(ZNotTerm)
public:
    ZNotTerm() = default;
    // The term is kept, not copied; null matches nothing.
    explicit ZNotTerm(const std::shared_ptr<ZSearchTerm> &term) : _term(term) {}
    static std::shared_ptr<ZNotTerm> termWithTerm(const std::shared_ptr<ZSearchTerm> &term);

    const std::shared_ptr<ZSearchTerm> &term() const { return _term; }

    // Those of its term.
    bool needsToLoadAllHeaders() const override;
    void getHeaderNames(QStringList &names) const override;

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    std::shared_ptr<ZSearchTerm> _term;
};
