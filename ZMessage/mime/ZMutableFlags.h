#pragma once
// ZMutableFlags: message flags that can be changed (see ZFlags for the
// values, the comparisons and the archived form). Mutable flags are always
// objects of their own, never the shared instances. One thread at a time.

#include "ZMessage/mime/ZFlags.h"

class ZMutableFlags : public ZFlags {
    Z_OBJECT(ZMutableFlags)
public:
    using Ref = std::shared_ptr<ZMutableFlags>;

    ZMutableFlags() = default;
    explicit ZMutableFlags(quint32 systemFlags, const QStringList &userFlags = {});

    static Ref flagsWithSystemFlags(quint32 systemFlags, const QStringList &userFlags = {});
    static Ref flagsWithUserFlag(const QString &name);
    static Ref flagsWithFlags(const ZFlags *flags);

    // Takes the other's word and user flags; null clears everything.
    void setFlags(const ZFlags *flags);
    void setSystemFlags(quint32 flags) { _systemFlags = flags; }
    void addSystemFlags(quint32 flags) { _systemFlags |= flags; }
    void removeSystemFlags(quint32 flags) { _systemFlags &= ~flags; }
    void removeAllSystemFlags() { _systemFlags = 0; }
    // Adds the name unless a flag equal without regard to case is there (its
    // spelling stays); null does nothing.
    void addUserFlag(const QString &name);
    void removeUserFlag(const QString &name);
    // ORs the word and adds the user flags that are not there; null does nothing.
    void addFlags(const ZFlags *flags);
    // Clears the other's bits and removes its user flags; null does nothing.
    void removeFlags(const ZFlags *flags);
    void removeAllFlags();
    void removeAllUserFlags() { removeAllUserFlagEntries(); }
};
