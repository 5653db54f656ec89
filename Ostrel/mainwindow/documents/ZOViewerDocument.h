#pragma once
// ZOViewerDocument: one message in a window of its own. The window (a
// ZWindow, the document its delegate, so the document is on the window's
// responder chain) holds the "MessageViewer" toolbar and the preview pane's
// display (ZMessageViewerController: the message view in its scroll area,
// the receipt bar, the loading indicator), which marks every message it
// shows read at once. The document:
// - is found again by Message-ID (normalised; a message without one never
//   shares a window), so opening a message twice brings its window forward;
// - stands the first window after all were closed on the frame saved under
//   "ZOViewerDocument Frame MessageViewer" (ZSplitView's frame text, read
//   defensively: a garbled text or a frame on no screen opens centred at the
//   default size); later windows cascade 21 points right of and 23 below the
//   last one placed or moved; moving or resizing a shown viewer saves its
//   frame for all;
// - opens its message's folder when it needs it and closes it when it lets
//   go, unless a main window's list or another viewer holds that folder;
// - closes when its folder is deleted or renamed (or a folder above it),
//   and when its message is removed, unless its window is the active one and
//   the setting "ViewerActionAfterRemovingMessage" moves it on to the next
//   message (1) or the next unread one (2) of its list;
// - steps through the list of the main window that opened it (kept by
//   QPointer; once that window closed, another main window showing the
//   folder, else none and navigation is off);
// - saves its message in four formats and prints it on the application's
//   print settings.
// Its actions are slots taking the sender (ZOViewerDocumentActions.cpp);
// navigation and validation are in ZOViewerDocumentNavigation.cpp.
//
// Main thread only. Documents own themselves: made by openMessage, gone
// (deleteLater) once closed; hold one in a QPointer.

#include "Ostrel/app/ZMenuItemValidator.h"
#include "ZAppKit/application/ZDocument.h"
#include "ZAppKit/application/ZWindow.h"
#include "ZAppKit/controls/ZToolbarItems.h"
#include "ZAppKit/text/ZTextFinderTarget.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QPrinter;
class ZFolder;
class ZMailAccount;
class ZMessage;
class ZMessageOpening;
class ZMessageTableController;
class ZMessageViewerController;
class ZNotification;
class ZOMessageView;
class ZToolbarController;

class ZOViewerDocument : public ZDocument,
                         public ZToolbarItemValidator,
                         public ZMenuItemValidator,
                         public ZWindowHandleKeyDownEvent,
                         public ZTextFinderTargetProvider {
    Q_OBJECT
public:
    // The offset of each new window from the last one placed or moved.
    static constexpr int cascadeDX = 21;
    static constexpr int cascadeDY = 23;
    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 640;
    // How long quoting waits for web parts before it takes what is there.
    static constexpr int printWaitMs = 5000;

    // --- Seams the wiring fills.
    // Gives each new window what it shares with the main windows (the menu
    // bar); none: nothing.
    static void setWindowDecorator(std::function<void(ZWindow *window)> decorator);
    // Asks for a folder as a sheet on the window, starting at the folder;
    // calls back with the code (1: chosen) and the folder. None: extracting
    // beeps.
    using FolderChooser = std::function<void(QWidget *window, const std::shared_ptr<ZFolder> &start,
                                             std::function<void(int code, std::shared_ptr<ZFolder> chosen)> didEnd)>;
    static void setFolderChooser(FolderChooser chooser);

    // --- The documents.
    // The viewers whose window is set up, in the order they were.
    static QList<ZOViewerDocument *> viewers();
    // The open viewer showing a message with that Message-ID (compared
    // without angle brackets and surrounding blanks); null for none and for
    // an empty one.
    static ZOViewerDocument *viewerDocumentForMessageID(const QString &messageID);
    // The viewer of the message: an open one found by Message-ID, else a new
    // one; shown when display. A list given becomes its list. Null when the
    // message was removed.
    static ZOViewerDocument *openMessage(const std::shared_ptr<ZMessage> &message, bool display = true,
                                         ZMessageTableController *list = nullptr);
    // The opener of messages that commands find (a reply found): each in
    // its viewer window.
    static std::shared_ptr<ZMessageOpening> messageOpener();
    // "ZOViewerDocument Frame MessageViewer".
    static QString frameKey();
    // The point the next window cascades from; null point: none.
    static QPoint cascadePoint();

    ~ZOViewerDocument() override;

    const std::shared_ptr<ZMessage> &message() const { return _message; }
    const std::shared_ptr<ZFolder> &folder() const { return _folder; }
    std::shared_ptr<ZMailAccount> account() const;
    ZMessageTableController *controller() const;
    void setController(ZMessageTableController *list);
    ZWindow *window() const { return m_window; }
    ZMessageViewerController *pane() const { return m_pane; }
    ZOMessageView *messageView() const;
    ZToolbarController *toolbarController() const { return m_toolbarController; }

    // Another message (null: none): the folder's observers and ownership
    // move with it and the window shows it.
    void setMessage(const std::shared_ptr<ZMessage> &message);
    void showMessage();
    // The subject, or "(No Subject)".
    QString displayName() override;
    // The message's flags; nothing without a message or once removed.
    std::optional<quint32> systemFlags() const;
    bool hasUserFlag(const QString &flag) const;

    void placeTextToQuotePasteboardForReply(bool reply);
    bool scrollByPages(double pages);

    // Ends the sheets as aborted, stops loading, closes the window.
    void close() override;

    // Prints the message's printable copy onto the printer (PDF in tests);
    // false when there is nothing to print or the printer does not start.
    bool printToPrinter(QPrinter &printer);

    // The list it steps through (ZOViewerDocumentNavigation.cpp).
    ZMessageTableController *messageTableController();

    // Validation (ZOViewerDocumentNavigation.cpp).
    bool validateToolbarItem(QAction *item) override;
    bool validateMenuItem(ZMenuItem &item) override;

    bool windowHandleKeyDownEvent(ZWindow *window, QKeyEvent *event) override;
    std::shared_ptr<ZTextFinderTarget> textFinderTarget() override;

public Q_SLOTS:
    // Display (ZOViewerDocumentActions.cpp).
    void toggleImageContentsShown(QObject *sender);
    void toggleHTMLContentsShown(QObject *sender);
    void toggleContentDisplayType(QObject *sender);
    void toggleHeaderDisplayType(QObject *sender);
    void toggleRemoteImagesShown(QObject *sender);
    void actualSize(QObject *sender);
    void zoomIn(QObject *sender);
    void zoomOut(QObject *sender);
    void toggleWordWrap(QObject *sender);
    void toggleRequestingMDN(QObject *sender);
    void setPriority(QObject *sender);
    void scrollMessageViewerPageDown(QObject *sender);
    void scrollMessageViewerPageUp(QObject *sender);
    void scrollMessageViewerLineDown(QObject *sender);
    void scrollMessageViewerLineUp(QObject *sender);
    void setCorrectedCharset(QObject *sender);
    // Accounts.
    void toggleAccountsOnline(QObject *sender);
    // Composing.
    void newDocument(QObject *sender);
    void replyDocument(QObject *sender);
    void replyToAllDocument(QObject *sender);
    void forwardDocument(QObject *sender);
    void forwardMessageAsInline(QObject *sender);
    void forwardMessageAsAttachment(QObject *sender);
    void sendAgain(QObject *sender);
    void redirect(QObject *sender);
    // Message state.
    void toggleMessageSeen(QObject *sender);
    void toggleMessageAnswered(QObject *sender);
    void toggleMessageFlagged(QObject *sender);
    void toggleMessageForwarded(QObject *sender);
    void toggleMessageRedirected(QObject *sender);
    void toggleMessageJunk(QObject *sender);
    void markAsJunk(QObject *sender);
    void markAsNotJunk(QObject *sender);
    void recheckJunkStatus(QObject *sender);
    void setLabel(QObject *sender);
    void showReply(QObject *sender);
    void toggleReceptionAndDeletionReservation(QObject *sender);
    void toggleReceptionReservation(QObject *sender);
    void toggleDeletionReservation(QObject *sender);
    // Deleting, rules and other commands.
    void deleteMessage(QObject *sender);
    void deleteMessageImmediately(QObject *sender);
    void applyRules(QObject *sender);
    void applyRule(QObject *sender);
    void createRule(QObject *sender);
    void createFilter(QObject *sender);
    void saveAttachments(QObject *sender);
    void extractMessages(QObject *sender);
    // The document (ZOViewerDocumentSaving.cpp).
    void saveDocumentAs(QObject *sender);
    void runPageLayout(QObject *sender);
    void printDocument(QObject *sender);
    void performClose(QObject *sender);
    // Navigation (ZOViewerDocumentNavigation.cpp).
    void selectTopMessage(QObject *sender);
    void selectBottomMessage(QObject *sender);
    void selectNextMessage(QObject *sender);
    void selectPreviousMessage(QObject *sender);
    void selectNextUnreadMessage(QObject *sender);
    void selectPreviousUnreadMessage(QObject *sender);
    void selectNextFlaggedMessage(QObject *sender);
    void selectPreviousFlaggedMessage(QObject *sender);
    void read(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ZOViewerDocument(const std::shared_ptr<ZMessage> &message);
    void makeWindow();
    void initToolbar();
    void initViewerWindow();
    void windowDidMoveOrResize();
    void setFolder(const std::shared_ptr<ZFolder> &folder);
    bool shouldCloseFolder(const std::shared_ptr<ZFolder> &folder) const;
    void releaseMessage();
    void storeFolderDidDelete(const ZNotification &notification);
    void storeFolderDidRename(const ZNotification &notification);
    void folderDidRemoveMessages(const ZNotification &notification);
    void moveOnAfterRemoval();
    void showAlertSheet(const QString &title, const QString &message);
    // Flag changes as a job.
    void setFlags(quint32 systemFlags, const QStringList &userFlags, bool add);
    void toggleFlags(quint32 systemFlags, const QStringList &userFlags);
    void postMessageCommand(const std::shared_ptr<class ZCommand> &command, const char *title);
    QList<std::shared_ptr<ZFolder>> folderList() const;
    void replyDocumentToAll(bool toAll);
    void doDeleteMessage(bool immediately);
    void markAsJunkWithAction(quint64 action);
    void applyRuleObject(const QVariant &rule);
    void createRuleOrFilter(const QString &pane, bool rule);
    bool hasDefaultAccount() const;
    bool isFolderRemote() const;
    // Navigation: selects the row alone in the list and shows its message.
    void selectListRow(ZMessageTableController *list, qint64 row);
    void step(qint64 (ZMessageTableController::*rowFunction)(qint64) const);
    bool validateAction(const QString &action, ZMenuItem *menuItem, QAction *toolbarItem);
    void setToolbarState(QAction *item, bool alternate, bool withImage);

    QPointer<ZWindow> m_window;
    ZMessageViewerController *m_pane = nullptr; // child of the document
    ZToolbarController *m_toolbarController = nullptr;
    QPointer<ZMessageTableController> _controller;
    std::shared_ptr<ZFolder> _folder;
    std::shared_ptr<ZMessage> _message;
    bool m_setUp = false;
    bool m_observesFolder = false;
};
