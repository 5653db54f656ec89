#pragma once
// ZMainWindowController: one main window, which is its own controller: the
// folder tree on the left ("Folders"), and on the right the message list
// ("Messages") with the message pane ("Message") below it or beside it, a
// toolbar from the "MainWindow" definition, and the list's status line.
// Two ZSplitViews hold the panes: "VerticalSplitView" [tree | right] and
// "HorizontalSplitView" [list | message]. However small the window gets,
// the list keeps its least size (340 x 27): the tree gives way.
//
// Modes: the status line shown ("ShowStatus", default on), the message
// pane below (0) or beside (1) the list ("PreviewerMode"), and two-pane
// mode without the message pane ("TwoPainMode", spelt so, as stored by
// earlier versions). They and the frame ("ZWindow Frame MainWindow", the
// text "x y w h") are read when the window is made and written only while
// the window has the duty of saving its positions (ZMainWindows gives it);
// saved values are read defensively: a frame that does not read or lies
// on no screen centres the window.
//
// The selection of the tree chooses the list's folders, the selection of
// the list the message shown (one row: its message; else none); both are
// applied once per burst, on the next turn of the event loop. Keys the
// tree or the list get go to the key-binding manager first; then Right in
// the tree moves to the list and Left in the list back; Tab runs tree,
// list (its search field before it in search mode), message, tree.
//
// The message pane is the preview pane (ZMessageViewerController): it shows
// the selected message, loads a body not downloaded yet, marks it read and
// offers its return receipt.
//
// The Search item of the toolbar switches the list into its search mode
// and back. The Find panel works on what has the focus: the list's search
// field through the window's own editor for it (ZSearchFieldEditor), a text
// view, else the message shown. A double click on a row opens its message
// ("open:"): in a viewer, or a draft or template in the composer through
// the draft editor the program installs.
//
// While the account manager has no account, an empty state above the
// panes offers "Add Account...", which opens the Accounts pane on Add; it
// follows the manager's additions and removals. The folder actions of the
// menus (New, Rename, Delete Folder, Empty Trash) go to the folder tree,
// enabled for the selections the tree acts on; "editAccount:" opens the
// Accounts pane.
//
// Main thread only. A top-level widget owned by whoever opened it; it
// owns its panes' controllers.

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "Ostrel/app/ZAccountsPaneOpening.h"
#include "Ostrel/app/ZMainWindows.h"
#include "Ostrel/app/ZMenuItemValidator.h"
#include "Ostrel/mainwindow/list/ZMessageListWindow.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/application/ZWindow.h"
#include "ZAppKit/controls/ZToolbarItems.h"
#include "ZAppKit/text/ZTextFinderTarget.h"

class QAction;
class QLabel;
class QPushButton;
class ZAccountActions;
class ZFolder;
class ZCommand;
class ZMailAccount;
class ZMessageTreeNode;
class QScrollArea;
class ZFolderTreeController;
class ZMessage;
class ZSearchFieldEditor;
class ZMessageTableController;
class ZMessageViewerController;
class ZOMessageView;
class ZSplitView;
class ZToolbarController;

class ZMainWindowController : public ZWindow,
                              public ZMainWindowHandle,
                              public ZMessageListWindow,
                              public ZWindowHandleKeyDownEvent,
                              public ZTextFinderTargetProvider,
                              public ZMenuItemValidator,
                              public ZToolbarItemValidator,
                              public ZCommandBySelectorTarget {
    Q_OBJECT
public:
    using DraftEditor =
        std::function<void(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account)>;

    explicit ZMainWindowController(QWidget *parent = nullptr);
    ~ZMainWindowController() override;

    // The way every main window opens a draft or template in the composer;
    // none opens nothing. Read when a draft is opened.
    static void setDraftEditor(DraftEditor editor);
    // How every main window opens the Accounts pane; none restores
    // ostrel::showAccountsPane. Returns false when the pane did not open.
    using AccountsPaneOpener = std::function<bool(ostrel::ZAccountsPaneStart start, const QString &accountIdentifier)>;
    static void setAccountsPaneOpener(AccountsPaneOpener opener);

    // The account actions that send, receive, synchronize and update the
    // Remote folder for the window's account actions; set by the wiring
    // (tests: their own). None: those actions do nothing.
    static void setAccountActions(ZAccountActions *actions);
    static ZAccountActions *accountActions();

    static QString frameKey();  // "ZWindow Frame MainWindow"
    static QSize minimumWindowSize();

    ZFolderTreeController *folderTreeController() const { return m_folderTreeController; }
    ZMessageTableController *messageTableController() const { return m_messageTableController; }
    ZOMessageView *messageView() const { return m_messageView; }
    ZMessageViewerController *messageViewer() const { return m_messageViewer; }
    QScrollArea *messagePane() const { return m_messagePane; }
    ZToolbarController *toolbarController() const { return m_toolbarController; }
    ZSplitView *verticalSplitView() const { return m_vSplitView; }
    ZSplitView *horizontalSplitView() const { return m_hSplitView; }
    // The empty state shown while there is no account, and its button.
    QWidget *emptyStateView() const { return m_emptyState; }
    QPushButton *addAccountButton() const { return m_addAccountButton; }
    bool showsEmptyState() const;

    // One validation for menu items and toolbar items
    // (ZMainWindowValidation.cpp): enabled state from the current selection
    // and modes, and the titles, check marks, tags and the toolbar
    // definition's normal or alternate texts and images that show a state.
    bool validateMenuItem(ZMenuItem &item) override;
    bool validateToolbarItem(QAction *item) override;
    // A bound key: its action goes along the window's responder chain when
    // the item of the action would be enabled; a disabled one does nothing,
    // one nobody answers is logged.
    void doCommandBySelector(ZSelector action) override;

    // ZMessageListWindow: the list, until the window closes.
    ZMessageTableController *messageListOfWindow() const override
    {
        return m_closed ? nullptr : m_messageTableController;
    }

    // ZMainWindowHandle
    QWidget *window() override { return this; }
    bool positionAutosave() const override { return m_positionAutosave; }
    void setPositionAutosave(bool autosaves) override;
    std::shared_ptr<ZMailAccount> account() const override;

    qint64 previewerMode() const;
    void setPreviewerMode(qint64 mode);
    bool twoPaneMode() const { return m_twoPaneMode; }
    void setTwoPaneMode(bool twoPane);
    bool showsStatus() const;
    void setShowsStatus(bool shows);

    // The order Tab follows; rebuilt when the panes change.
    QList<QWidget *> keyViewChain() const;
    void rebuildKeyViewChain();
    // True when the key was used: a binding, or an arrow between the panes.
    bool handleKeyDownEvent(QKeyEvent *event, QWidget *responder);
    bool windowHandleKeyDownEvent(ZWindow *window, QKeyEvent *event) override;

    // The window's own editor for the list's search field, made on the
    // first request and kept; null for any other widget.
    std::shared_ptr<ZSearchFieldEditor> fieldEditorForObject(QObject *object);
    // What the Find panel works on: the target of the focus widget (the
    // search field's editor, a text view); in two-pane mode that or none,
    // else that unless it lies in the message view, and otherwise the
    // message view's.
    std::shared_ptr<ZTextFinderTarget> textFinderTarget() override;

public Q_SLOTS:
    void toggleStatusShown(QObject *sender);
    void toggleMessageViewerShown(QObject *sender);
    // The previewer mode becomes the sender's tag.
    void setPreviewer(QObject *sender);
    // The list between its folder view and its search mode.
    void toggleMessageTableMode(QObject *sender);
    // Opens the selected messages (the list takes the focus unless it or
    // the message has it).
    void open(QObject *sender);
    void focusFolderTree(QObject *sender);
    // Shown by the window's priority item; a message in the list has none to set.
    void setPriority(QObject *sender);
    void runToolbarCustomizationPalette(QObject *sender);
    // Forwarded to the folder tree.
    void createNewFolder(QObject *sender);
    void renameFolder(QObject *sender);
    void deleteFolder(QObject *sender);
    void emptyTrash(QObject *sender);
    // The Accounts pane (beeps when it cannot be shown).
    void editAccount(QObject *sender);

    // --- Mail, folder and account actions (ZMainWindowActions.cpp). The
    // ones that ask or show a panel check their guard at once and do their
    // work on the next pass of the main loop, where the guard is checked
    // again against the selection of that moment.
    void saveDocumentAs(QObject *sender);
    void runPageLayout(QObject *sender);
    void printDocument(QObject *sender);
    void importMailAppMailbox(QObject *sender);
    void importUnixMailbox(QObject *sender);
    void exportFolderAsUnixMailbox(QObject *sender);
    void saveAttachments(QObject *sender);
    void toggleAllAccountsOnline(QObject *sender);
    void toggleAccountsOnline(QObject *sender);
    void synchronizeAccounts(QObject *sender);
    void sendMessage(QObject *sender);
    void receiveMessage(QObject *sender);
    void sendAndReceiveMessage(QObject *sender);
    void updateRemoteFolder(QObject *sender);
    void markAllMessagesAsRead(QObject *sender);
    void deleteDuplicateMessages(QObject *sender);
    void emptyCache(QObject *sender);
    void showSubscribePanel(QObject *sender);
    void createRule(QObject *sender);
    void createFilter(QObject *sender);
    void newDocument(QObject *sender);
    // Recipients from the address picker or the history panel when no
    // composer is in front: a new composer gets them (see ZOEditorDocument).
    void selectRecipients(QObject *sender);
    void replyDocument(QObject *sender);
    void replyToAllDocument(QObject *sender);
    void forwardDocument(QObject *sender);
    void forwardMessageAsInline(QObject *sender);
    void forwardMessageAsAttachment(QObject *sender);
    void sendAgain(QObject *sender);
    void redirect(QObject *sender);
    void showReply(QObject *sender);
    void setCorrectedCharset(QObject *sender);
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
    void deleteMessage(QObject *sender);
    void deleteMessageImmediately(QObject *sender);
    void applyRules(QObject *sender);
    void applyRule(QObject *sender);
    void extractMessages(QObject *sender);
    void combinePartialMessages(QObject *sender);
    void addSenderToAddressBook(QObject *sender);
    void toggleReceptionAndDeletionReservation(QObject *sender);
    void toggleReceptionReservation(QObject *sender);
    void toggleDeletionReservation(QObject *sender);

    // --- View and navigation actions (ZMainWindowViewActions.cpp).
    void toggleMessageTableColumnShown(QObject *sender);
    void sortMessageTable(QObject *sender);
    void toggleMessageThread(QObject *sender);
    void toggleMessageOrder(QObject *sender);
    void toggleSquareBracketsShown(QObject *sender);
    void toggleImageContentsShown(QObject *sender);
    void toggleHTMLContentsShown(QObject *sender);
    void toggleRemoteImagesShown(QObject *sender);
    void toggleHeaderDisplayType(QObject *sender);
    void toggleContentDisplayType(QObject *sender);
    void actualSize(QObject *sender);
    void zoomIn(QObject *sender);
    void zoomOut(QObject *sender);
    void toggleWordWrap(QObject *sender);
    void toggleRequestingMDN(QObject *sender);
    void selectTopMessage(QObject *sender);
    void selectBottomMessage(QObject *sender);
    void selectNextMessage(QObject *sender);
    void selectPreviousMessage(QObject *sender);
    void selectNextUnreadMessage(QObject *sender);
    void selectPreviousUnreadMessage(QObject *sender);
    void selectNextFlaggedMessage(QObject *sender);
    void selectPreviousFlaggedMessage(QObject *sender);
    void read(QObject *sender);
    void scrollMessageViewerPageDown(QObject *sender);
    void scrollMessageViewerPageUp(QObject *sender);
    void scrollMessageViewerLineDown(QObject *sender);
    void scrollMessageViewerLineUp(QObject *sender);
    void focusNext(QObject *sender);
    void focusPrevious(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildPanes();
    void restoreFrame();
    void saveFrame();
    void noteFrameChange();
    void storeMode(const QString &key, const QVariant &value);
    void outlineSelectionDidChange();
    void tableSelectionDidChange();
    void showSelectedMessage();
    void updateTitle();
    void folderTreeDoubleClicked();
    void messageTableDoubleClicked();
    void scrollSelectionIntoView();
    void buildEmptyState(QWidget *parent);
    void updateEmptyState();
    void addAccountClicked();

    // ZMainWindowActions.cpp
    bool hasDefaultAccount() const;
    qsizetype selectedRowCount() const;
    ZMessageTreeNode *focusedRow() const;
    // The selected messages still in their folders.
    QList<std::shared_ptr<ZMessage>> selectedMessages() const;
    QList<std::shared_ptr<ZFolder>> listFolders() const;
    QList<std::shared_ptr<ZFolder>> outlineFoldersWithMessages() const;
    bool postCommand(const std::shared_ptr<ZCommand> &command, const char *title, bool showProgress = false);
    void setFlags(quint32 systemFlags, const QStringList &userFlags, bool add);
    void toggleFocusedFlag(quint32 systemFlag, const QString &userFlag);
    void markAsJunkWithAction(quint64 action);
    void _replyDocumentToAll(bool toAll);
    void _redirect();
    bool placeQuoteText(const std::shared_ptr<ZMessage> &message, bool reply);
    void _deleteMessage(bool immediately);
    void _emptyCache();
    void _showSubscribePanel();
    void _addSenderToAddressBook();
    // The deferred account actions: each account asked about when offline.
    void forEachTakenAccount(const QList<std::shared_ptr<ZMailAccount>> &accounts,
                             const std::function<void(const std::shared_ptr<ZMailAccount> &)> &work);
    void _synchronizeAccounts();
    void _sendMessage();
    void _receiveMessage();
    void _sendAndReceiveMessage();
    void _updateRemoteFolder();
    // The preferences window on the pane: the pane, or null (beeped and
    // logged under the action's name) when it is not installed.
    QObject *showPane(const QString &identifier, const char *action);
    void selectPane(const QString &identifier, const char *method, const std::shared_ptr<ZMessage> &message);
    void applyRuleObject(const QVariant &rule);
    void extractOrCombine(bool combine);
    void setReservations(bool reception, bool deletion);
    QString chooseDirectory();

    // ZMainWindowViewActions.cpp
    void selectRowAlone(qint64 row, bool middle);
    void step(qint64 (ZMessageTableController::*rowFunction)(qint64) const);
    void focusAfterScrolling();
    void focusStep(bool next);

    // ZMainWindowValidation.cpp
    bool validateAction(const QString &action, ZMenuItem *menu, QAction *toolbar);
    void setToolbarState(QAction *item, bool alternate, bool texts, bool image);

    ZSplitView *m_vSplitView = nullptr;
    ZSplitView *m_hSplitView = nullptr;
    ZFolderTreeController *m_folderTreeController = nullptr;
    ZMessageTableController *m_messageTableController = nullptr;
    ZMessageViewerController *m_messageViewer = nullptr;
    QScrollArea *m_messagePane = nullptr;
    ZOMessageView *m_messageView = nullptr;
    ZToolbarController *m_toolbarController = nullptr;
    QWidget *m_emptyState = nullptr;
    QPushButton *m_addAccountButton = nullptr;
    std::shared_ptr<ZSearchFieldEditor> m_fieldEditor;
    QTimer m_frameSaver;
    bool m_positionAutosave = false;
    bool m_twoPaneMode = false;
    bool m_restoringFrame = false;
    bool m_closed = false;
    bool m_outlineChangePending = false;
    bool m_tableChangePending = false;
};
