#pragma once
// ZContentDisposition is the value of a Content-Disposition field: the
// disposition type ("inline", "attachment" or any other token, spelling
// kept) and its parameters (filename, dates, size).
//
// Used by one thread at a time.

#include <QByteArray>
#include <QString>
#include <memory>

#include "ZMessage/mime/ZMimeHeader.h"

extern const QString ZDispositionTypeInline;     // "inline"
extern const QString ZDispositionTypeAttachment; // "attachment"

class ZContentDisposition : public ZMimeHeader {
    Z_OBJECT(ZContentDisposition)
public:
    // An "attachment" disposition without parameters.
    ZContentDisposition();
    // The given type (null allowed) without parameters.
    explicit ZContentDisposition(const QString &disposition);
    static std::shared_ptr<ZContentDisposition> contentDisposition();
    static std::shared_ptr<ZContentDisposition>
    contentDispositionWithDisposition(const QString &disposition);
    // Parses a raw field value (without the field name). Raises
    // ZParseException when it does not begin with a token.
    static std::shared_ptr<ZContentDisposition> contentDispositionWithData(const QByteArray &data);

    // Compare it with ZDispositionTypeAttachment or ZDispositionTypeInline
    // without regard to case.
    const QString &disposition() const { return m_disposition; }
    void setDisposition(const QString &disposition) { m_disposition = disposition; }

    // The disposition and the decoded parameters, for display and logs.
    QString string() const override;
    // The field value for output, folded after "Content-Disposition: "; null
    // without a disposition.
    QByteArray data() const override;

private:
    void parse(const QByteArray &data);

    QString m_disposition;
};
