#pragma once
// ZMainWindows: the open main windows in the order they last became main
// (the most recent last) and the duty of saving the frame and split
// positions, which at most one of them has: a window opened while no other
// is open takes it, and a closing window that has it hands it to the first
// of the others (not once the quit is past its point of no return). It
// also answers a reopen request (a tray click, a second start) and names
// the current mail account.
//
// A main window is a top-level widget that is also a ZMainWindowHandle. The
// list watches each one's activation and close events; main windows never
// refuse to close. It holds them weakly: the application controller owns
// them and deletes them at termination, which changes no duty. Main thread
// only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QWidget;
class ZMailAccount;

class ZMainWindowHandle {
public:
    virtual ~ZMainWindowHandle();
    virtual QWidget *window() = 0;
    // Whether the window restores and stores its frame and split positions.
    virtual bool positionAutosave() const = 0;
    virtual void setPositionAutosave(bool autosaves) = 0;
    // The mail account the window shows, or null.
    virtual std::shared_ptr<ZMailAccount> account() const { return nullptr; }
};

class ZMainWindows : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<ZMainWindowHandle *()>;
    using DefaultAccount = std::function<std::shared_ptr<ZMailAccount>()>;

    // The factory makes one main window (not shown); the default account is
    // the first mail account of the account manager unless given.
    explicit ZMainWindows(Factory factory, DefaultAccount defaultAccount = {});
    ~ZMainWindows() override;

    // Opens one more main window, key and in front; null when the factory
    // made none.
    ZMainWindowHandle *showNewMainWindow();
    // Takes a window made elsewhere (the first one of the launch).
    void addMainWindow(ZMainWindowHandle *handle);

    // The open main windows, the most recently main last.
    QList<ZMainWindowHandle *> mainWindows() const;
    // The window that saves its positions, or null.
    ZMainWindowHandle *autosavingWindow() const;

    void windowDidBecomeMain(QWidget *window);
    void windowWillClose(QWidget *window);

    // A reopen request: nothing before the launch has finished (false);
    // the new-mail badge goes on the next turn of the loop; with a main
    // window or a document window open the windows come forward (true),
    // otherwise a new main window opens (false).
    bool handleReopen(bool finishedLaunching, bool hasDocumentWindows);

    // The account of the active main window, else of the most recently main
    // visible one, when it shows a mail account; else the default account.
    std::shared_ptr<ZMailAccount> currentMailAccount() const;

    // Set once the quit has passed its point of no return.
    void setBeingTerminated(bool terminating) { m_beingTerminated = terminating; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> window;
        ZMainWindowHandle *handle;
    };
    qsizetype indexOf(const QWidget *window) const;

    Factory m_factory;
    DefaultAccount m_defaultAccount;
    QList<Entry> m_entries;
    bool m_beingTerminated = false;
};
