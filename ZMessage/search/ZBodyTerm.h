#pragma once
// The string terms that read a message's content:
//   ZBodyTerm           the plain text parts (a styled text as its string)
//   ZTextTerm           the plain text parts, then every header decoded for
//                       display ("Name: value") in the message's corrected
//                       charset
//   ZSourceTerm         the whole message as written, read as UTF-8 or,
//                       when the bytes are not UTF-8, as Latin-1, so that
//                       8-bit mail can match
//   ZAttachmentNameTerm the file name of every attachment
// None adds a field; each is archived as its ZStringTerm. A null message,
// and a message without any of the texts, does not match. Immutable; any
// thread.

#include <QStringList>

#include "ZMessage/search/ZStringTerm.h"

class ZBodyTerm : public ZStringTerm {
    Z_OBJECT(ZBodyTerm)
public:
    using ZStringTerm::ZStringTerm;
    ZBodyTerm() = default;
    static std::shared_ptr<ZBodyTerm> termWithPattern(const QString &pattern, qint64 matchStyle);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    bool needsToLoadAllHeaders() const override;
};

class ZTextTerm : public ZStringTerm {
    Z_OBJECT(ZTextTerm)
public:
    using ZStringTerm::ZStringTerm;
    ZTextTerm() = default;
    static std::shared_ptr<ZTextTerm> termWithPattern(const QString &pattern, qint64 matchStyle);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    bool needsToLoadAllHeaders() const override;
};

class ZSourceTerm : public ZStringTerm {
    Z_OBJECT(ZSourceTerm)
public:
    using ZStringTerm::ZStringTerm;
    ZSourceTerm() = default;
    static std::shared_ptr<ZSourceTerm> termWithPattern(const QString &pattern, qint64 matchStyle);

    // Exceptions of the message writer pass through.
    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    bool needsToLoadAllHeaders() const override;

    // The largest buffer reserved up front from the size a message reports;
    // past it the buffer grows with what is written.
    static constexpr qint64 maxInitialCapacityBytes = 1 << 20;
    // The buffer reserved when the size is not known.
    static constexpr qint64 unknownSizeCapacityBytes = 8192;
};

class ZAttachmentNameTerm : public ZStringTerm {
    Z_OBJECT(ZAttachmentNameTerm)
public:
    using ZStringTerm::ZStringTerm;
    ZAttachmentNameTerm() = default;
    static std::shared_ptr<ZAttachmentNameTerm> termWithPattern(const QString &pattern,
                                                                qint64 matchStyle);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    bool needsToLoadAllHeaders() const override;
};

namespace zm {
// The texts of a message's plain text parts, in tree order.
QStringList plainBodyTexts(const std::shared_ptr<ZMessage> &message);
// Every header of the message as "Name: value" decoded in its corrected
// charset, in order.
QStringList headerDescriptions(const std::shared_ptr<ZMessage> &message);
} // namespace zm
