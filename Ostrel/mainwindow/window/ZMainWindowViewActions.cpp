// ZMainWindowController: how the list and the message pane show things,
// moving the selection through the list, paging through the shown message
// and moving the keyboard focus. Nothing here changes a stored message.
#include "Ostrel/mainwindow/window/ZMainWindowController.h"

#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>

namespace {

constexpr double textSizeStep = 0.25;
constexpr double smallestTextSize = 0.5;
constexpr double largestTextSize = 2.0;

void refuseViewAction()
{
    QApplication::beep();
}

// Menu-only actions ignore other senders.
const QAction *menuItemSender(QObject *sender)
{
    return qobject_cast<const QAction *>(sender);
}

// A menu's items carry a tag (set by the menu bar, 0 included); other
// senders have none.
bool hasTag(const QAction *item)
{
    return item && item->property("tag").isValid();
}

} // namespace

// --- The list

void ZMainWindowController::toggleMessageTableColumnShown(QObject *sender)
{
    if (const QAction *item = menuItemSender(sender))
        m_messageTableController->toggleTableColumnShownWithTag(int(ostrel::menuItemTag(item)));
}

void ZMainWindowController::sortMessageTable(QObject *sender)
{
    if (const QAction *item = menuItemSender(sender))
        m_messageTableController->sortMessagesUsingTableColumnWithTag(int(ostrel::menuItemTag(item)));
}

void ZMainWindowController::toggleMessageThread(QObject *)
{
    m_messageTableController->setUsesThread(!m_messageTableController->usesThread());
}

void ZMainWindowController::toggleMessageOrder(QObject *sender)
{
    // The menu's Ascending (tag 0) and Descending items show a check mark
    // by their tag, so choosing the checked one keeps the order; a sender
    // without a tag (a key binding) flips it.
    const QAction *item = menuItemSender(sender);
    const bool descending = hasTag(item) ? ostrel::menuItemTag(item) != 0
                                                                 : !m_messageTableController->isDescending();
    if (descending != m_messageTableController->isDescending()) m_messageTableController->setDescending(descending);
    m_toolbarController->validateItems();
}

void ZMainWindowController::toggleSquareBracketsShown(QObject *)
{
    m_messageTableController->setRemovesTopBrackets(!m_messageTableController->removesTopBrackets());
}

// --- The message pane (none in two-pane mode)

void ZMainWindowController::toggleImageContentsShown(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    m_messageViewer->setShowsImageContents(!m_messageViewer->showsImageContents());
}

void ZMainWindowController::toggleHTMLContentsShown(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    m_messageViewer->setShowsHTML(!m_messageViewer->showsHTML());
}

void ZMainWindowController::toggleRemoteImagesShown(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    m_messageViewer->setLoadsRemoteURLs(!m_messageViewer->loadsRemoteURLs());
}

void ZMainWindowController::toggleHeaderDisplayType(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    m_messageViewer->setShowsAllHeaders(!m_messageViewer->showsAllHeaders());
}

void ZMainWindowController::toggleContentDisplayType(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    m_messageViewer->setShowsRawSource(!m_messageViewer->showsRawSource());
}

// One scale for text and web parts alike: the message view's text size
// multiplier, which its text views and web views follow. A value that would
// not change is not set.
void ZMainWindowController::actualSize(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    if (m_messageView && m_messageView->textSizeMultiplier() != 1.0) m_messageView->setTextSizeMultiplier(1.0);
}

void ZMainWindowController::zoomIn(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    if (!m_messageView) return;
    const double size = qMin(m_messageView->textSizeMultiplier() + textSizeStep, largestTextSize);
    if (size != m_messageView->textSizeMultiplier()) m_messageView->setTextSizeMultiplier(size);
}

void ZMainWindowController::zoomOut(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    if (!m_messageView) return;
    const double size = qMax(m_messageView->textSizeMultiplier() - textSizeStep, smallestTextSize);
    if (size != m_messageView->textSizeMultiplier()) m_messageView->setTextSizeMultiplier(size);
}

// These items only show a state in the main window.
void ZMainWindowController::toggleWordWrap(QObject *) {}
void ZMainWindowController::toggleRequestingMDN(QObject *) {}

// --- Navigation

void ZMainWindowController::selectRowAlone(qint64 row, bool middle)
{
    ZTableView *table = m_messageTableController->messageTable();
    if (!table) return;
    const qint64 rows[] = {row};
    zak::selectRows(table, rows, zak::ZSelectionChange::Replace);
    if (middle)
        zak::scrollRowIfInvisible(table, row, zak::ZRowPosition::Middle);
    else
        zak::scrollRowToVisible(table, row);
    table->setFocus(Qt::OtherFocusReason);
}

void ZMainWindowController::step(qint64 (ZMessageTableController::*rowFunction)(qint64) const)
{
    if (!m_messageTableController->messageTable()) return;
    const qint64 row = (m_messageTableController->*rowFunction)(-1);
    if (row < 0) return refuseViewAction();
    selectRowAlone(row, true);
}

void ZMainWindowController::selectTopMessage(QObject *)
{
    ZTableView *table = m_messageTableController->messageTable();
    if (!table) return;
    if (zak::numberOfRows(table) == 0) return refuseViewAction();
    selectRowAlone(0, false);
}

void ZMainWindowController::selectBottomMessage(QObject *)
{
    ZTableView *table = m_messageTableController->messageTable();
    if (!table) return;
    const qint64 rows = zak::numberOfRows(table);
    if (rows == 0) return refuseViewAction();
    selectRowAlone(rows - 1, false);
}

void ZMainWindowController::selectNextMessage(QObject *)
{
    step(&ZMessageTableController::nextMessageRowFromRow);
}

void ZMainWindowController::selectPreviousMessage(QObject *)
{
    step(&ZMessageTableController::previousMessageRowFromRow);
}

void ZMainWindowController::selectNextUnreadMessage(QObject *)
{
    step(&ZMessageTableController::nextUnreadMessageRowFromRow);
}

void ZMainWindowController::selectPreviousUnreadMessage(QObject *)
{
    step(&ZMessageTableController::previousUnreadMessageRowFromRow);
}

void ZMainWindowController::selectNextFlaggedMessage(QObject *)
{
    step(&ZMessageTableController::nextFlaggedMessageRowFromRow);
}

void ZMainWindowController::selectPreviousFlaggedMessage(QObject *)
{
    step(&ZMessageTableController::previousFlaggedMessageRowFromRow);
}

void ZMainWindowController::focusAfterScrolling()
{
    // The arrow keys keep moving through the list unless the message has
    // the focus.
    ZTableView *table = m_messageTableController->messageTable();
    QWidget *focus = QApplication::focusWidget();
    if (!table || focus == table || (focus && m_messagePane->isAncestorOf(focus)) || focus == m_messagePane) return;
    table->setFocus(Qt::OtherFocusReason);
}

void ZMainWindowController::read(QObject *)
{
    ZTableView *table = m_messageTableController->messageTable();
    if (!table) return;
    if (zak::numberOfRows(table) == 0) return refuseViewAction();
    if (m_twoPaneMode) {
        table->setFocus(Qt::OtherFocusReason);
        m_messageTableController->openSelectedMessage();
        return;
    }
    if (ZDisplayProperty::sharedProperty()->markAsReadWhenReadInPreviewer()) m_messageViewer->markAsRead();
    if (m_messageViewer->scrollByPages(1.0)) {
        focusAfterScrolling();
        return;
    }
    // The end of the message: on to the next unread one, if any.
    const qint64 row = m_messageTableController->nextUnreadMessageRowFromRow(-1);
    if (row < 0) return;
    selectRowAlone(row, true);
}

void ZMainWindowController::scrollMessageViewerPageDown(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    m_messageViewer->scrollByPages(1.0);
    focusAfterScrolling();
}

void ZMainWindowController::scrollMessageViewerPageUp(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    m_messageViewer->scrollByPages(-1.0);
    focusAfterScrolling();
}

void ZMainWindowController::scrollMessageViewerLineDown(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    if (m_messageView) m_messageView->scrollLineDown();
    focusAfterScrolling();
}

void ZMainWindowController::scrollMessageViewerLineUp(QObject *)
{
    if (m_twoPaneMode) return refuseViewAction();
    if (m_messageView) m_messageView->scrollLineUp();
    focusAfterScrolling();
}

void ZMainWindowController::focusStep(bool next)
{
    // The window's own ring; a field that cannot be edited is passed over.
    const QList<QWidget *> chain = keyViewChain();
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < chain.size() && focus; ++i)
        if (chain.at(i) == focus || chain.at(i)->isAncestorOf(focus)) at = i;
    if (at >= 0) {
        for (qsizetype n = 1; n < chain.size(); ++n) {
            const qsizetype i = at + (next ? n : -n);
            if (i < 0 || i >= chain.size()) break;
            QWidget *to = chain.at(i);
            const auto *field = qobject_cast<const QLineEdit *>(to);
            if (field && field->isReadOnly()) continue;
            if (!to->isVisible() || !to->isEnabled() || to->focusPolicy() == Qt::NoFocus) break;
            to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
    // Past either end of the chain: the folder tree, the window's first.
    focusFolderTree(nullptr);
}

void ZMainWindowController::focusNext(QObject *)
{
    focusStep(true);
}

void ZMainWindowController::focusPrevious(QObject *)
{
    focusStep(false);
}
