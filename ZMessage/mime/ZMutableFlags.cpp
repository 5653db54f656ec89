/*
 * Changes a flag set in place: system flags as bits of one 32-bit word, user flags as key and name
 * entries kept by the base class. Entries are matched by key, and the name is just the spelling
 * that goes with it.
 */
#include "ZMessage/mime/ZMutableFlags.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZMutableFlags, ZFlags, 0) {}

ZMutableFlags::ZMutableFlags(quint32 systemFlags, const QStringList &userFlags)
    : ZFlags(systemFlags, userFlags)
{}

ZMutableFlags::Ref ZMutableFlags::flagsWithSystemFlags(quint32 systemFlags,
                                                       const QStringList &userFlags)
{
    return std::make_shared<ZMutableFlags>(systemFlags, userFlags);
}

ZMutableFlags::Ref ZMutableFlags::flagsWithUserFlag(const QString &name)
{
    auto flags = std::make_shared<ZMutableFlags>();
    flags->addUserFlag(name);
    return flags;
}

ZMutableFlags::Ref ZMutableFlags::flagsWithFlags(const ZFlags *flags)
{
    auto made = std::make_shared<ZMutableFlags>();
    made->setFlags(flags);
    return made;
}

void ZMutableFlags::setFlags(const ZFlags *flags)
{
    // Without this test, setting the flags from themselves would clear them first and then copy
    // nothing back.
    if (flags == this)
        return;
    removeAllFlags();
    addFlags(flags);
}

void ZMutableFlags::addUserFlag(const QString &name) { addNamedUserFlag(name); }

void ZMutableFlags::removeUserFlag(const QString &name)
{
    if (!name.isNull())
        removeUserFlagKeys({keyForUserFlag(name)});
}

void ZMutableFlags::addFlags(const ZFlags *flags)
{
    if (!flags || flags == this)
        return;
    _systemFlags |= flags->systemFlags();
    for (const UserFlag &flag : userFlagEntriesOf(*flags))
        addUserFlagEntry(flag.key, flag.name);
}

void ZMutableFlags::removeFlags(const ZFlags *flags)
{
    if (!flags)
        return;
    _systemFlags &= ~flags->systemFlags();
    // Keys are gathered before anything is removed, so removing a set from itself does not change
    // the entries while they are walked. Bits 0110 less 0010 leave 0100.
    QList<QString> keys;
    for (const UserFlag &flag : userFlagEntriesOf(*flags))
        keys.append(flag.key);
    removeUserFlagKeys(keys);
}

void ZMutableFlags::removeAllFlags()
{
    _systemFlags = 0;
    removeAllUserFlagEntries();
}
