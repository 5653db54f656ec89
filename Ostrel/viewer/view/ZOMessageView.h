#pragma once
// ZOMessageView shows one message: a header block on top, then one text view
// per run of rendered content in document order (plain and flowed text,
// attachment cells, HTML imported into its own view). It places its children
// itself, as wide as it is and each as tall as its text, and grows to hold
// them; its host puts it in a scroll area. Mail is hostile input: every part
// that cannot be read is skipped or shown as an attachment, HTML loads only
// its own related parts (written into a private directory per message,
// removed with the rendering) and cid:/data: URLs, and header and body text
// never reach a label as rich text. Main thread only.

#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTextDocument;
class ZContentType;
class ZFileWrapper;
class ZMessage;
class ZOTextView;
class ZPart;

class ZOMessageView : public QWidget {
    Q_OBJECT
    // Read by the text views to follow the zoom.
    Q_PROPERTY(double textSizeMultiplier READ textSizeMultiplier WRITE setTextSizeMultiplier)
public:
    // Parts nested deeper than this are shown as attachments.
    static constexpr int maxPartDepth = 32;
    // Links detected per header line and per text run.
    static constexpr quint64 maxHeaderLinks = 512;
    static constexpr quint64 maxBodyLinks = 1024;
    // Remote resources, when allowed: each waits at most this long and may
    // be at most this large.
    static constexpr int remoteTimeoutMs = 15000;
    static constexpr qint64 maxRemoteBytes = qint64(10) * 1024 * 1024;

    explicit ZOMessageView(QWidget *parent = nullptr);
    ~ZOMessageView() override;

    // Empties the view and renders the message (null: stays empty).
    void setMessage(const std::shared_ptr<ZMessage> &message, const ostrel::ZODisplayAttributes &attributes);
    // Removes every body view, empties the header and removes the related
    // parts written for the last message.
    void clearContents();

    bool showsHeader() const;
    void setShowsHeader(bool shows);
    // Replaces the header text (the header view's document takes a copy).
    void setHeaderText(const QTextDocument *text);

    // Plain text in the style, appended to the last plain body view or a new one.
    void appendText(const QString &text, const ostrel::ZOTextAttributes &attributes);
    // Styled text appended the same way.
    void appendDocument(const QTextDocument &text);
    // One HTML part imported into a new body view; file: URLs load only
    // inside localRoot.
    void addHTMLWithData(const QByteArray &data, const QString &textEncodingName, const QString &localRoot);

    const QString &subject() const { return m_subject; }
    void setSubject(const QString &subject) { m_subject = subject; }

    // Whether HTML may load http(s) resources (off at creation); they come
    // asynchronously, without cookies, and the text is laid out again when
    // each arrives. Applies to the next rendering.
    bool loadsRemoteURLs() const { return m_loadsRemoteURLs; }
    void setLoadsRemoteURLs(bool loads) { m_loadsRemoteURLs = loads; }

    double textSizeMultiplier() const { return m_textSizeMultiplier; }
    // Zooms every text view; nothing for the current value.
    void setTextSizeMultiplier(double multiplier);

    ZOTextView *headerView() const { return m_headerView; }
    // The body views in order.
    QList<ZOTextView *> bodyViews() const;
    // The directories written for the related parts of the message shown.
    const QStringList &relatedDirectories() const { return m_relatedDirectories; }

    // Lays the views out now (normally queued and coalesced).
    void sizeToFit();
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ZOTextView *createTextView();
    ZOTextView *plainTarget();
    void startOnNewLine();
    void requestLayout();
    void renderHeaders(const std::shared_ptr<ZMessage> &message, const ostrel::ZODisplayAttributes &attributes);
    void appendPart(const std::shared_ptr<ZPart> &part, const ostrel::ZODisplayAttributes &attributes, int depth);
    void appendMultipart(const std::shared_ptr<ZPart> &part, const std::shared_ptr<ZContentType> &type,
                         const ostrel::ZODisplayAttributes &attributes, int depth);
    void appendPlainText(const QString &text, const std::shared_ptr<ZContentType> &type,
                         const ostrel::ZODisplayAttributes &attributes);
    void appendAttachment(const std::shared_ptr<ZFileWrapper> &wrapper, const ostrel::ZODisplayAttributes &attributes);
    void appendPartAsAttachment(const std::shared_ptr<ZPart> &part, const ostrel::ZODisplayAttributes &attributes);
    QVariant remoteResource(ZOTextView *view, int type, const QUrl &url);
    void remoteResourceDidFinish(QNetworkReply *reply, QPointer<ZOTextView> view, int type, const QUrl &url);
    void stopLoading();

    ZOTextView *m_headerView;
    QList<ZOTextView *> m_bodyViews;
    QString m_subject;
    QStringList m_relatedDirectories;
    double m_textSizeMultiplier = 1.0;
    bool m_loadsRemoteURLs = false;
    QNetworkAccessManager *m_network = nullptr;
    // Requested URLs of the current rendering: their bytes once arrived
    // (null while pending or failed).
    QHash<QUrl, QByteArray> m_remoteResources;
    QList<QPointer<QNetworkReply>> m_replies;
    bool m_layoutPending = false;
    bool m_disableSizeToFit = false;
    int m_contentHeight = 0;
};
