#pragma once
// The attachments of one composer: files attached through the Attach Files
// panel or dropped on the toolbar's attach button, placed by the user default
// "InsertAttachments" (on: at the caret, replacing the selection; off: after
// the end of the text, on a line of their own); and what an attachment does
// when double-clicked (a message file opens in a viewer window, any other
// file opens from a read-only copy by the viewer's rule, and one that nothing
// opens is offered for saving) or dragged out (the copy, writable by its
// owner, as a file URL).
//
// Copies go into one private folder of the composer (0700, made when first
// needed, removed with the composer) under the attachment's name made safe;
// a copy is written again only when the file's date is no longer the one
// remembered in the attachment's file attributes. Main thread only.

#include "Ostrel/composer/views/ZMessageEditor.h"

#include <QHash>
#include <QObject>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class ZFileWrapper;
class ZMessage;
class ZOEditorDocument;

// "InsertAttachments".
extern const QString ZInsertAttachmentsKey;

class ZOEditorAttachments : public QObject, public ZMessageEditorAttachmentDelegate {
    Q_OBJECT
public:
    explicit ZOEditorAttachments(ZOEditorDocument *composer);
    ~ZOEditorAttachments() override;

    // How a message file is shown; by default the document controller's
    // viewer window. Tests record it.
    using MessageOpener = std::function<void(const std::shared_ptr<ZMessage> &message)>;
    static void setMessageOpener(MessageOpener opener);

    // The Attach Files action: files dropped on a ZFileDroppableButton sender
    // are attached at once; otherwise the open panel runs as a sheet.
    void addAttachments(QObject *sender);
    // The open panel while it is up (null otherwise).
    QFileDialog *openPanel() const { return m_panel; }
    // Attaches the files, in order, by the placement rule. Files that
    // cannot be read are skipped (logged).
    void doAddAttachmentsWithFileNames(const QStringList &paths);

    // The copy of the attachment's file, brought up to date; null (logged)
    // when it cannot be written.
    QString temporaryCopyOfFileWrapper(const std::shared_ptr<ZFileWrapper> &wrapper);
    // Where the copies go; null until one is written.
    QString privateFolder() const { return m_folder; }

    void textViewDoubleClickedOnCell(ZMessageEditor *view, const QTextCharFormat &attachment, qint64 index) override;
    QMimeData *textViewWriteCell(ZMessageEditor *view, const QTextCharFormat &attachment, qint64 index) override;

private:
    ZOEditorDocument *m_composer;
    QString m_folder;
    int m_subfolders = 0;
    QPointer<QFileDialog> m_panel;
    // The copy written for each attachment (the weak pointer tells a freed
    // attachment from a new one at its address).
    struct Copy {
        std::weak_ptr<ZFileWrapper> wrapper;
        QString path;
    };
    QHash<const ZFileWrapper *, Copy> m_copies;
};
