/*
 * Turns a burst of changes in the address book's folder into a single request to read it again.
 */
#include "PlugIns/ZAddressBook/book/ZABFolderWatcher.h"

#include "Platform/core/ZLog.h"
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"

namespace {

// One center for the reading of every book's folder.
const std::shared_ptr<ZJobCenter> &readingCenter()
{
    static const std::shared_ptr<ZJobCenter> center = ZJobCenter::create();
    return center;
}

} // namespace

ZABFolderWatcher::ZABFolderWatcher(const QString &folder, std::weak_ptr<ABAddressBook> book)
    : m_book(std::move(book))
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(ABAddressBook::rereadDelayMs);
    connect(&m_quiet, &QTimer::timeout, this, &ZABFolderWatcher::folderQuiet);
    // Starting a running timer restarts it, so every further change postpones the timeout until
    // rereadDelayMs pass without one.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_quiet, qOverload<>(&QTimer::start));
    if (!m_watcher.addPath(folder))
        ZLog("%@: changes made elsewhere are not seen until the program starts again", folder);
}

void ZABFolderWatcher::folderQuiet()
{
    // The book may have gone while the timer ran; the weak pointer keeps the watcher from
    // prolonging its life.
    const auto book = m_book.lock();
    if (!book)
        return;
    readingCenter()->postJobIfAbsent(ZJob::jobWithTarget(book, zsel("rereadFolder")));
}
