#pragma once
// ZEncoding: one charset of the sending list: its MIME name and two switches
// the user changes, whether the charset takes part in the automatic choice
// (uses) and whether the composer asks before sending in it (warns). Two
// encodings are equal when their names are, without regard to case.
//
// Archived (typedstream, class "ZEncoding", version 0) as three groups: the
// name as an object, then uses and warns as chars. Main thread only, like
// the list that holds it.

#include <QString>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZObject.h"
#include "Platform/text/ZStringEncoding.h"

class ZEncoding : public ZObject, public ZCoding {
    Z_OBJECT(ZEncoding)
public:
    // A null name (the unarchiver's blank object); uses on, warns off.
    ZEncoding() = default;
    explicit ZEncoding(const QString &mimeCharset) : _mimeCharset(mimeCharset) {}

    QString mimeCharset() const { return _mimeCharset; }
    // Through the charset table; ZNotFoundStringEncoding when it does not
    // know the name.
    ZStringEncoding stringEncoding() const;
    // The system's name of that encoding; null when there is none.
    QString localizedName() const;
    bool isAvailable() const;

    bool uses() const { return _uses; }
    void setUses(bool uses) { _uses = uses; }
    bool warns() const { return _warns; }
    void setWarns(bool warns) { _warns = warns; }

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    QString description() const override { return _mimeCharset; }

    void encodeWithCoder(ZArchiver &coder) const override;
    // Raises NSInvalidUnarchiveOperationException when the name is not a
    // string.
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QString _mimeCharset;
    bool _uses = true;
    bool _warns = false;
};
