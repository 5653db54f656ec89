#pragma once
// Comparison terms compare a value taken from the message with the term's
// value under one of six comparison types; the comparison is always the
// message's value against the term's. ZComparisonTerm holds the type
// (archived as "i", its low 32 bits); ZNumberTerm adds a number (archived as
// "@") and its subclasses pick the message's value:
//   ZSizeTerm            the message size in bytes
//   ZAttachmentSizeTerm  each attachment's size; one that matches is enough
//   ZXPriorityTerm       the X-Priority level
// A type outside 1 to 6, a missing number and a null message match
// nothing. The date terms are in ZDateTerm.h. Immutable; any thread.

#include <QVariant>
#include <compare>

#include "ZMessage/search/ZSearchTerm.h"

class ZComparisonTerm : public ZSearchTerm {
    Z_OBJECT(ZComparisonTerm)
public:
    // Comparison types: the message's value is ... the term's.
    static constexpr qint64 Less = 1;
    static constexpr qint64 LessOrEqual = 2;
    static constexpr qint64 Equal = 3;
    static constexpr qint64 NotEqual = 4;
    static constexpr qint64 GreaterOrEqual = 5;
    static constexpr qint64 Greater = 6;

    ZComparisonTerm() : ZComparisonTerm(Equal) {}
    explicit ZComparisonTerm(qint64 type) : _type(type) {}

    qint64 type() const { return _type; }

    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

protected:
    // Whether an ordering of the message's value against the term's passes
    // the type; unordered values (NaN) pass none.
    bool acceptsOrdering(std::partial_ordering order) const;

private:
    qint64 _type;
};

class ZNumberTerm : public ZComparisonTerm {
    Z_OBJECT(ZNumberTerm)
public:
    ZNumberTerm() = default;
    // The number is a QVariant holding an integer or real; empty for none.
    ZNumberTerm(qint64 type, const QVariant &number) : ZComparisonTerm(type), _number(number) {}

    const QVariant &number() const { return _number; }
    // Whether the number compares with the term's as the type says; an empty
    // or non-numeric value, or no term number, answers false.
    bool matchesNumber(const QVariant &number) const;

    // Abstract: raises NSGenericException (subclassResponsibility).
    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    // Refuses a value that is not a number.
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QVariant _number;
};

class ZSizeTerm : public ZNumberTerm {
    Z_OBJECT(ZSizeTerm)
public:
    ZSizeTerm() = default;
    ZSizeTerm(qint64 type, quint64 size) : ZNumberTerm(type, QVariant::fromValue(size)) {}
    static std::shared_ptr<ZSizeTerm> termWithType(qint64 type, quint64 size);

    quint64 size() const { return number().toULongLong(); }

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
};

class ZAttachmentSizeTerm : public ZNumberTerm {
    Z_OBJECT(ZAttachmentSizeTerm)
public:
    ZAttachmentSizeTerm() = default;
    ZAttachmentSizeTerm(qint64 type, quint64 size) : ZNumberTerm(type, QVariant::fromValue(size)) {}
    static std::shared_ptr<ZAttachmentSizeTerm> termWithType(qint64 type, quint64 size);

    quint64 size() const { return number().toULongLong(); }

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    bool needsToLoadAllHeaders() const override;
};

class ZXPriorityTerm : public ZNumberTerm {
    Z_OBJECT(ZXPriorityTerm)
public:
    ZXPriorityTerm() = default;
    ZXPriorityTerm(qint64 type, qint64 xPriority) : ZNumberTerm(type, QVariant::fromValue(xPriority)) {}
    static std::shared_ptr<ZXPriorityTerm> termWithType(qint64 type, qint64 xPriority);

    // The stored level when it lies between 1 and 5, else 3 (normal); the
    // comparison uses the stored number itself.
    qint64 xPriority() const;

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
};
