/*
 * Shows one part of a message as a read-only text view as tall as its document, and hands
 * attachments to the desktop. Content enters through loadResource, which answers file: and data:
 * addresses itself and passes the rest to ZTextView. The mouse and menu handlers all find their
 * attachment with attachmentAt; from there it is opened, saved or dragged as a file written into a
 * private directory. Opening falls back to saving when nothing takes the file. The desktop calls
 * go through four replaceable functions shared by all views. After a change of width or zoom,
 * fitToWidth has to run for the height to follow.
 */
#include "Ostrel/viewer/view/ZOTextView.h"

#include "Ostrel/viewer/html/ZOPrivateDirectory.h"
#include "Ostrel/viewer/view/ZOTextViewAccessible.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZURL.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZAppKit/workspace/ZWorkspace.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// These are shared by the whole process, not held per view. An empty function means the built-in
// one below is used, so setting an empty one restores the default.
ZOTextView::FileOpener s_fileOpener;
ZOTextView::Question s_openQuestion;
ZOTextView::SavePanel s_savePanel;
ZOTextView::Alert s_alert;

// False, also when there is no workspace, becomes NotOpened in openWrittenFile, which makes
// openAttachment offer to save instead.
bool openWithDesktop(const QString &path)
{
    const auto workspace = ZWorkspace::sharedWorkspace();
    return workspace && workspace->openURLs({ZURL::fromString(QUrl::fromLocalFile(path).toString())}, QString(), nullptr);
}

// Cancel is the default button, so pressing Return without reading does not open the file.
bool askBeforeOpening(const QString &fileName)
{
    return QMessageBox::question(nullptr, QObject::tr("Open Attachment"),
                                 QObject::tr("\"%1\" may be a program or hold one. Open it anyway?").arg(fileName),
                                 QMessageBox::Open | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Open;
}

// Returns an empty string when the user cancels; saveAttachment then stops without an alert.
QString askWhereToSave(const QString &name)
{
    return QFileDialog::getSaveFileName(nullptr, QString(), name);
}

void showAlert(const QString &title, const QString &message)
{
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok);
    // The texts contain file names, and a message box otherwise guesses whether text is rich: a
    // name with tags in it would be rendered as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

ZOTextView::ZOTextView(QWidget *parent) : ZTextView(parent)
{
    // Runs for each view, but Qt keeps a factory only once, so later calls add nothing. It has to
    // be in place before Qt first asks for this view's accessible interface.
    QAccessible::installFactory(ostrel::textViewAccessibleFactory);
    setReadOnly(true);
    // A clicked link must not make the browser load the target in place of the message; the click
    // is still signalled.
    setOpenLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setCreatesCursorRectsForLinks(true);
    setCreatesCursorRectsForAttachments(true);
    document()->setDocumentMargin(2);
    // The layout measures against the screen's resolution without a device,
    // as it does after a zoom back to 1; with the viewport as its device
    // every font asked the widget for its screen again.
    document()->documentLayout()->setPaintDevice(nullptr);
    ZTextAttachmentCell::registerWithDocument(document());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZOTextView::setFileOpener(FileOpener opener) { s_fileOpener = std::move(opener); }
void ZOTextView::setOpenQuestion(Question question) { s_openQuestion = std::move(question); }
void ZOTextView::setSavePanel(SavePanel panel) { s_savePanel = std::move(panel); }
void ZOTextView::setAlert(Alert alert) { s_alert = std::move(alert); }

// The nearest ancestor that has the property wins. It is looked up by name, so this class needs no
// knowledge of the ancestor's type. A value that is not a number converts to 0, which
// setTextSizeMultiplier ignores, leaving the zoom as it was.
void ZOTextView::updateTextSizeMultiplier()
{
    double multiplier = 1.0;
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
        const QVariant value = widget->property("textSizeMultiplier");
        if (value.isValid()) {
            multiplier = value.toDouble();
            break;
        }
    }
    setTextSizeMultiplier(multiplier);
}

void ZOTextView::setTextSizeMultiplier(double multiplier)
{
    // Setting the same zoom again returns early and so costs no new layout.
    if (multiplier <= 0 || multiplier == m_textSizeMultiplier)
        return;
    m_textSizeMultiplier = multiplier;
    setScaleFactor(QSizeF(multiplier, multiplier));
}

// The text width must be set before the size is read, because the height results from the line
// breaks. The height is rounded up and gets one spare pixel: 120.4 becomes 121, then 122. A width
// of 0 or less is raised to 1, since a negative text width would mean "no wrapping" to the
// document.
int ZOTextView::fitToWidth(int width)
{
    // The zoom is in the layout's device (a higher resolution): the
    // document's size is already in the view's pixels.
    document()->setTextWidth(std::max(1, width));
    const int height = int(std::ceil(document()->size().height())) + 1;
    setFixedHeight(height);
    return height;
}

// Uses the same height formula as fitToWidth; keep the two in step, or layouts will be told
// another height than the one that is set.
QSize ZOTextView::sizeHint() const
{
    return QSize(QTextBrowser::sizeHint().width(), int(std::ceil(document()->size().height())) + 1);
}

// A cursor's selected text marks paragraph ends with U+2029 and line breaks with U+2028, not with
// "\n", so both are replaced.
QString ZOTextView::selectedString() const
{
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

void ZOTextView::setLocalRoot(const QString &directory)
{
    m_localRoot = directory;
    // The canonical path is empty for a directory that does not exist. The prefix then stays empty
    // too, and loadResource refuses every file: address. The slash at the end matters: with root
    // "/tmp/a", the prefix "/tmp/a/" does not match "/tmp/ab/x.png".
    const QString root = directory.isEmpty() ? QString() : QFileInfo(directory).canonicalFilePath();
    m_canonicalRootPrefix = root.isEmpty() ? QString() : root + u'/';
}

QVariant ZOTextView::loadResource(int type, const QUrl &name)
{
    if (name.isLocalFile() || name.scheme().compare(u"file", Qt::CaseInsensitive) == 0) {
        // Not null: a null value would have the document read the file itself.
        if (m_canonicalRootPrefix.isEmpty())
            return QVariant(QByteArray());
        // Resolving symbolic links and ".." before comparing is what keeps a path such as
        // "root/../other" from passing the prefix check. A file that does not exist gives an empty
        // path and is refused.
        const QString canonical = QFileInfo(name.toLocalFile()).canonicalFilePath();
        if (canonical.isEmpty() || !canonical.startsWith(m_canonicalRootPrefix))
            return QVariant(QByteArray());
        QFile file(canonical);
        if (file.size() > maxLocalResourceBytes || !file.open(QIODevice::ReadOnly))
            return QVariant(QByteArray());
        return file.readAll();
    }
    if (name.scheme().compare(u"data", Qt::CaseInsensitive) == 0) {
        // Takes "data:header,payload" apart at the first comma. For "data:text/plain;base64,SGk="
        // the comma is at index 22, the header ends in ";base64" and the payload decodes to "Hi".
        // Percent escapes are undone before base64. The limit is twice that of files because it
        // applies to the encoded text, which is longer than the data.
        const QByteArray url = name.toEncoded();
        const qsizetype comma = url.indexOf(',');
        if (comma < 0 || url.size() > maxLocalResourceBytes * 2)
            return QVariant(QByteArray());
        const QByteArray header = url.left(comma);
        const QByteArray payload = QByteArray::fromPercentEncoding(url.mid(comma + 1));
        return header.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
    }
    return ZTextView::loadResource(type, name);
}

// Either the name or the first bytes are enough for a yes. Only the last suffix counts, in any
// case: "Report.TAR.GZ" is judged by "gz". A name without a suffix is judged by its contents
// alone.
bool ZOTextView::isPotentiallyExecutable(const QString &name, const QByteArray &contents)
{
    static const QStringList risky = {
        "exe", "com", "bat", "cmd", "msi", "scr", "pif", "vbs", "vbe", "js", "jse", "wsf", "ps1", "sh",
        "bash", "zsh", "csh", "ksh", "fish", "py", "pyc", "pl", "rb", "php", "jar", "desktop", "run",
        "bin", "appimage", "command", "app", "deb", "rpm", "snap", "flatpakref", "lnk", "url",
        // Archives may hold any of these.
        "zip", "tar", "gz", "tgz", "bz2", "tbz", "xz", "txz", "7z", "rar", "cpio", "iso", "dmg", "cab"};
    if (risky.contains(QFileInfo(name).suffix().toLower()))
        return true;
    // The first literal is split because E is a hexadecimal digit: written in one piece, the
    // escape would swallow it.
    return contents.startsWith("\x7f" "ELF") || contents.startsWith("#!") || contents.startsWith("MZ") ||
           contents.startsWith("PK\x03\x04");
}

// Returns true once the file is opened, false when the user declines; a declined file is not
// offered for saving. If nothing opens it, the result is that of the save.
bool ZOTextView::openAttachment(const std::shared_ptr<ZFileWrapper> &wrapper)
{
    if (!wrapper)
        return false;
    const QString directory = ostrel::makePrivateDirectory(QStringLiteral("attachment"));
    if (directory.isEmpty())
        return false;
    QString reason;
    const QString path = wrapper->writeIntoFolder(directory, &reason);
    if (path.isEmpty()) {
        ZLog("Could not write file '%@': %@", directory, reason);
        return false;
    }
    // A file read-only for everyone, and never executable, whatever the mail said.
    if (wrapper->isRegularFile())
        QFile::setPermissions(path, QFileDevice::ReadOwner);
    // Eight bytes suffice, as the longest signature checked has four. A folder or link has no
    // contents to look at and is judged by its name only.
    const QByteArray head = wrapper->isRegularFile() ? wrapper->regularFileContents().value_or(QByteArray()).left(8)
                                                     : QByteArray();
    switch (openWrittenFile(path, head)) {
    case OpenResult::Opened:
        return true;
    case OpenResult::Declined:
        return false;
    case OpenResult::NotOpened:
        break;
    }
    if (wrapper->isRegularFile())
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return saveAttachment(wrapper);
}

// The question comes before the opener, so a declined file never reaches the desktop. Both
// callers' defaults are chosen here at the time of the call.
ZOTextView::OpenResult ZOTextView::openWrittenFile(const QString &path, const QByteArray &head)
{
    const QString name = QFileInfo(path).fileName();
    if (isPotentiallyExecutable(name, head) && !(s_openQuestion ? s_openQuestion : askBeforeOpening)(name))
        return OpenResult::Declined;
    return (s_fileOpener ? s_fileOpener : openWithDesktop)(path) ? OpenResult::Opened : OpenResult::NotOpened;
}

bool ZOTextView::saveAttachment(const std::shared_ptr<ZFileWrapper> &wrapper)
{
    if (!wrapper)
        return false;
    const QString path = (s_savePanel ? s_savePanel : askWhereToSave)(wrapper->preferredFilename());
    if (path.isEmpty())
        return false;
    return doSaveFileWrapper(wrapper, path);
}

// A null wrapper, unreadable contents, a short write and a failed commit all end in the one alert
// below.
bool ZOTextView::doSaveFileWrapper(const std::shared_ptr<ZFileWrapper> &wrapper, const QString &path)
{
    bool saved = false;
    if (wrapper && wrapper->isRegularFile()) {
        // The contents go to a temporary file that replaces the target only on commit, so a
        // failure leaves an existing file as it was. The resource fork and Finder info come after
        // the commit, which would otherwise replace the file they were written to.
        QSaveFile file(path);
        const std::optional<QByteArray> contents = wrapper->regularFileContents();
        saved = contents && file.open(QIODevice::WriteOnly) && file.write(*contents) == contents->size() &&
                file.commit();
        if (saved)
            wrapper->writeResourceForkAndFinderInfoToFile(path);
    } else if (wrapper) {
        // A folder or link goes into the chosen folder under the chosen name.
        const auto copy = std::make_shared<ZFileWrapper>(*wrapper);
        // The name is changed on the copy because the wrapper is shared with the document. For
        // "/home/docs/Photos", the folder is written into "/home/docs" as "Photos".
        copy->setPreferredFilename(QFileInfo(path).fileName());
        saved = !copy->writeIntoFolder(QFileInfo(path).absolutePath()).isEmpty();
    }
    if (!saved)
        (s_alert ? s_alert : showAlert)(tr("Could not save the attachment \"%1\".").arg(QFileInfo(path).fileName()),
                                        tr("The attachment cannot be saved in \"%1\".").arg(QFileInfo(path).absolutePath()));
    return saved;
}

// The point is used as a document position without a scroll offset, which relies on the view not
// being scrolled. Null when no character lies exactly under it.
std::shared_ptr<ZFileWrapper> ZOTextView::attachmentAt(const QPoint &point) const
{
    const int position = document()->documentLayout()->hitTest(QPointF(point), Qt::ExactHit);
    if (position < 0)
        return nullptr;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    // A cursor reports the format of the character before it, so it has to step past the character
    // that was hit.
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    return zak::fileWrapperOfAttachment(cursor.charFormat());
}

void ZOTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    if (const auto wrapper = attachmentAt(event->pos())) {
        // With no first action, inserting before null appends, so the entries also work in an
        // empty menu.
        QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().constFirst();
        QAction *open = new QAction(tr("Open Attachment"), menu);
        QAction *save = new QAction(tr("Save Attachment..."), menu);
        // The menu is shown without waiting, so the lambdas hold their own reference to the
        // wrapper, which keeps it alive until the menu is gone.
        connect(open, &QAction::triggered, this, [this, wrapper] { openAttachment(wrapper); });
        connect(save, &QAction::triggered, this, [this, wrapper] { saveAttachment(wrapper); });
        menu->insertAction(first, open);
        menu->insertAction(first, save);
        menu->insertSeparator(first);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The caller owns the returned data; a drag takes it over.
QMimeData *ZOTextView::mimeDataForAttachment(const std::shared_ptr<ZFileWrapper> &wrapper)
{
    if (!wrapper)
        return nullptr;
    const DraggedFile known = m_draggedFiles.value(wrapper.get());
    // The file may have been moved away by an earlier drop, so it is reused only if it still
    // exists; otherwise a new one is written and replaces the entry.
    QString path = known.attachment.lock() == wrapper ? known.path : QString();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        const QString directory = ostrel::makePrivateDirectory(QStringLiteral("attachment"));
        QString reason = QStringLiteral("no private directory");
        path = directory.isEmpty() ? QString() : wrapper->writeIntoFolder(directory, &reason);
        if (path.isEmpty()) {
            ZLog("Could not write file '%@': %@", wrapper->preferredFilename(), reason);
            return nullptr;
        }
        // Never executable, whatever the mail said; the owner may move it.
        if (wrapper->isRegularFile() && !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            ZLog("%@: cannot make '%@' writable", QStringLiteral("mimeDataForAttachment"), path);
        m_draggedFiles.insert(wrapper.get(), DraggedFile{wrapper, path});
    }
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

void ZOTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (const auto wrapper = attachmentAt(event->position().toPoint())) {
            // Forgets the press, so that moving the mouse with the button still down does not
            // start a drag as well.
            m_pressedAttachment.reset();
            openAttachment(wrapper);
            event->accept();
            return;
        }
    }
    ZTextView::mouseDoubleClickEvent(event);
}

void ZOTextView::mousePressEvent(QMouseEvent *event)
{
    m_pressedAttachment = event->button() == Qt::LeftButton ? attachmentAt(event->position().toPoint()) : nullptr;
    m_pressPoint = event->position().toPoint();
    ZTextView::mousePressEvent(event);
}

void ZOTextView::mouseMoveEvent(QMouseEvent *event)
{
    // The button is checked because a release does not clear the pressed attachment; without this,
    // moving the mouse after a click could start a drag. With a drag distance of 10, a move by 6
    // across and 4 down is enough.
    if (m_pressedAttachment && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // The member is emptied before the drag runs, since exec processes events until the drop
        // and a further move must not start a second drag.
        const std::shared_ptr<ZFileWrapper> wrapper = std::move(m_pressedAttachment);
        m_pressedAttachment.reset();
        if (QMimeData *data = mimeDataForAttachment(wrapper)) {
            auto *drag = new QDrag(this);
            drag->setMimeData(data);
            drag->exec(Qt::CopyAction);
        }
        return;
    }
    ZTextView::mouseMoveEvent(event);
}

std::shared_ptr<ZTextFinderTarget> ZOTextView::textFinderTarget()
{
    // Starts at the parent: this view is a provider itself, and asking it would call this method
    // again without end.
    for (QWidget *parent = parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *provider = dynamic_cast<ZTextFinderTargetProvider *>(parent))
            return provider->textFinderTarget();
    }
    return nullptr;
}
