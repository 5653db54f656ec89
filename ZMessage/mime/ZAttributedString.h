#pragma once
// ZAttributedString is the object of an HTML body: text with the styles of
// the document it came from. The message model itself keeps only the plain
// text; the application's HTML import returns a subclass that also holds its
// rich document, and every reader that wants plain text (search terms, the
// text walker's callers) asks string().
//
// Immutable once made; any thread may read it.

#include <QString>

#include "Platform/runtime/ZObject.h"

class ZAttributedString : public ZObject {
    Z_OBJECT(ZAttributedString)
public:
    ZAttributedString() = default;
    explicit ZAttributedString(const QString &string) : _string(string) {}

    // The plain text.
    virtual QString string() const { return _string; }
    QString description() const override { return string(); }

private:
    QString _string;
};
