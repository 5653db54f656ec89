#pragma once
// ZFolderSelector: the folder chooser. A panel with an outline of the
// accounts' folders (the rows of the main window's folder tree, in the same
// order, following folders created, renamed and deleted while it is open),
// a New Folder button, OK and Cancel. It runs application-modal and answers
// the button's code, or as a sheet (window-modal) on a window and reports
// to a delegate when it ends; the folder chosen with OK is read with folder
// afterwards (in a sheet's end call, while the panel is still up).
//
// Return codes: 1 for OK, 0 for Cancel (Escape and closing the panel
// cancel). OK is enabled for a folder that holds messages, New Folder for
// one that holds folders; a POP3 account's server folder allows neither,
// an offline IMAP account no New Folder. A name typed for a new folder is
// checked before anything is posted.
//
// Ownership: made with folderSelector, held by the caller's shared_ptr; a
// sheet and a pending folder creation keep the chooser alive by themselves
// until they end (the last reference then goes on the next pass of the main
// loop, never inside one of its own calls). The panel and its outline are
// the chooser's; a sheet's window holds the panel only while the sheet is
// up, and a window closed under a sheet ends it with Cancel.
//
// Main thread only; the store and job events that arrive on other threads
// reach it on the main thread.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVariant>
#include <functional>
#include <memory>

class QDialog;
class QModelIndex;
class QPushButton;
class ZAccount;
class ZFolder;
class ZFolderTreeController;
class ZFolderTreeJobObserver;
class ZFolderTreeNode;
class ZJob;
class ZException;
class ZSimpleInputPanel;

class ZFolderSelector : public QObject, public std::enable_shared_from_this<ZFolderSelector> {
    Q_OBJECT
public:
    enum ReturnCode { Cancel = 0, OK = 1 };
    // A sheet's end: the chooser, the return code, the context given.
    using DidEnd = std::function<void(ZFolderSelector *selector, int returnCode, const QVariant &contextInfo)>;

    static std::shared_ptr<ZFolderSelector> folderSelector();
    ZFolderSelector(); // use folderSelector
    ~ZFolderSelector() override;

    // Runs the panel modally with the folder selected (none: no selection),
    // offering the accounts (empty: every account, in the stored order);
    // answers the return code.
    int runModalForFolder(const std::shared_ptr<ZFolder> &folder, const QList<std::shared_ptr<ZAccount>> &accounts);
    // As runModalForFolder, as a sheet on the window; returns at once. When
    // it ends, didEnd runs with the chooser, the return code and
    // contextInfo, unless a delegate was given and is gone meanwhile.
    void beginSheetForFolder(const std::shared_ptr<ZFolder> &folder, const QList<std::shared_ptr<ZAccount>> &accounts,
                             QWidget *window, QObject *delegate, DidEnd didEnd, const QVariant &contextInfo = {});
    // The folder chosen with OK (a fresh folder object); null after Cancel
    // and while a run goes on.
    std::shared_ptr<ZFolder> folder() const { return m_folder; }

    bool showsPathsForIMAP() const { return m_showsPathsForIMAP; }
    // Rows of IMAP accounts show the folder's stored name in place of its
    // display name.
    void setShowsPathsForIMAP(bool shows);

    // The panel, made on first use; null before. For the window's placing
    // and for tests.
    QDialog *panel() const { return m_panel; }
    ZFolderTreeController *folderTree() const { return m_tree.get(); }
    bool isSheet() const { return m_isSheet; }

public Q_SLOTS:
    void okButtonClicked();
    void cancelButtonClicked();
    void newButtonClicked();
    void didDoubleClick(const QModelIndex &index);

private:
    void loadPanel();
    void panelDidGo();
    void initFolderView();
    void clearFolderView();
    // The folder is selected once the panel is up: the outline lays out the
    // rows it opens for it.
    void prepareRun(const QList<std::shared_ptr<ZAccount>> &accounts);
    void endRun();
    void selectFolder(const std::shared_ptr<ZFolder> &folder);
    void updateButtons();
    std::shared_ptr<ZFolderTreeNode> selectedNode() const;
    void endWithCode(int code);
    void sheetWillEnd(int code);
    void sheetDidEnd();
    void doNewButtonClicked();
    void simpleInputPanelDidEnd(ZSimpleInputPanel *panel, int returnCode);
    void createFolder(const QString &name);
    void jobDidEnd(const std::shared_ptr<ZJob> &job);
    void jobExceptionDidOccur(const std::shared_ptr<ZJob> &job, const ZException &exception);
    // Lets the held reference go on the next pass of the main loop.
    static void releaseLater(std::shared_ptr<ZFolderSelector> &hold);

    QPointer<QDialog> m_panel;
    QPointer<QPushButton> m_newButton;
    QPointer<QPushButton> m_okButton;
    QPointer<QPushButton> m_cancelButton;
    std::unique_ptr<ZFolderTreeController> m_tree;
    std::shared_ptr<ZFolderTreeJobObserver> m_jobObserver;
    QSize m_defaultMinSize;
    std::shared_ptr<ZFolder> m_folder;
    QList<std::shared_ptr<ZAccount>> m_accounts;
    bool m_showsPathsForIMAP = false;
    bool m_isSheet = false;
    bool m_running = false;
    bool m_sheetEnding = false;
    struct Sheet {
        QPointer<QObject> delegate;
        bool hasDelegate = false;
        DidEnd didEnd;
        QVariant contextInfo;
    } m_sheet;
    std::shared_ptr<ZFolderSelector> m_sheetHold; // while a sheet is up
    std::shared_ptr<ZFolderSelector> m_jobHold;   // while a folder creation is pending
    std::shared_ptr<ZFolder> m_pendingParent;     // of the pending creation
    QString m_pendingName;
};
