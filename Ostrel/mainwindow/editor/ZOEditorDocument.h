#pragma once
// ZOEditorDocument: one composer, the outgoing message being written, and
// its window. Four kinds: a new message (or a stored one edited), a reply
// (also to all), a forward (inline or as attachments) and a message sent
// again; each starts with the recipients and subject of its kind. The
// composer keeps its account and signature: changing either is one undoable
// step with the text (the signature in the text follows; the Cc, Bcc and
// Reply-To fields exchange the old account's default addresses for the new
// one's). Its window (a ZWindow) stacks the header view, the sender
// controls and the text in one column; the first composer stands on the
// frame saved under "ZOEditorDocument Frame MessageEditor", later ones 21
// right and 23 below the last one placed or moved. Closing an edited
// composer asks first, in a window-modal sheet.
//
// When the composer's account goes and no mail account is left, the
// composer keeps the old account detached: the text stays, Send and Save
// are off and the status line says why.
//
// Sending and storing go through the sender and draft saver seams below,
// installed by the wiring (the composer's own: installSending and
// installSaving); without one the action is off (validation) and the close
// sheet offers no Save.
//
// Main thread only. Documents own themselves (gone after close); the
// controller (ZODocumentController) makes them.

#include "Ostrel/app/ZMenuItemValidator.h"
#include "Ostrel/composer/views/ZMessageEditor.h"
#include "Platform/core/ZRange.h"
#include "ZAppKit/application/ZDocument.h"
#include "ZAppKit/application/ZWindow.h"
#include "ZAppKit/controls/ZToolbarItems.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QTextFormat>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QPrinter;
class QTextDocument;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressDialog;
class OSTHeaderView;
class ZOEditorAttachments;
class ZOEditorStatusBar;
class ZFolder;
class ZHeaders;
class ZJob;
class ZOEditorJobSender;
class ZCompletionController;
class ZMailAccount;
class ZMessage;
class ZNotification;
class ZSignature;
class ZToolbarController;
class ZInetAddress;
using ZInetAddressList = QList<std::shared_ptr<ZInetAddress>>;

class ZOEditorDocument : public ZDocument, public ZMenuItemValidator, public ZToolbarItemValidator {
    Q_OBJECT
public:
    enum DocumentType : qint64 { NewMessage = 0, Reply = 1, Forward = 2, Resend = 3 };
    enum ForwardType : qint64 { Inline = 0, AsAttachment = 1 };
    static constexpr int cascadeDX = 21;
    static constexpr int cascadeDY = 23;
    static constexpr int defaultWidth = 640;
    static constexpr int defaultHeight = 560;

    // --- Seams the wiring fills.
    // Takes the composer's message on to the send road; none: Send is off.
    using Sender = std::function<void(ZOEditorDocument *composer)>;
    static void setSender(Sender sender);
    // Stores the message as a draft and answers whether it was stored;
    // none: Save is off and closing offers only Don't Save and Cancel.
    using DraftSaver = std::function<void(ZOEditorDocument *composer, std::function<void(bool saved)> done)>;
    static void setDraftSaver(DraftSaver saver);
    static bool hasSender();
    static bool hasDraftSaver();
    // Gives each new window what it shares with the other windows (the menu
    // bar, through which Print, Page Setup and Close are reached by their
    // keys); none: nothing.
    static void setWindowDecorator(std::function<void(ZWindow *window)> decorator);

    // --- Making one (null when a source message was removed). A null
    // account is the default mail account.
    static ZOEditorDocument *withMessage(const std::shared_ptr<ZMessage> &message,
                                         const std::shared_ptr<ZMailAccount> &account);
    static ZOEditorDocument *asReply(const std::shared_ptr<ZMessage> &message, bool toAll,
                                     const std::shared_ptr<ZMailAccount> &account);
    static ZOEditorDocument *asForward(const QList<std::shared_ptr<ZMessage>> &messages, ForwardType type,
                                       const std::shared_ptr<ZMailAccount> &account);
    static ZOEditorDocument *asResend(const std::shared_ptr<ZMessage> &message,
                                      const std::shared_ptr<ZMailAccount> &account);

    // Every composer alive, in the order made.
    static QList<ZOEditorDocument *> documents();
    // The open-composer list: those whose window is set up, in that order.
    static QList<ZOEditorDocument *> editors();
    // "ZOEditorDocument Frame MessageEditor".
    static QString frameAutosaveName();
    // Where the next window's top-left goes; null point: none.
    static QPoint cascadePoint();

    ~ZOEditorDocument() override;

    DocumentType documentType() const { return _documentType; }
    ForwardType forwardType() const { return _forwardType; }
    const std::shared_ptr<ZMailAccount> &account() const { return _account; }
    const std::shared_ptr<ZMessage> &message() const { return _message; }
    const std::shared_ptr<ZFolder> &folder() const { return _folder; }
    const std::shared_ptr<ZSignature> &signature() const { return _signature; }
    QString charset() const { return _charset; }
    void setCharset(const QString &charset) { _charset = charset; }
    const QList<std::shared_ptr<ZMessage>> &originalMessages() const { return _originalMessages; }
    const QList<std::shared_ptr<ZFolder>> &originalFolders() const { return _originalFolders; }
    // The return receipt asked for.
    bool requestsMDN() const { return _requestsMDN; }

    // Raises NSInvalidArgumentException ("*** -[ZOEditorDocument
    // setAccount:]: illegal account argument") for an account the account
    // manager does not list. The same account changes nothing.
    void setAccount(const std::shared_ptr<ZMailAccount> &account);
    // Undoable; the text follows (the old signature's text is replaced).
    void setSignature(const std::shared_ptr<ZSignature> &signature);
    // The account was removed and no mail account is left.
    bool isAccountDetached() const { return m_detached; }

    // --- The window.
    void makeWindow();
    bool isWindowsLoaded() const;
    bool isVisible() const;
    void setIsVisible(bool visible);
    ZWindow *window() const { return m_window; }
    OSTHeaderView *headerView() const { return _headerView; }
    ZMessageEditor *textView() const { return _textView; }
    QComboBox *accountPopUp() const { return _accountPopUp; }
    QComboBox *signaturePopUp() const { return _signaturePopUp; }
    // What the status line says (why Send is off, when it is).
    QString statusText() const;
    // Attachments of the text (ZOEditorAttachments) and the caret's status
    // bar (ZOEditorStatusBar); null before the window is made.
    ZOEditorAttachments *attachments() const { return m_attachments; }
    ZOEditorStatusBar *statusBar() const { return m_statusBar; }
    bool showsStatus() const;
    void setShowsStatus(bool shows);

    // The Subject, or "New Message".
    QString displayName() override;
    // To, Cc or Bcc holds text.
    void checkSendable();
    bool isSendable() const;
    // Without unsaved changes: yes at once. Otherwise a sheet asks (Save,
    // Don't Save, Cancel) and the answer comes once it is dismissed.
    void canClose(std::function<void(bool)> answer) override;
    void close() override;

    // Undoable replacements of the text.
    void replaceCharactersInRange(ZRange range, const QString &string);
    // The run of attachment characters ending the text, its attachments
    // (last first) and the line break before it; (length, 0) without.
    ZRange rangeOfLastAttachments(QList<QTextFormat> *attachments = nullptr, ZRange *newlineRange = nullptr) const;
    // Puts the signature's text in place of the old one's (or in).
    void updateSignature(const std::shared_ptr<ZSignature> &oldSignature,
                         const std::shared_ptr<ZSignature> &newSignature);

    // Menu and toolbar items answer the same (ZOEditorDocumentToolbar.cpp).
    bool validateMenuItem(ZMenuItem &item) override;
    bool validateToolbarItem(QAction *item) override;
    ZToolbarController *toolbarController() const { return _toolbarController; }
    // Word wrap of the outgoing text.
    bool wraps() const { return _wraps; }
    void setWraps(bool wraps) { _wraps = wraps; }

    // --- Scripting (ZOEditorDocumentScripting.cpp): the properties
    // "sender", "subject", "toRecipients", "ccRecipients", "bccRecipients",
    // "replyTo", "content", "wordWraps", "requestsReturnReceipt", "name",
    // "account" and "signature" (identifiers). Reading a window that is not
    // loaded answers an empty value; setting one writes into the message.
    static QStringList scriptingPropertyKeys();
    QVariant scriptingProperty(const QString &key) const;
    // False, nothing changed, with why in failure: an unknown key, a value
    // of the wrong kind, an account or signature that is not there.
    bool setScriptingProperty(const QString &key, const QVariant &value, QString *failure = nullptr);
    // Sends (or sends later) when sendable; otherwise shows the window and
    // beeps.
    void handleSendMessageCommand(bool sendLater);

    // Appends the addresses to To (0), Cc (1) or Bcc (2), showing a hidden
    // row; groups give their members when the compose settings expand
    // them, and an address already in the list is not repeated. Another
    // type is logged and ignored.
    void addRecipients(qint64 recipientType, const ZInetAddressList &addresses);
    // What a sender of "selectRecipients:" hands over: its invokable
    // addresses() (ZInetAddress objects; other values are skipped).
    static ZInetAddressList addressesOfSender(QObject *sender);

    // --- The outgoing message (ZOEditorDocumentMessage.cpp).
    // A new message from the header set (common header names only), the
    // fields (written back canonical) and the text, with a new Message-ID;
    // raises what building raises (the composer stays as it was).
    std::shared_ptr<ZMessage> updatedMessage();
    // The composer's own header set (a copy of its message's at first).
    std::shared_ptr<ZHeaders> headerSet();
    // Both receipt headers with the sender's address, or neither.
    void setRequestsMDN(bool requests);
    // 1 (highest) to 5; 3 is the absence of X-Priority.
    qint64 priority();
    void setPriorityValue(qint64 priority);
    // The charset parameter of the header set's Content-Type, or null.
    QString currentCharset();
    // True, with a description, when the chosen charset cannot hold a
    // character of the subject, the text or the signature.
    bool findNonConvertibleCharacter(QString *description);
    // The replacements made before saving and sending; answer the count.
    qint64 replaceNoBreakSpaceWithSpace();
    qint64 replaceFullwidthTildeWithWaveDash();
    // The sender pop-up's address, or null.
    std::shared_ptr<ZInetAddress> selectedSender() const;
    QComboBox *addressPopUp() const { return _addressPopUp; }
    // The composer's message is stored (a template too when asked).
    bool messageEntityExists(bool includingTemplates);

    // --- Sending (ZOEditorDocumentSending.cpp). The checks run as
    // window-modal sheets; then the window hides while the job runs (Send)
    // or the message goes into the queue folder (later).
    void sendChain(bool later);
    // The job this composer waits for, if any.
    std::shared_ptr<ZJob> pendingJob() const { return _job; }
    // Makes the composer's sending the send action's (the wiring).
    static void installSending();

    // --- Saving and discarding (ZOEditorDocumentSaving.cpp). A save stores
    // the built message in the account's drafts folder, then deletes the
    // copy stored before; done answers whether both went through (a reason
    // was shown otherwise). A saved composer edits the stored copy.
    enum SaveKind { SaveDraft = 0, SaveTemplate = 2 };
    void saveMessageAs(SaveKind kind, std::function<void(bool saved)> done);
    // Makes saveMessageAs the draft saver (the wiring).
    static void installSaving();
    // Attached pictures shown in the text.
    bool showsImageContents() const;
    // --- Printing (ZOEditorDocumentPrinting.cpp), with the application's
    // print settings. A copy of the text in the printer font.
    std::unique_ptr<QTextDocument> attributedStringForPrint();
    // Prints the text (shows the window when there is one); false when the
    // printer did not start.
    bool printToPrinter(QPrinter &printer);

public Q_SLOTS:
    void newDocument(QObject *sender);
    // The sender's property "recipientType" and its addresses().
    void selectRecipients(QObject *sender);
    void sendMessage(QObject *sender);
    void sendMessageLater(QObject *sender);
    void toggleRequestingMDN(QObject *sender);
    // The sender's tag is the priority.
    void setPriority(QObject *sender);
    // The encoding menu item's charset (none: automatic).
    void setCharacterEncoding(QObject *sender);
    void saveDocument(QObject *sender);
    void performClose(QObject *sender);
    // Window-modal page setup and print dialogs.
    void runPageLayout(QObject *sender);
    void printDocument(QObject *sender);
    void toggleCcHeaderShown(QObject *sender);
    void toggleBccHeaderShown(QObject *sender);
    void toggleReplyToHeaderShown(QObject *sender);
    // The clipboard's text quoted one level deeper, inserted as typed.
    void pasteAsQuotation(QObject *sender);
    void toggleWordWrap(QObject *sender);
    void addAttachments(QObject *sender);
    void toggleStatusShown(QObject *sender);
    // Saves a template, then closes.
    void saveDocumentAsTemplate(QObject *sender);
    // Discards the message: the stored copy to the Trash (for good when it
    // is there already) or for good; asked first as the settings say.
    void deleteMessage(QObject *sender);
    void deleteMessageImmediately(QObject *sender);
    void toggleImageContentsShown(QObject *sender);
    // The sender's tag 1: every mail account online, else offline.
    void toggleAllAccountsOnline(QObject *sender);
    // The composer's account online or offline.
    void toggleAccountsOnline(QObject *sender);
    // Cancel of the progress sheet: the downloads, else the pending job.
    void progressCancelButtonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZOEditorDocument();
    void initWithMessage(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account);
    void setAccountPlain(const std::shared_ptr<ZMailAccount> &account);
    void setSignatureUndoably(const std::shared_ptr<ZSignature> &signature, bool updateTextView);
    void accountDidChange(const ZNotification &notification);
    void signaturesDidChange();
    void updateAccountPopUp();
    void updateAddressPopUp();
    void updateSignaturePopUp();
    void updateAddressFields();
    void updateMessageText();
    void exchangeDefaultAddresses(const std::shared_ptr<ZMailAccount> &from, const std::shared_ptr<ZMailAccount> &to);
    void initEditorWindow();
    void windowDidMoveOrResize();
    void linkKeyViewChain();
    void updateStatus();
    void toggleHeader(qint64 tag);
    // Reply, forward and resend bodies (ZOEditorDocumentBodies.cpp).
    bool loadMessages();
    void initReplyMessage();
    void initForwardMessage();
    void initResendMessage();
    void refillQuotePasteboard(const std::shared_ptr<ZMessage> &source, bool reply);
    void messageLoaderDidEnd(const ZNotification &notification, bool finished);
    void showCannotLoadSheet();
    void closeOpenedFolders();
    // Toolbar and validation (ZOEditorDocumentToolbar.cpp).
    void initToolbar();
    void toolbarWillAddItem(QAction *item);
    struct ValidatedItem;
    bool validateMenuOrToolbarItem(ValidatedItem &item);
    void setToolbarItemState(QAction *item, bool on);
    // Sender controls (ZOEditorDocumentSenderControls.cpp).
    void installSenderControls();
    void addressPopUpClicked();
    void applySender(const std::shared_ptr<ZInetAddress> &sender);
    void headerFieldDidBeginEditing(QLineEdit *field);
    void cleanLineBreaks(QLineEdit *field);
    // Sending steps (ZOEditorDocumentSending.cpp).
    using Step = std::function<void(bool ok)>;
    void checkOnline(Step done);
    void checkHeaders(Step done);
    void prepareMessageToSend(Step done);
    void checkEncoding(Step done);
    void postSendJob(Step done);
    void queueMessage(Step done);
    void didSendMessage(bool ok);
    void deleteStoredMessage(Step done, bool immediately = true);
    void flagSourceMessages();
    bool runStoreCommand(const std::shared_ptr<class ZCommand> &command, const QString &title, Step done);
    void showSheet(const QString &title, const QString &text, const QStringList &buttons,
                   std::function<void(int)> answer);
    void showAlert(const QString &title, const QString &text);
    friend class ZOEditorJobSender;
    void jobDidFinish(const std::shared_ptr<ZJob> &job, bool cancelled, const QVariant &exception);
    // Saving and discarding (ZOEditorDocumentSaving.cpp).
    void didSaveMessage(const std::shared_ptr<ZMessage> &stored, const std::shared_ptr<ZFolder> &folder);
    void discardMessage(bool immediately);
    void discardAnswered(bool immediately);
    void showProgressSheet(const QString &status);
    void hideProgressSheet();

    DocumentType _documentType = NewMessage;
    ForwardType _forwardType = Inline;
    std::shared_ptr<ZMailAccount> _account;
    std::shared_ptr<ZMessage> _message;
    std::shared_ptr<ZFolder> _folder;
    std::shared_ptr<ZSignature> _signature;
    QString _charset;
    bool _requestsMDN = false;
    bool _isSendable = false;
    QList<std::shared_ptr<ZMessage>> _originalMessages;
    QList<std::shared_ptr<ZFolder>> _originalFolders;
    bool m_detached = false;
    bool m_visible = false;
    bool m_updatingPopUps = false;
    // Set once a download was started or refused: never a second one.
    std::optional<QList<std::shared_ptr<ZMessage>>> _messagesToLoad;
    QList<std::shared_ptr<ZFolder>> _openedFolders;
    QPointer<QWidget> m_loadingSheet;
    ZToolbarController *_toolbarController = nullptr;
    bool _wraps = true;

    QPointer<ZWindow> m_window;
    OSTHeaderView *_headerView = nullptr;
    QFrame *_lineBox = nullptr;
    QLabel *_accountText = nullptr;
    QComboBox *_accountPopUp = nullptr;
    QComboBox *_addressPopUp = nullptr;
    QLabel *_signatureText = nullptr;
    QComboBox *_signaturePopUp = nullptr;
    QLabel *_statusField = nullptr;
    ZMessageEditor *_textView = nullptr;
    ZOEditorAttachments *m_attachments = nullptr;
    ZOEditorStatusBar *m_statusBar = nullptr;
    // Makes the two above (ZOEditorDocumentText.cpp).
    void makeTextServices(class QVBoxLayout *column);
    std::shared_ptr<ZHeaders> _headers;
    ZCompletionController *_completionController = nullptr;
    std::shared_ptr<ZMessage> _messageToSend;
    std::shared_ptr<ZJob> _job;
    Step m_jobDone;
    bool _occursException = false;
    bool m_sendingJob = false; // _job sends
    QString m_sendingMessageID;
    std::shared_ptr<ZOEditorJobSender> m_jobSender;
    QPointer<QProgressDialog> m_progressSheet;
    bool m_showsImageContents = true; // until the text view is made
};
