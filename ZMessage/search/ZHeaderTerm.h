#pragma once
// ZHeaderTerm: a string term over the values of one named header, each
// decoded for display in the message's corrected charset; with the name "*"
// over every header as "Name: value", as ZTextTerm tries them. A null or
// empty name, and a null message, match nothing. Archived as its ZStringTerm
// and then "@" the header name. Immutable; any thread.

#include "ZMessage/search/ZStringTerm.h"

class ZHeaderTerm : public ZStringTerm {
    Z_OBJECT(ZHeaderTerm)
public:
    ZHeaderTerm() = default;
    ZHeaderTerm(const QString &pattern, qint64 matchStyle, const QString &headerName)
        : ZStringTerm(pattern, matchStyle), _headerName(headerName) {}
    ZHeaderTerm(const QString &pattern, qint64 matchStyle, ZStringCompareOptions options,
                const QString &headerName)
        : ZStringTerm(pattern, matchStyle, options), _headerName(headerName) {}
    static std::shared_ptr<ZHeaderTerm> termWithPattern(const QString &pattern, qint64 matchStyle,
                                                        const QString &headerName);

    const QString &headerName() const { return _headerName; }

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    bool needsToLoadAllHeaders() const override;
    void getHeaderNames(QStringList &names) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QString _headerName;
};
