#pragma once
// The string terms over one envelope text of a message:
//   ZSubjectTerm     the decoded Subject
//   ZInReplyToTerm   the In-Reply-To message ID, or without one the last
//                    of the References; made to compare whole and without
//                    case (Equals, case-insensitive and literal)
//   ZMessageIDTerm   the Message-ID; made to contain the pattern, without
//                    case
// None adds a field; each is archived as its ZStringTerm. A null message,
// or one without the text, does not match. Immutable; any thread.

#include "ZMessage/search/ZStringTerm.h"

class ZSubjectTerm : public ZStringTerm {
    Z_OBJECT(ZSubjectTerm)
public:
    using ZStringTerm::ZStringTerm;
    ZSubjectTerm() = default;
    static std::shared_ptr<ZSubjectTerm> termWithPattern(const QString &pattern, qint64 matchStyle);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
};

class ZInReplyToTerm : public ZStringTerm {
    Z_OBJECT(ZInReplyToTerm)
public:
    using ZStringTerm::ZStringTerm;
    ZInReplyToTerm() = default;
    static std::shared_ptr<ZInReplyToTerm> termWithPattern(const QString &pattern);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
};

class ZMessageIDTerm : public ZStringTerm {
    Z_OBJECT(ZMessageIDTerm)
public:
    using ZStringTerm::ZStringTerm;
    ZMessageIDTerm() = default;
    static std::shared_ptr<ZMessageIDTerm> termWithPattern(const QString &pattern);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
};
