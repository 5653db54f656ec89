#pragma once
// The folder of the plug-in's shared address book in the tests: one per
// test process, since the shared book is made once and keeps its folder,
// whichever test uses it first.

#include <QString>
#include <QTemporaryDir>

inline QString zSharedContactsFolder()
{
    static QTemporaryDir *const dir = new QTemporaryDir;
    return dir->path();
}
