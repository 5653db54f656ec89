#pragma once
// ZMessageViewerController: the preview pane of a main window, the part that
// shows the message selected in the list. It owns one message view in a
// scroll area (inside its container, the widget the window embeds) and
// decides how the view renders a message: every header or the configured
// ones, the raw source or the rendering, images inline or as icons, HTML as
// HTML or as an attachment, remote content or not. Around the view:
// - a body not downloaded yet is fetched through the shared message loader
//   under a loading indicator (an offline account shows the loader's
//   notice instead);
// - a shown message becomes read at once, after a delay or never, as the
//   display settings say, by a flag change posted as a job;
// - a junk message is shown without images and HTML (unless the junk
//   settings allow HTML there) until the user turns them on for it; the
//   first message that is not junk brings back the choices from before;
// - a message that asks for a return receipt gets a bar above the text,
//   from which the receipt is sent (only after a click; when the receipt
//   would go elsewhere than to the sender, the user is asked again first)
//   or the request ignored (Alt alone held: the button reads "Ignore");
// - the text to quote into a reply, the message in four save formats, and
//   paging for the read-on key.
// The display procedure, the junk override, the receipt decision and paging
// are this class's for the viewer windows too.
//
// Main thread only. The container is owned by the widget it is put in (or
// by the controller until then); the controller by the window.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;
class ZFileWrapper;
class ZFolder;
class ZMailAccount;
class ZMessage;
class ZNotification;
class ZODefaultMessageViewDelegate;
class ZOIndicatorView;
class ZOMessageView;

class ZMessageViewerController : public QObject {
    Q_OBJECT
public:
    // Hands receipts to the send road (the wiring installs the account
    // actions' sendMessages); true when the send was posted. None: nothing
    // is sent and the bar stays.
    using MessageSender = std::function<bool(const QList<std::shared_ptr<ZMessage>> &, std::shared_ptr<ZMailAccount>)>;
    static void setMessageSender(MessageSender sender);
    static MessageSender messageSender();
    // The modifier keys held now; QGuiApplication::queryKeyboardModifiers
    // unless a test installs its own (null: back to that).
    static void setModifiersReader(std::function<Qt::KeyboardModifiers()> reader);

    explicit ZMessageViewerController(QObject *parent = nullptr);
    ~ZMessageViewerController() override;

    QWidget *view() const;
    ZOMessageView *messageView() const { return m_messageView; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    const std::shared_ptr<ZMessage> &message() const { return m_message; }
    // Stops the view's loading (the window closes).
    void windowWillClose();

    // Shows the message (null clears the pane); the message shown already
    // changes nothing.
    void setMessage(const std::shared_ptr<ZMessage> &message);
    // Shows the message again with the current choices.
    void showMessage();

    bool showsAllHeaders() const { return m_showsAllHeaders; }
    void setShowsAllHeaders(bool shows);
    bool showsRawSource() const { return m_showsRawSource; }
    void setShowsRawSource(bool shows);
    bool showsImageContents() const { return m_showsImageContents; }
    void setShowsImageContents(bool shows);
    bool showsHTML() const { return m_showsHTML; }
    void setShowsHTML(bool shows);
    bool loadsRemoteURLs() const;
    void setLoadsRemoteURLs(bool loads);

    // A viewer window marks every message it shows read at once, whatever
    // the pane's setting says (off: the setting decides, the pane's way).
    void setMarksReadOnDisplay(bool marks) { m_marksReadOnDisplay = marks; }
    // Marks the message shown read now (nothing while its body is fetched).
    void markAsRead();
    bool isMarkAsReadPending() const { return m_markAsReadTimer.isActive(); }
    // Pages (negative: up); true when the pane scrolled.
    bool scrollByPages(double pages);
    // The subject, or "(No Subject)".
    QString displayName();

    // The text to quote on the quote pasteboard: nothing (style 0), the
    // selection (style 2 with one), else the body (reply) or the whole
    // message (forward).
    void placeTextToQuotePasteboardForReply(bool reply);

    // The message in a save type (ZOMessageFormatAccessory's types): none
    // for another type, for a removed message's raw bytes, or when RTF
    // cannot be made (why in *error).
    std::optional<QByteArray> dataRepresentationOfType(const QString &type, QString *error = nullptr);
    // RTFD is a directory (TXT.rtf); the other types a regular file.
    std::shared_ptr<ZFileWrapper> fileWrapperRepresentationOfType(const QString &type, QString *error = nullptr);
    // Written atomically and durably; false (nothing written, the reason in
    // *error) when there is nothing to write or the write failed.
    bool writeMessageToFile(const QString &path, const QString &type, QString *error = nullptr);
    // Save As: a non-native file dialog with the format choice, modal to the
    // parent; failures are told as "Could not save this message.".
    void runSavePanel(QWidget *parent);

    // The receipt bar above the message view.
    void setShowsMDNView(bool shows);
    bool isMDNViewShown() const;
    QWidget *MDNView() const;
    QPushButton *sendMDNButton() const { return m_sendMDNButton; }
    // The bar's button: send the receipt, or ignore the request.
    void sendMDN();
    // Title and state of the button by the window's state and the keys held.
    void updateMDNButton();

    ZOIndicatorView *indicatorView() const;
    bool isIndicatorViewDisplayed() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyViewerAppearance();
    void propertyDidChange(const ZNotification &notification);
    void folderDidChangeCharset(const ZNotification &notification);
    void observeFolder(const std::shared_ptr<ZFolder> &folder);
    void stopObservingFolder();
    void applyJunkOverride();
    bool decidesForReceipt();
    ostrel::ZODisplayAttributes displayAttributes() const;
    void messageWasRemoved();
    void showAlert(const QString &title, const QString &message);

    void setupMarkAsReadTimer();
    void cancelMarkAsReadTimer();
    void setFlags(quint32 systemFlags, const QString &userFlag, bool add);

    void addIndicatorView();
    void removeIndicatorView();
    void observeLoader();
    void stopObservingLoader();
    void messageLoaderDidEnd(const ZNotification &notification, bool finished);

    void doSendMDN(bool ignore);
    void postSendMDN();
    void updateMDNLabel();

    QPointer<QWidget> m_box;
    QScrollArea *m_scrollArea = nullptr;
    ZOMessageView *m_messageView = nullptr;
    std::unique_ptr<ZODefaultMessageViewDelegate> m_delegate;
    std::shared_ptr<ZMessage> m_message;
    std::shared_ptr<ZFolder> m_folder;
    QTimer m_markAsReadTimer;
    bool m_showsAllHeaders = false;
    bool m_showsRawSource = false;
    bool m_showsImageContents = true;
    qint8 m_showsImageContentsCache = -1;
    bool m_showsHTML = false;
    qint8 m_showsHTMLCache = -1;
    QPointer<ZOIndicatorView> m_indicatorView;
    bool m_observesLoader = false;
    QPointer<QWidget> m_MDNView;
    QLabel *m_MDNLabel = nullptr;
    QPushButton *m_sendMDNButton = nullptr;
    bool m_sendMDNStringChangedInUI = false;
    // The message whose request was just answered: its "MDNSent" comes back
    // from a job, and a display before that must not offer the bar again.
    std::weak_ptr<ZMessage> m_answeredMDN;
    bool m_filtersEvents = false;
    bool m_marksReadOnDisplay = false;
};
