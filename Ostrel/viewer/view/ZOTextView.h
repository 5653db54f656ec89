#pragma once
// A text view of the message view's stack: the header block, the plain-text
// runs, attachments and imported HTML. It keeps the source of imported HTML,
// zooms with its scale factor (set from the message view's text size
// multiplier), has a fixed height (its document's) and no scroll bars, and
// opens or saves attachments. Main thread only.
//
// What its document may load: cid: and data: (ZTextView), and file: URLs
// whose canonical path lies inside its local root (the related parts of its
// message); nothing else, not even other local files.

#include "ZAppKit/text/ZTextFinderTarget.h"
#include "ZAppKit/text/ZTextView.h"

#include <QHash>
#include <functional>
#include <memory>

class QMimeData;
class ZFileWrapper;

class ZOTextView : public ZTextView, public ZTextFinderTargetProvider {
    Q_OBJECT
public:
    // Source kinds: plain rendering, imported HTML.
    static constexpr qint64 MIMETypePlain = 0;
    static constexpr qint64 MIMETypeHTML = 2;
    // The largest file a document may load from its local root.
    static constexpr qint64 maxLocalResourceBytes = qint64(32) * 1024 * 1024;

    explicit ZOTextView(QWidget *parent = nullptr);

    qint64 MIMEType() const { return m_MIMEType; }
    void setMIMEType(qint64 type) { m_MIMEType = type; }
    const QByteArray &data() const { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }
    const QString &textEncodingName() const { return m_textEncodingName; }
    void setTextEncodingName(const QString &name) { m_textEncodingName = name; }

    const QString &localRoot() const { return m_localRoot; }
    void setLocalRoot(const QString &directory);

    // The zoom the text is shown at; 1.0 at creation.
    double textSizeMultiplier() const { return m_textSizeMultiplier; }
    // Takes the multiplier of the enclosing message view (1.0 without one).
    void updateTextSizeMultiplier();
    void setTextSizeMultiplier(double multiplier);

    // The height the document needs at the width; sets it as fixed height.
    int fitToWidth(int width);

    // The selected text, line ends as "\n".
    QString selectedString() const;

    // Opening: a fresh private directory gets the file (read-only for
    // everyone), which then opens in its application; a file that could run
    // asks first; one that nothing opens is offered for saving. False when
    // nothing was opened.
    bool openAttachment(const std::shared_ptr<ZFileWrapper> &wrapper);
    // The same rule for a file already written for opening (the composer's
    // copies): one that could run asks first, then the desktop opens it.
    enum class OpenResult { Opened, Declined, NotOpened };
    static OpenResult openWrittenFile(const QString &path, const QByteArray &head);
    // Asks where, then saves.
    static bool saveAttachment(const std::shared_ptr<ZFileWrapper> &wrapper);
    // Writes the file at the path (atomically); an alert on failure.
    static bool doSaveFileWrapper(const std::shared_ptr<ZFileWrapper> &wrapper, const QString &path);

    // What dragging an attachment out carries: the file, written into a
    // private directory, writable by its owner so that where it is dropped
    // can move it. The same attachment dragged again reuses its file while it
    // is there. Null when it cannot be written (logged).
    QMimeData *mimeDataForAttachment(const std::shared_ptr<ZFileWrapper> &wrapper);

    // Whether a file of that name and contents could run or holds something
    // that could (executables, scripts, desktop entries, archives).
    static bool isPotentiallyExecutable(const QString &name, const QByteArray &contents);

    // Seams of the desktop, replaceable by tests.
    using FileOpener = std::function<bool(const QString &path)>;
    using Question = std::function<bool(const QString &fileName)>;
    using SavePanel = std::function<QString(const QString &suggestedName)>;
    using Alert = std::function<void(const QString &title, const QString &message)>;
    static void setFileOpener(FileOpener opener);
    static void setOpenQuestion(Question question);
    static void setSavePanel(SavePanel panel);
    static void setAlert(Alert alert);

    // The enclosing message view's: find runs over the whole message. Null
    // outside one (the view then searches itself).
    std::shared_ptr<ZTextFinderTarget> textFinderTarget() override;

    QVariant loadResource(int type, const QUrl &name) override;
    QSize sizeHint() const override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    // A double click opens the attachment under it; a drag from one takes
    // its file along.
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    std::shared_ptr<ZFileWrapper> attachmentAt(const QPoint &point) const;

    qint64 m_MIMEType = MIMETypePlain;
    QByteArray m_data;
    QString m_textEncodingName;
    QString m_localRoot;
    // The root's canonical path and "/", taken once: each image checks against it.
    QString m_canonicalRootPrefix;
    double m_textSizeMultiplier = 1.0;
    // An attachment pressed on, until the drag starts or the button is up.
    std::shared_ptr<ZFileWrapper> m_pressedAttachment;
    QPoint m_pressPoint;
    // Files written for dragged attachments, by attachment (the weak
    // pointer tells a freed attachment from a new one at its address).
    struct DraggedFile {
        std::weak_ptr<ZFileWrapper> attachment;
        QString path;
    };
    QHash<const ZFileWrapper *, DraggedFile> m_draggedFiles;
};
