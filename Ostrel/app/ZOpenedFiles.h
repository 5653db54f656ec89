#pragma once
// ZOpenedFiles: files opened with the program (its command line, a second
// start) become one new message with those files attached. Each path is
// queued at once; the message is made on the next turn of the main loop, so
// files opened together or in quick succession share one message. Main
// thread only.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class ZMailAccount;
class ZMessage;

class ZOpenedFiles : public QObject {
    Q_OBJECT
public:
    using CurrentAccount = std::function<std::shared_ptr<ZMailAccount>()>;
    // Opens the new message in a composer for the account.
    using Editor = std::function<void(const std::shared_ptr<ZMessage> &, const std::shared_ptr<ZMailAccount> &)>;

    ZOpenedFiles(CurrentAccount currentAccount, Editor editor);

    // Queues the file: false for a folder, and for a path whose attributes
    // cannot be read (logged unless it does not exist).
    bool openFile(const QString &path);
    // Makes the message from the queued files now: with no current mail
    // account or no files, a beep and nothing made; files that give no part
    // are skipped; no message when none gave one.
    void openQueuedFiles();

    QStringList queuedFiles() const { return m_filenames; }

private:
    CurrentAccount m_currentAccount;
    Editor m_editor;
    QStringList m_filenames;
    bool m_pending = false;
};
