#pragma once
// ZMessageEditor: the text view in which a message is written. Its text stays
// plain: every edit is brought back to one font, paragraph style and colour,
// those of the message viewer's appearance, with other character formatting
// removed (an edit made during an input-method composition waits until the
// composition is committed). Attachments stay in the text as attachment
// characters, drawn as labels with the file's name and size, as pictures for
// the image types the display settings show, and by name alone for message
// files. The view follows the viewer appearance and the compose spelling
// settings at once.
//
// What it takes in: its own styled text first, then HTML (reduced to its text;
// nothing is fetched), then plain text; files become attachments; URLs arrive
// as text. A drag that carries a folder is refused, and a pasted folder is
// pasted as its name.
//
// A double click on an attachment and a drag from one go to the delegate
// (ZTextView::setDelegate) when it implements ZMessageEditorAttachmentDelegate.
//
// Main thread only; the settings notifications arrive on the main thread.

#include "Ostrel/messagetext/text/ZQuoting.h"
#include "Platform/core/ZRange.h"
#include "ZAppKit/text/ZTextView.h"

#include <QMetaObject>
#include <QTextFormat>
#include <memory>

class QMimeData;
class QTextDocument;
class ZFileWrapper;
class ZSpellChecker;
class ZSpellingHighlighter;

class ZMessageEditor;

class ZMessageEditorAttachmentDelegate {
public:
    virtual ~ZMessageEditorAttachmentDelegate() = default;
    // The attachment at the index was double-clicked.
    virtual void textViewDoubleClickedOnCell(ZMessageEditor *view, const QTextCharFormat &attachment,
                                             qint64 index) = 0;
    // What a drag of the attachment carries (owned by the caller); null: no drag.
    virtual QMimeData *textViewWriteCell(ZMessageEditor *view, const QTextCharFormat &attachment, qint64 index) = 0;
};

namespace ostrel {
// Marks an attachment cell made by the editor, with what it was made from, so
// a cell already up to date is not made again.
inline constexpr int ZMessageEditorCellKeyProperty = QTextFormat::UserProperty + 0x58;
} // namespace ostrel

class ZMessageEditor : public ZTextView {
    Q_OBJECT
public:
    explicit ZMessageEditor(QWidget *parent = nullptr);
    ~ZMessageEditor() override;

    // Shows the document (the composer's) and normalises its edits from now
    // on; the text already in it is normalised at once.
    void setDocument(QTextDocument *document);

    // Attached images are drawn as pictures; true at creation. A change
    // makes every attachment's cell again.
    bool showsImageContents() const { return _showsImageContents; }
    void setShowsImageContents(bool shows);

    // Normalises the range (clipped to the text) in one step that joins the
    // undo step of the edit before it; force makes every attachment's cell
    // again, without it only those the editor has not made yet.
    void fixAttributesInRange(ZRange range, bool force = false);

    // The whole text replaced by plain text (no attachments) as a new text,
    // undo history cleared: its lines take the editor's paragraph style and
    // attributes as they are made, so nothing is left to normalise, and the
    // text is laid out lazily, as a new document is.
    void setNewPlainText(const QString &text);

    // The viewer's font (its fixed-pitch font when plain text uses it) and
    // foreground colour; attachment labels always take the proportional font.
    QTextCharFormat defaultStringAttributes() const { return m_stringAttributes; }
    QTextCharFormat defaultAttachmentStringAttributes() const { return m_attachmentAttributes; }
    QTextBlockFormat defaultParagraphStyle() const { return m_paragraphStyle.blockFormat; }

    // An input-method composition is under way.
    bool hasMarkedText() const { return !m_preedit.isEmpty(); }

    // "%@ (%@)": the name (without extension when the attributes hide it)
    // and its size; the name alone for a folder or a link.
    static QString attachmentLabel(const ZFileWrapper &wrapper, const std::optional<QByteArray> &contents);
    // Whether the data names files and one of them is a folder; names that
    // cannot be looked up are skipped (logged unless missing).
    static bool existsDirectoryInMimeData(const QMimeData *data);

    ZSpellChecker *spellChecker() const { return m_spellChecker.get(); }
    bool isContinuousSpellCheckingEnabled() const { return m_continuousSpellChecking; }
    void setContinuousSpellCheckingEnabled(bool on);
    bool isAutomaticSpellingCorrectionEnabled() const { return m_automaticCorrection; }
    void setAutomaticSpellingCorrectionEnabled(bool on) { m_automaticCorrection = on; }

    // The attachment under the point of the viewport, and its position.
    QTextCharFormat attachmentAt(const QPoint &point, qint64 *index = nullptr) const;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void initProperty();
    // Reads the defaults above from the viewer settings (kept: typing uses
    // them on every keystroke).
    void readDefaults();
    static QTextCharFormat readStringAttributes();
    static QTextCharFormat readAttachmentStringAttributes();
    // The viewer settings' font, paragraph and colours taken on.
    void applyViewerAppearance();
    void viewerPropertyDidChange();
    void composePropertyDidChange();
    void applyParagraphDefaults();
    void contentsDidChange(int position, int removed, int added);
    void correctWordBeforeCaret();
    void attachDocument(QTextDocument *document);
    // Tells the spelling which lines are on screen, give or take a page.
    void updateShownBlocks();

    bool _showsImageContents = true;
    QTextCharFormat m_stringAttributes;
    QTextCharFormat m_attachmentAttributes;
    ostrel::ZPlainTextParagraphStyle m_paragraphStyle;
    bool m_existsDirectoryInPasteboard = false;
    bool m_fixing = false;
    QString m_preedit;
    // What changed during a composition, normalised once it is committed.
    qint64 m_pendingStart = -1;
    qint64 m_pendingEnd = -1;
    QMetaObject::Connection m_contentsConnection;
    bool m_shownBlocksPending = false;
    bool m_continuousSpellChecking = false;
    bool m_automaticCorrection = false;
    std::unique_ptr<ZSpellChecker> m_spellChecker;
    ZSpellingHighlighter *m_highlighter = nullptr; // owned by the document
    QTextCharFormat m_pressedAttachment;
    qint64 m_pressedIndex = -1;
    QPoint m_pressPoint;
};
