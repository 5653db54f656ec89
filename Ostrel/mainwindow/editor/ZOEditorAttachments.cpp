/*
 * Puts files into a composer's text as attachments and writes attachments out again as temporary
 * files for opening and dragging. Files come from a drop button or the file panel;
 * doAddAttachmentsWithFileNames gathers them in a scratch document and inserts them together.
 * Double-clicks and drags share temporaryCopyOfFileWrapper, which keeps one remembered copy per
 * wrapper and reuses it while its modification date is unchanged. Those two callers then set the
 * copy's write permission to suit their use. The copies live in a private folder made on first
 * need and handed over for removal by the destructor.
 */
#include "Ostrel/mainwindow/editor/ZOEditorAttachments.h"

#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/viewer/html/ZOPrivateDirectory.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZError.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/controls/ZFileDroppableButton.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

#include <sys/stat.h>

const QString ZInsertAttachmentsKey = QStringLiteral("InsertAttachments");

namespace {

// One opener for all composers, empty until setMessageOpener is called; while it is empty, message
// attachments open through ZODocumentController.
ZOEditorAttachments::MessageOpener &editorMessageOpener()
{
    static ZOEditorAttachments::MessageOpener opener;
    return opener;
}

void logFileError(const char *operation, const ZError &error)
{
    // A file that is not there is no failure worth a line.
    if (error.domain() == ZCocoaErrorDomain &&
        (error.code() == NSFileNoSuchFileError || error.code() == NSFileReadNoSuchFileError))
        return;
    ZLog("%@: %@", QString::fromLatin1(operation), error.localizedDescription());
}

// The modification date of the file at the path into the wrapper's file
// attributes (removed when the file has none).
void updateFileModificationDate(ZFileWrapper &wrapper, const QString &path)
{
    ZError error;
    const std::optional<QVariantMap> attributes = zb::attributesOfItemAtPath(path, &error);
    if (!attributes) logFileError("_updateFileModificationDate", error);
    // Starts from the present attributes so that only the date changes. When the date cannot be
    // read it is removed, and temporaryCopyOfFileWrapper then writes the file anew next time
    // instead of trusting an old date.
    QVariantMap kept = wrapper.fileAttributes();
    const QVariant date = attributes ? attributes->value(zb::NSFileModificationDate) : QVariant();
    if (date.isValid())
        kept.insert(zb::NSFileModificationDate, date);
    else
        kept.remove(zb::NSFileModificationDate);
    wrapper.setFileAttributes(kept);
}

// Adds and removes permission bits on a regular file; remove wins over add, and execute bits
// always go. With 0222 removed, 0755 becomes 0444; adding 0200 to that gives 0644. Returns false
// when nothing was changed because the path is missing, is not a regular file or chmod failed.
bool changePermissions(const QString &path, mode_t add, mode_t remove)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    // lstat looks at a link itself, so a symbolic link is refused here; chmod would follow it and
    // change its target. Folders are refused too and keep their permissions.
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // Never executable, whatever the attachment was.
    const mode_t mode = ((info.st_mode & 07777) | add) & ~remove & ~mode_t(0111);
    return ::chmod(name.constData(), mode) == 0;
}

} // namespace

// The composer is also the QObject parent, so it deletes this object along with itself.
ZOEditorAttachments::ZOEditorAttachments(ZOEditorDocument *composer) : QObject(composer), m_composer(composer) {}

ZOEditorAttachments::~ZOEditorAttachments()
{
    // Empty unless a copy was asked for, so a composer whose attachments were never opened or
    // dragged has nothing to remove.
    if (!m_folder.isEmpty()) ostrel::removePrivateDirectoryLater(m_folder);
}

void ZOEditorAttachments::setMessageOpener(MessageOpener opener)
{
    editorMessageOpener() = std::move(opener);
}

void ZOEditorAttachments::addAttachments(QObject *sender)
{
    // Files dropped on the button are added at once, without the panel; a plain click has no file
    // names and goes on to it.
    if (auto *button = qobject_cast<ZFileDroppableButton *>(sender); button && !button->filenames().isEmpty()) {
        doAddAttachmentsWithFileNames(button->filenames());
        return;
    }
    if (m_panel) {
        m_panel->raise();
        return;
    }
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    auto *panel = new QFileDialog(m_composer->window());
    panel->setObjectName(QStringLiteral("attachFilesPanel"));
    // The check box lives in the panel: the desktop's own dialog has no room for it.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, ZLocalizedString("OpenPanel", "Choose"));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto *box = new QCheckBox(ZLocalizedString("MessageEditor", "Place attachments at end of message"), panel);
    box->setObjectName(QStringLiteral("addAttachmentsCheckBox"));
    // The box shows the opposite of the setting: InsertAttachments true means at the cursor, so
    // the box is unchecked.
    box->setChecked(!defaults.boolForKey(ZInsertAttachmentsKey));
    // A new last row across all columns, so the dialog's own controls keep their places.
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout()))
        grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    m_panel = panel;
    connect(panel, &QFileDialog::accepted, this, [this, panel, box] {
        ZUserDefaults &settings = ZUserDefaults::standardUserDefaults();
        // Box and setting are opposites, so equal values mean the user changed the box: checked
        // with the setting true stores false. This must come before the files are added, because
        // doAddAttachmentsWithFileNames reads the setting to choose the place.
        if (box->isChecked() == settings.boolForKey(ZInsertAttachmentsKey))
            settings.setBool(!box->isChecked(), ZInsertAttachmentsKey);
        QStringList paths;
        for (const QUrl &url : panel->selectedUrls())
            if (url.isLocalFile()) paths << url.toLocalFile();
        doAddAttachmentsWithFileNames(paths);
    });
    m_composer->setIsVisible(true);
    // Returns at once; the files are added later by the accepted handler, and cancelling changes
    // neither text nor setting.
    panel->open();
}

void ZOEditorAttachments::doAddAttachmentsWithFileNames(const QStringList &paths)
{
    ZMessageEditor *view = m_composer->textView();
    if (paths.isEmpty() || !view) return;
    // Collecting everything here first lets an unreadable file be skipped while the rest still go
    // in together. If none could be read, the composer's text is not touched and no undo step is
    // made.
    QTextDocument attachments;
    for (const QString &path : paths) {
        const std::shared_ptr<ZFileWrapper> wrapper = ZFileWrapper::fileWrapperWithPath(path);
        if (!wrapper) {
            ZLog("%@: %@", QStringLiteral("-[ZOEditorDocument doAddAttachmentsWithFileNames:]"),
                 QStringLiteral("could not read '%1'").arg(path));
            continue;
        }
        wrapper->readResourceForkAndFinderInfoFromFile(path);
        zak::appendAttachment(&attachments, zak::textAttachmentWithFileWrapper(wrapper));
    }
    if (zak::documentLength(&attachments) == 0) return;
    const QTextDocumentFragment inserted(&attachments);

    if (ZUserDefaults::standardUserDefaults().boolForKey(ZInsertAttachmentsKey)) {
        // As typed: in place of the selection, one undo step.
        QTextCursor cursor = view->textCursor();
        cursor.beginEditBlock();
        cursor.insertFragment(inserted);
        cursor.endEditBlock();
        // textCursor() returned a copy, so the view's own cursor moves past the attachments only
        // when it is set back.
        view->setTextCursor(cursor);
    } else {
        // After the end of the text, on a line of their own.
        QTextDocument *text = view->document();
        ZRange newline;
        const ZRange run = m_composer->rangeOfLastAttachments(nullptr, &newline);
        const qint64 length = zak::documentLength(text);
        QTextCursor cursor(text);
        // The end of the run found, so new attachments follow those already there.
        cursor.setPosition(int(run.maxRange()));
        cursor.beginEditBlock();
        // The line break is left out when the text is empty, or when an attachment run or a
        // newline was found. A text of length 5 with both ranges empty gets one. It shares the
        // edit block with the attachments, so one undo takes back both.
        if (length > 0 && run.length == 0 && newline.length == 0) cursor.insertText(QStringLiteral("\n"));
        cursor.insertFragment(inserted);
        cursor.endEditBlock();
    }
    view->viewport()->update();
}

// Returns the path of a file holding the attachment, or an empty string when the wrapper is null
// or nothing could be written. A remembered copy is reused only if it is unchanged on disk;
// otherwise its entry is dropped and the file is written and recorded again.
QString ZOEditorAttachments::temporaryCopyOfFileWrapper(const std::shared_ptr<ZFileWrapper> &wrapper)
{
    static const char *const operation = "-[ZOEditorDocument(NSTextViewDelegate) _temporaryCopyOfFileWrapper:]";
    if (!wrapper) return QString();
    auto known = m_copies.find(wrapper.get());
    // The key is a bare address, which a new wrapper can get after an old one is freed. The
    // remembered pointer no longer locks to the same wrapper then, so the stale entry goes and
    // another attachment's file is not returned.
    if (known != m_copies.end() && known->wrapper.lock() != wrapper) {
        m_copies.erase(known);
        known = m_copies.end();
    }
    if (known != m_copies.end()) {
        const QString path = known->path;
        ZError error;
        const std::optional<QVariantMap> attributes = zb::attributesOfItemAtPath(path, &error);
        if (attributes) {
            const QVariant remembered = wrapper->fileAttributes().value(zb::NSFileModificationDate);
            const QVariant onDisk = attributes->value(zb::NSFileModificationDate);
            // Both dates must be known and equal; a missing one counts as changed.
            if (remembered.isValid() && onDisk.isValid() && remembered.value<ZDate>() == onDisk.value<ZDate>())
                return path;
            // Changed since it was written: written again from the attachment.
            if (!QFile::remove(path) && QFileInfo::exists(path))
                ZLog("%@: %@", QString::fromLatin1(operation), QStringLiteral("could not remove '%1'").arg(path));
        } else {
            // Silent if the copy was merely deleted; either way it is written again below.
            logFileError(operation, error);
        }
        m_copies.erase(known);
    }
    // Made once and shared by all copies of this composer. If it cannot be made, the name stays
    // empty and the next call tries again.
    if (m_folder.isEmpty()) m_folder = ostrel::makePrivateDirectory(QStringLiteral("composer"));
    if (m_folder.isEmpty()) return QString();
    QString reason;
    QString path = wrapper->writeIntoFolder(m_folder, &reason);
    const QString name = zb::ZSanitizeFileName(wrapper->preferredFilename());
    if (path.isEmpty() && QFileInfo::exists(QDir(m_folder).filePath(name))) {
        // Another attachment of the same name has its copy there: this one
        // gets a folder of its own.
        const QString own = QDir(m_folder).filePath(QString::number(++m_subfolders));
        // The counter only goes up, so the folders are "1", "2" and so on, and only the owner can
        // enter them. If the folder cannot be made, path stays empty and the failure is logged
        // below.
        if (QDir().mkdir(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            path = wrapper->writeIntoFolder(own, &reason);
    }
    if (path.isEmpty()) {
        ZLog("Could not write file '%@'", QDir(m_folder).filePath(name));
        if (!reason.isEmpty()) ZLog("%@: %@", QString::fromLatin1(operation), reason);
        return QString();
    }
    // Read back from the disk after writing, so the next call finds equal dates and reuses the
    // file. The callers' later chmod does not disturb this, as it leaves the modification time
    // alone.
    updateFileModificationDate(*wrapper, path);
    m_copies.insert(wrapper.get(), Copy{wrapper, path});
    return path;
}

// Opens a message attachment inside the program without writing a file; other attachments are
// opened from a temporary copy, with saving offered when nothing opens it. An attachment without a
// wrapper is ignored.
void ZOEditorAttachments::textViewDoubleClickedOnCell(ZMessageEditor *, const QTextCharFormat &attachment, qint64)
{
    const std::shared_ptr<ZFileWrapper> wrapper = zak::fileWrapperOfAttachment(attachment);
    if (!wrapper) return;
    if (ostrel::isMessageFile(*wrapper)) {
        std::shared_ptr<ZMessage> message;
        try {
            message = ostrel::message(*wrapper);
        } catch (const ZException &e) {
            // A message that cannot be read is only logged; it is not opened as a plain file
            // instead.
            ZLog("%@: %@", QStringLiteral("-[ZOEditorDocument(NSTextViewDelegate) textView:doubleClickedOnCell:inRect:atIndex:]"),
                 e.reason());
            return;
        }
        if (editorMessageOpener())
            editorMessageOpener()(message);
        else if (auto controller = ZODocumentController::sharedDocumentController())
            controller->openMessage(message);
        return;
    }
    const QString path = temporaryCopyOfFileWrapper(wrapper);
    if (path.isEmpty()) return;
    // Read-only, because changes saved into the copy would not reach the attachment in the text.
    changePermissions(path, 0, 0222);
    // At most the first eight bytes, passed along with the path; empty for a folder or when the
    // contents cannot be read.
    const QByteArray head =
        wrapper->isRegularFile() ? wrapper->regularFileContents().value_or(QByteArray()).left(8) : QByteArray();
    switch (ZOTextView::openWrittenFile(path, head)) {
    case ZOTextView::OpenResult::Opened:
    case ZOTextView::OpenResult::Declined:
        return;
    case ZOTextView::OpenResult::NotOpened:
        break;
    }
    // Nothing opens it: offered for saving instead.
    changePermissions(path, 0200, 0);
    m_composer->setIsVisible(true);
    ZOTextView::saveAttachment(wrapper);
}

// Offers the attachment to a drag as the URL of its temporary copy. A null wrapper gives an empty
// path and so a null result. The copy may be one that a double-click made read-only, so the
// owner's write permission is put back: 0444 becomes 0644.
QMimeData *ZOEditorAttachments::textViewWriteCell(ZMessageEditor *, const QTextCharFormat &attachment, qint64)
{
    const std::shared_ptr<ZFileWrapper> wrapper = zak::fileWrapperOfAttachment(attachment);
    const QString path = temporaryCopyOfFileWrapper(wrapper);
    if (path.isEmpty()) return nullptr;
    // Where it is dropped may move it.
    changePermissions(path, 0200, 0);
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}
