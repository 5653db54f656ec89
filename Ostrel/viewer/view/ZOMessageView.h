#pragma once
// ZOMessageView shows one message: a header block on top, then one text view
// per run of rendered content in document order (plain and flowed text,
// attachment cells, HTML imported into its own view). It places its children
// itself, as wide as it is and each as tall as its text, and grows to hold
// them; its host puts it in a scroll area. What each part becomes is
// ZOMessageRenderer's; the http(s) resources HTML may load are
// ZORemoteResources'. Mail is hostile input: HTML loads only its own related
// parts (written into a private directory per message, removed in the
// background with the rendering) and cid:/data: URLs, and header and body
// text never reach a label as rich text. Main thread only.

#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"

#include <QWidget>
#include <memory>

class QLabel;
class QTextDocument;
class ZMessage;
class ZOMessageRenderer;
class ZORemoteResources;
class ZOTextView;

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

    explicit ZOMessageView(QWidget *parent = nullptr);
    // Returns at once: the related parts' directories are removed in the
    // background, and before the program quits.
    ~ZOMessageView() override;

    // Empties the view and renders the message (null: stays empty).
    void setMessage(const std::shared_ptr<ZMessage> &message, const ostrel::ZODisplayAttributes &attributes);
    // Removes every body view, empties the header, stops loading remote
    // content and removes the related parts written for the last message.
    // The next rendering's remote content is capped as the viewer settings
    // say now.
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
    // The line that tells the user some remote content of this rendering
    // was not loaded (a cap was reached); hidden otherwise.
    QLabel *remoteContentNotice() const { return m_remoteNotice; }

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
    // What the renderer adds besides the public appends.
    friend class ZOMessageRenderer;
    void startOnNewLine();
    void insertAttachment(const QTextCharFormat &attachment);
    void addRelatedDirectory(const QString &directory);

    ZOTextView *createTextView();
    ZOTextView *plainTarget();
    void requestLayout();
    void showRemoteContentNotice();

    ZOTextView *m_headerView;
    QList<ZOTextView *> m_bodyViews;
    QLabel *m_remoteNotice;
    ZORemoteResources *m_remoteResources;
    QString m_subject;
    QStringList m_relatedDirectories;
    double m_textSizeMultiplier = 1.0;
    bool m_loadsRemoteURLs = false;
    bool m_layoutPending = false;
    bool m_disableSizeToFit = false;
    int m_contentHeight = 0;
};
