#pragma once
// ZFlags: the flags of one message: a 32-bit word of system flags and a set of
// user flags (keywords) whose names compare without regard to case; a name
// keeps the spelling it was first added with, and names come back in the
// order they were added. ZFlags objects are immutable: any thread may share
// them. The factories answer, for the 64 words of the six message flags with
// no user flag, shared instances that live as long as the process. Compare
// flags with isEqual, not by pointer: a constructed ZFlags is an object of
// its own. ZMutableFlags can be changed and belongs to one thread at a time;
// keep a copy() of flags you are handed when they must not change under you.
//
// Names are interned in two process-wide tables, so equal names share one
// string: the key cache (a name as given to its lower-case key) and the name
// pool. Each has a lock; the key cache's lock is taken before the pool's,
// never the reverse, and neither is held while calling out. The tables stop
// growing at maxSharedNames entries (names past that are simply not shared),
// so a peer that invents keywords cannot make them grow without end.
//
// Archived form (typedstream): the word as "i", then one "@" object: a
// dictionary from each lower-case key to its name, or nil without user
// flags. ZFlags and ZMutableFlags archive under their own class names, with
// version 0. Reading renames each name found in the table of
// setCorrectedUserFlags, and gives the shared instance for plain system
// flags.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZObject.h"

class ZMutableFlags;

class ZFlags : public ZObject, public ZCoding {
    Z_OBJECT(ZFlags)
public:
    using Ref = std::shared_ptr<ZFlags>;

    // System flags.
    static constexpr quint32 Answered = 0x01;
    static constexpr quint32 Deleted = 0x02;
    static constexpr quint32 Draft = 0x04;
    static constexpr quint32 Flagged = 0x08;
    static constexpr quint32 Recent = 0x10;
    static constexpr quint32 Seen = 0x20;
    // In a folder's permanent flags: any new keyword may be stored.
    static constexpr quint32 AnyKeyword = 0x80000000;

    static constexpr qsizetype maxSharedNames = 4096;

    // Immutable flags; the shared instance when the word is 63 or less and no
    // user flag is given. Null names are skipped; names equal without regard
    // to case make one flag, spelled as the first of them.
    static Ref flags();
    static Ref flagsWithSystemFlags(quint32 systemFlags, const QStringList &userFlags = {});
    static Ref flagsWithUserFlag(const QString &name);
    // The other's word and user flags (a mutable one's as they are now); no
    // flags for null.
    static Ref flagsWithFlags(const ZFlags *flags);

    // Separate objects; prefer the factories.
    ZFlags();
    explicit ZFlags(quint32 systemFlags, const QStringList &userFlags = {});

    // The renaming table applied to user flags read from archives (name found
    // to name used). Set once at start-up, before archives are read.
    static QHash<QString, QString> correctedUserFlags();
    static void setCorrectedUserFlags(const QHash<QString, QString> &table);

    // True without system and user flags.
    bool isEmpty() const;
    quint32 systemFlags() const { return _systemFlags; }
    // The names as first added, in the order added; empty when none.
    QStringList userFlags() const;
    qint64 numberOfUserFlags() const { return _userFlags.size(); }

    // True when flags is not 0 and all its bits are set.
    bool containsSystemFlags(quint32 flags) const;
    // Without regard to case; false for a null name.
    bool containsUserFlag(const QString &name) const;
    // True when all the other's system bits and user flags are here; flags
    // without user flags must have a bit set, so empty flags are never
    // contained. False for null.
    bool containsFlags(const ZFlags *flags) const;
    // True when any system bit or user flag of the other is here; false for null.
    bool intersectsFlags(const ZFlags *flags) const;
    // Same word and the same user flags without regard to case; false for null.
    bool isEqualToFlags(const ZFlags *flags) const;

    // Equal to any ZFlags or ZMutableFlags that isEqualToFlags.
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    // "<ZFlags 0x21 Work Junk>".
    QString description() const override;

    // Immutable flags of the same value: the receiver itself when it is
    // immutable and owned by a shared_ptr, else new (or shared) flags.
    Ref copy() const;
    // New mutable flags of the same value.
    std::shared_ptr<ZMutableFlags> mutableCopy() const;

    void encodeWithCoder(ZArchiver &coder) const override;
    // Throws NSInvalidUnarchiveOperationException when the object is not a
    // dictionary of string names (the archive is not one of ours).
    void initWithCoder(ZUnarchiver &coder) override;
    std::shared_ptr<ZObject> awakeAfterUsingCoder(ZUnarchiver &coder) override;

protected:
    struct UserFlag {
        QString key;  // shared lower-case form
        QString name; // shared name as first added
    };

    // The shared lower-case key of a name (null for null), and the shared
    // copy of a name.
    static QString keyForUserFlag(const QString &name);
    static QString sharedName(const QString &name);

    // Adds a flag unless its key is there.
    void addUserFlagEntry(const QString &key, const QString &name);
    void addNamedUserFlag(const QString &name);
    // Removes the flags of these keys, keeping the order of the others.
    void removeUserFlagKeys(const QList<QString> &keys);
    void removeAllUserFlagEntries();
    static const QList<UserFlag> &userFlagEntriesOf(const ZFlags &flags) { return flags._userFlags; }

    quint32 _systemFlags = 0;

private:
    QList<UserFlag> _userFlags;
    QHash<QString, qsizetype> _keyIndex; // key to position in _userFlags
};
