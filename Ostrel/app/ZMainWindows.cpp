/*
 * Listing a window installs this object as its event filter, and the window's activation and close
 * events then reorder or shrink m_entries. The order of that list is the sole record of recency:
 * the reopen request and the current account read it from the back, while the duty of saving
 * positions passes to its front. Each entry pairs a weak widget pointer with a raw handle, so the
 * loops test the pointer before they use the handle beside it.
 */
#include "Ostrel/app/ZMainWindows.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZNotificationManager.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

ZMainWindowHandle::~ZMainWindowHandle() = default;

ZMainWindows::ZMainWindows(Factory factory, DefaultAccount defaultAccount)
    : m_factory(std::move(factory)), m_defaultAccount(std::move(defaultAccount))
{
    // The lookup runs at each call, not here, so a manager that appears or changes later is still
    // found; no manager gives a null account.
    if (!m_defaultAccount)
        m_defaultAccount = [] {
            const auto manager = ZAccountManager::sharedAccountManager();
            return manager ? manager->defaultMailAccount() : nullptr;
        };
}

ZMainWindows::~ZMainWindows()
{
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.window)
            entry.window->removeEventFilter(this);
}

ZMainWindowHandle *ZMainWindows::showNewMainWindow()
{
    ZMainWindowHandle *handle = m_factory ? m_factory() : nullptr;
    if (!handle || !handle->window())
        return nullptr;
    // Listed before it is shown, so that the filter already sees the first activation and the
    // autosave duty is settled by then.
    addMainWindow(handle);
    // There are no document windows yet to open behind while launching.
    QWidget *window = handle->window();
    window->show();
    window->raise();
    window->activateWindow();
    return handle;
}

void ZMainWindows::addMainWindow(ZMainWindowHandle *handle)
{
    QWidget *window = handle->window();
    // A second entry for the same widget would upset both the order and the count that decides the
    // autosave duty.
    if (!window || indexOf(window) >= 0)
        return;
    m_entries.append({window, handle});
    // The count includes the window just appended: 1 means it is alone and takes the duty, 2 or
    // more means it does not.
    handle->setPositionAutosave(m_entries.size() == 1);
    window->installEventFilter(this);
    // Deleted without closing (termination): it simply leaves the list.
    connect(window, &QObject::destroyed, this, [this](QObject *gone) {
        // The weak pointer may already be null when the signal comes, hence the two tests.
        // Stepping i back after a removal makes the loop look at the entry that slid into the gap.
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].window.isNull() || m_entries[i].window.data() == gone)
                m_entries.removeAt(i--);
    });
}

QList<ZMainWindowHandle *> ZMainWindows::mainWindows() const
{
    QList<ZMainWindowHandle *> handles;
    for (const Entry &entry : m_entries)
        if (entry.window)
            handles.append(entry.handle);
    return handles;
}

ZMainWindowHandle *ZMainWindows::autosavingWindow() const
{
    for (const Entry &entry : m_entries)
        if (entry.window && entry.handle->positionAutosave())
            return entry.handle;
    return nullptr;
}

qsizetype ZMainWindows::indexOf(const QWidget *window) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].window.data() == window)
            return i;
    return -1;
}

void ZMainWindows::windowDidBecomeMain(QWidget *window)
{
    const qsizetype index = indexOf(window);
    // With A, B, C listed, activating B gives A, C, B.
    if (index >= 0)
        m_entries.move(index, m_entries.size() - 1);
}

void ZMainWindows::windowWillClose(QWidget *window)
{
    const qsizetype index = indexOf(window);
    if (index < 0)
        return;
    window->removeEventFilter(this);
    ZMainWindowHandle *closing = m_entries[index].handle;
    // The closing window is still listed here, so more than one entry means that another can take
    // over.
    const bool handsOver = m_entries.size() > 1 && closing->positionAutosave() && !m_beingTerminated;
    if (handsOver)
        closing->setPositionAutosave(false);
    m_entries.removeAt(index);
    // With A, B, C listed and C closing with the duty, A gets it, the one that was main longest
    // ago. C gave it up before, so two windows never hold it at once.
    if (handsOver)
        m_entries.first().handle->setPositionAutosave(true);
}

bool ZMainWindows::handleReopen(bool finishedLaunching, bool hasDocumentWindows)
{
    if (!finishedLaunching)
        return false;
    QTimer::singleShot(0, qApp, [] { ZNotificationManager::sharedNotificationManager()->hideNewBadge(); });
    if (!m_entries.isEmpty() || hasDocumentWindows) {
        // Raising from the oldest to the most recent leaves the windows stacked in their order of
        // use. With document windows alone this does nothing, and the answer is still true.
        for (const Entry &entry : std::as_const(m_entries)) {
            if (!entry.window)
                continue;
            entry.window->show();
            entry.window->raise();
        }
        if (!m_entries.isEmpty() && m_entries.last().window)
            m_entries.last().window->activateWindow();
        return true;
    }
    showNewMainWindow();
    return false;
}

std::shared_ptr<ZMailAccount> ZMainWindows::currentMailAccount() const
{
    const ZMainWindowHandle *front = nullptr;
    // An active window that is not listed, such as a dialog, gives -1 and leads to the search from
    // the back.
    const qsizetype active = indexOf(QApplication::activeWindow());
    if (active >= 0) {
        front = m_entries[active].handle;
    } else {
        for (qsizetype i = m_entries.size() - 1; i >= 0 && !front; --i)
            if (m_entries[i].window && m_entries[i].window->isVisible())
                front = m_entries[i].handle;
    }
    // Just the one front window is asked: if it shows no account, the default is used, not the
    // next window's.
    if (front)
        if (std::shared_ptr<ZMailAccount> account = front->account())
            return account;
    return m_defaultAccount();
}

bool ZMainWindows::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QWidget *>(watched);
    if (window && event->type() == QEvent::WindowActivate)
        windowDidBecomeMain(window);
    else if (window && event->type() == QEvent::Close)
        windowWillClose(window);
    // The events are only observed: the base class answers false, so the window still handles them
    // itself.
    return QObject::eventFilter(watched, event);
}
