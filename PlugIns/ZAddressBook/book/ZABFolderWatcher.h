#pragma once
// ZABFolderWatcher: tells the address book when its folder has been quiet
// for a moment after a change, so that it reads the folder again on a job
// thread. Lives on the main thread; the book owns it through a handle and
// deletes it later when the book goes.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <memory>

class ABAddressBook;

class ZABFolderWatcher : public QObject {
    Q_OBJECT
public:
    ZABFolderWatcher(const QString &folder, std::weak_ptr<ABAddressBook> book);

private:
    void folderQuiet();

    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
    std::weak_ptr<ABAddressBook> m_book;
};
