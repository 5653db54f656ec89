#pragma once
// ZContent is a body in raw form: named bytes, free of any transfer
// encoding, with a content type. ZFileContent holds a file or named bytes,
// ZPartContent the decoded body of a part. A content representation turns it
// into an object (ZContentRep).
//
// Used by one thread at a time.

#include <QByteArray>
#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZContentType;

class ZContent : public ZObject {
    Z_OBJECT(ZContent)
public:
    // A file name, or the empty text.
    virtual QString name() = 0;
    // Null when the content has no type.
    virtual std::shared_ptr<ZContentType> contentType() = 0;
    // The body bytes; null when there are none.
    virtual QByteArray content() = 0;
};
