#pragma once
// ZIMAPCommandArgument: one operation of the offline command log of an IMAP
// account (ZIMAPCommandCache): a flag change, a copy, a move, a delete or an
// append, with the mirror folder names and UID sets it works on, and its
// array form in the log's file. A value: every field is copied when stored.
// One thread at a time (the cache's lock guards the log's arguments).

#include <QString>
#include <QVariant>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZFlags;
class ZSequenceSet;

class ZIMAPCommandArgument : public ZObject {
    Z_OBJECT(ZIMAPCommandArgument)
public:
    enum Type : qint64 { Store = 1, Copy = 2, Move = 3, Expunge = 4, Append = 5 };
    using Ref = std::shared_ptr<ZIMAPCommandArgument>;
    using Set = std::shared_ptr<const ZSequenceSet>;
    using Flags = std::shared_ptr<const ZFlags>;

    static Ref storeArgument(const QString &folderName, const Set &UIDs, bool temporary, const Flags &flagsToAdd,
                             const Flags &flagsToRemove);
    // type: Copy or Move.
    static Ref transferArgument(qint64 type, const QString &folderName, const Set &UIDs, bool temporary,
                                const QString &destinationFolderName, const Set &destinationUIDs);
    static Ref expungeArgument(const QString &folderName, const Set &UIDs, bool temporary);
    static Ref appendArgument(const QString &destinationFolderName, const Set &destinationUIDs);

    // The argument an array of the log's file describes; null unless it is
    // an array of a known type with exactly that type's number of elements.
    // Elements of the wrong kind read as missing. The version is accepted
    // and not used.
    static Ref IMAPCommandArgumentWithPropertyList(const QVariant &propertyList, qint64 version);
    QVariantList propertyList() const;

    qint64 type() const { return _type; }
    // Null (false) for a field the type lacks.
    QString folderName() const { return _folderName; }
    Set UIDSet() const { return _UIDSet; }
    bool isTemporaryUID() const { return _temporary; }
    Flags flagsToAdd() const { return _flagsToAdd; }
    Flags flagsToRemove() const { return _flagsToRemove; }
    QString destinationFolderName() const { return _destinationFolderName; }
    Set destinationUIDSet() const { return _destinationUIDSet; }

    // Raise NSInternalInconsistencyException for a type without that field.
    void setUIDSet(const Set &UIDs);
    void setDestinationUIDSet(const Set &UIDs);

    // "INBOX: STORE 1:3 +FLAGS (\Seen) -FLAGS ()" and the like; empty for an
    // unknown type.
    QString description() const override;
    bool isEqual(const ZObject &other) const override;

    // The largest signed 64-bit integer: a missing value in the array form.
    static constexpr qint64 missingValue = 9223372036854775807LL;

private:
    qint64 _type = 0;
    QString _folderName;
    Set _UIDSet;
    bool _temporary = false;
    Flags _flagsToAdd;
    Flags _flagsToRemove;
    QString _destinationFolderName;
    Set _destinationUIDSet;
};
