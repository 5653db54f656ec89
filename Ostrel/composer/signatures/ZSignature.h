#pragma once
// ZSignature: a named piece of text the composer puts into a message. Its
// identifier (the decimal text of a number of seconds) is given by the
// signature manager when the signature joins the list and never changes, so
// an account that names it keeps pointing to it across renames and moves.
//
// Immutable once made (archive reading fills a new object before anyone
// sees it): an edit makes a new signature with the same identifier, which
// the manager swaps in under its lock, so a job thread never reads a
// half-edited one. Any thread.
//
// Archived as class "ZSignature", version 0: the identifier, the name and
// the contents, each an object. Contents stored as an attributed string by
// older versions read as their characters.

#include <QString>
#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZObject.h"

extern const QString ZSignatureNameDidChangeNotification; // "ZSignatureNameDidChangeNotification"

class ZSignature : public ZObject, public ZCoding {
    Z_OBJECT(ZSignature)
public:
    // No name, no contents, no identifier (and what the archive fills).
    ZSignature() = default;
    ZSignature(const QString &name, const QString &contents);

    static std::shared_ptr<ZSignature> signatureWithName(const QString &name, const QString &contents);

    // Null until the signature joins the manager's list.
    QString identifier() const { return _identifier; }
    QString name() const { return _name; }
    // The contents with every line end (CR LF, CR, LF, U+2028, U+2029) made
    // one LF; null when there are none.
    QString contents() const;
    // The contents as stored.
    QString storedContents() const { return _contents; }

    // The same name and contents without an identifier (a duplicate).
    std::shared_ptr<ZSignature> copy() const;
    // Edits: the same identifier with another name or other contents.
    std::shared_ptr<ZSignature> copyWithName(const QString &name) const;
    std::shared_ptr<ZSignature> copyWithContents(const QString &contents) const;
    // For the manager: the same name and contents with this identifier.
    std::shared_ptr<ZSignature> copyWithIdentifier(const QString &identifier) const;

    // The same object, or a signature with an equal identifier; a signature
    // without one equals only itself.
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    QString description() const override;

    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QString _identifier;
    QString _name;
    QString _contents;
};

namespace ostrel {
// Every line end of the text made one LF.
QString textWithLineFeeds(const QString &text);
} // namespace ostrel
