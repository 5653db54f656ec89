#pragma once
// The presence terms: ZHeadersTerm matches a message that holds at least one
// header of its name (archived after the base as "@" the name; a null name
// matches nothing), ZAttachmentTerm a message from which at least one
// attachment is collected (no fields). A null message matches neither.
// Immutable; any thread.

#include <QString>

#include "ZMessage/search/ZSearchTerm.h"

class ZHeadersTerm : public ZSearchTerm {
    Z_OBJECT(ZHeadersTerm)
public:
    ZHeadersTerm() = default;
    explicit ZHeadersTerm(const QString &headerName) : _headerName(headerName) {}
    static std::shared_ptr<ZHeadersTerm> termWithHeaderName(const QString &headerName);

    const QString &headerName() const { return _headerName; }

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QString _headerName;
};

class ZAttachmentTerm : public ZSearchTerm {
    Z_OBJECT(ZAttachmentTerm)
public:
    ZAttachmentTerm() = default;
    static std::shared_ptr<ZAttachmentTerm> term();

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    bool needsToLoadAllHeaders() const override;
};
