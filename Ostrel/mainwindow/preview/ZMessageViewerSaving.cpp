// The preview pane's message in the four save formats: plain text (UTF-8,
// always), RTF, RTFD (a directory holding TXT.rtf) and the raw message.
// Files are written atomically and durably; nothing is saved lossily or
// empty while success is reported.
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"

#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mainwindow/preview/ZRTFDocumentAttributes.h"
#include "Ostrel/viewer/view/ZOMessageFormatAccessory.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOIndicatorView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZRTFWriter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextDocument>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdlib.h>

namespace {

const QString RTFDTextName = QStringLiteral("TXT.rtf");

// Callers may pass a null error when they do not want the text.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// QSaveFile writes to a temporary file and replaces the target only at the commit, so every
// failure before that leaves an existing file as it was.
bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    // A short write counts as a failure too. The error text is read before cancelWriting()
    // discards the temporary file.
    if (file.write(bytes) != bytes.size()) {
        setError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    int failure = 0;
    if (!zCommitDurably(file, &failure)) {
        setError(error, QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }
    return true;
}

// A folder of regular files, made complete under a hidden name beside the
// target and only then put in its place, so a failed save leaves what was
// there.
bool writeDirectoryDurably(const QString &path, const ZFileWrapper &wrapper, QString *error)
{
    const QFileInfo target(path);
    const QString parent = target.absolutePath();
    // mkdtemp() replaces the six X's in place, so pattern holds the real name afterwards:
    // "Note.rtfd" is built as something like ".Note.rtfd.aB3xYz". It must lie in the target's own
    // parent, because rename() does not work across file systems.
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QString fresh = QFile::decodeName(pattern);
    const auto discard = [&] { QDir(fresh).removeRecursively(); };
    for (const auto &child : wrapper.fileWrappers()) {
        const std::optional<QByteArray> contents = child->regularFileContents();
        const QString name = child->preferredFilename();
        // Only plain entries directly inside the folder are written. A name with a slash or ".."
        // could lead out of it, and a child without regular contents has nothing to write; either
        // one gives up the whole save.
        if (!contents || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QStringLiteral("..")) {
            setError(error, QStringLiteral("unwritable entry"));
            discard();
            return false;
        }
        if (!writeFileDurably(fresh + QLatin1Char('/') + name, *contents, error)) {
            discard();
            return false;
        }
    }
    // mkdtemp() creates the folder for the owner alone (0700); this opens it to 0755, so that
    // others can read the saved document.
    QFile::setPermissions(fresh, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
    // Comes before the renames, so the entries are synced before the folder takes the target's
    // name.
    zSyncDirectory(fresh);
    // A folder already there is moved aside first: rename cannot replace a
    // folder that has entries.
    QString aside;
    // exists() follows links and is false for a dangling one, hence the second test. rename() then
    // moves the link itself, not what it points to.
    if (target.exists() || target.isSymLink()) {
        QByteArray asidePattern =
            QFile::encodeName(parent + QStringLiteral("/.") + target.fileName() + QStringLiteral(".old.XXXXXX"));
        // A new, empty folder of its own, so that the name "old" inside it is sure to be free for
        // the rename.
        if (!mkdtemp(asidePattern.data())) {
            setError(error, QString::fromLocal8Bit(std::strerror(errno)));
            discard();
            return false;
        }
        aside = QFile::decodeName(asidePattern) + QStringLiteral("/old");
        // On failure the target has not moved, so removing the two temporary folders restores the
        // state before the save.
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
            setError(error, QString::fromLocal8Bit(std::strerror(errno)));
            QDir(QFileInfo(aside).absolutePath()).removeRecursively();
            discard();
            return false;
        }
    }
    // The new folder takes the target's name here. If that fails, the earlier one is renamed back
    // to path before the error is returned.
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        if (!aside.isEmpty())
            std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData());
        discard();
        return false;
    }
    zSyncDirectory(parent);
    // The earlier folder is deleted last, once the new one is in place and the parent synced;
    // until then it could still be put back.
    if (!aside.isEmpty())
        QDir(QFileInfo(aside).absolutePath()).removeRecursively();
    return true;
}

} // namespace

// Gives the bytes for one save type, or nullopt with the reason in error. An empty plain text is a
// valid result, while empty RTF and an empty raw message are refused.
std::optional<QByteArray> ZMessageViewerController::dataRepresentationOfType(const QString &type, QString *error)
{
    if (!m_messageView) {
        setError(error, QStringLiteral("no message view"));
        return std::nullopt;
    }
    if (type == ZPlainTextSaveType)
        return m_messageView->string().toUtf8();
    if (type == ZRTFSaveType || type == ZRTFDSaveType) {
        // Both rich formats start from the same text: header, body and the whole message, rendered
        // into a temporary document. They differ only in the flag given to
        // ZRTFDocumentAttributes(), and fileWrapperRepresentationOfType() later puts RTFD into its
        // folder.
        QTextDocument document;
        m_messageView->writeStyledText(ZOMessageView::CopyHeader | ZOMessageView::CopyBody | ZOMessageView::CopyWhole,
                                       &document);
        const QByteArray rtf = ZRTFWriter::RTFFromDocument(document);
        if (rtf.isEmpty()) {
            ZLog("%s: %@", "-[ZMessageViewerController dataRepresentationOfType:]", QStringLiteral("no RTF"));
            setError(error, QStringLiteral("no RTF"));
            return std::nullopt;
        }
        return ostrel::RTFWithDocumentAttributes(rtf, ostrel::ZRTFDocumentAttributes(type == ZRTFDSaveType));
    }
    if (type == ZRFC822SaveType) {
        if (!m_message) {
            setError(error, ZLocalizedString("Viewer", "No message is shown."));
            return std::nullopt;
        }
        try {
            const QByteArray bytes = m_message->data();
            // A message whose bytes are gone gives nothing: an empty file
            // must not pass for the saved message.
            if (bytes.isEmpty()) {
                setError(error, ZLocalizedString("Viewer", "The message has no data."));
                return std::nullopt;
            }
            return bytes;
        } catch (const ZException &e) {
            // Only the removal of the message becomes an ordinary error; any other exception goes
            // on to the caller.
            if (!zb::isName(e, ZMessageRemovedException))
                throw;
            setError(error, e.reason());
            return std::nullopt;
        }
    }
    setError(error, zFormat("unknown type %@", type));
    return std::nullopt;
}

// Wraps the bytes in the shape they have on disk: a folder with one "TXT.rtf" for RTFD, a single
// file for the rest. The outer wrapper gets no name, since writeMessageToFile() takes that from
// its path. Null means that error was already filled in.
std::shared_ptr<ZFileWrapper> ZMessageViewerController::fileWrapperRepresentationOfType(const QString &type,
                                                                                        QString *error)
{
    const std::optional<QByteArray> bytes = dataRepresentationOfType(type, error);
    if (!bytes)
        return nullptr;
    if (type == ZRTFDSaveType) {
        std::vector<std::shared_ptr<ZFileWrapper>> children{
            ZFileWrapper::regularFileWrapperWithContents(*bytes, RTFDTextName)};
        return ZFileWrapper::directoryWrapperWithFileWrappers(std::move(children), QString());
    }
    return ZFileWrapper::regularFileWrapperWithContents(*bytes, QString());
}

bool ZMessageViewerController::writeMessageToFile(const QString &path, const QString &type, QString *error)
{
    const std::shared_ptr<ZFileWrapper> wrapper = fileWrapperRepresentationOfType(type, error);
    if (!wrapper)
        return false;
    // The wrapper's shape decides how to write, so a further folder format would need no change
    // here.
    if (wrapper->isDirectory())
        return writeDirectoryDurably(path, *wrapper, error);
    const std::optional<QByteArray> contents = wrapper->regularFileContents();
    return contents && writeFileDurably(path, *contents, error);
}

// Asks for a place and a format, then saves. When the raw source is on view the format is fixed to
// the raw message; otherwise the accessory offers the choice, starting with plain text.
void ZMessageViewerController::runSavePanel(QWidget *parent)
{
    QFileDialog dialog(parent, ZLocalizedString("Viewer", "Save Message"));
    dialog.setObjectName(QStringLiteral("SaveMessagePanel"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Only Qt's own dialog takes the format choice.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.selectFile(displayName());
    // Lives outside the branch because its type() is read after the dialog has closed.
    ZOMessageFormatAccessory accessory;
    if (m_showsRawSource) {
        // The first extension serves twice: as the name filter, and as the suffix added to a name
        // typed without one. With no extension known the dialog keeps its own defaults.
        const QStringList extensions = ZDocumentTypeExtensions(ZRFC822SaveType);
        if (!extensions.isEmpty()) {
            dialog.setNameFilter(QStringLiteral("*.") + extensions.first());
            dialog.setDefaultSuffix(extensions.first());
        }
    } else {
        accessory.attachToDialog(&dialog);
        accessory.setType(ZPlainTextSaveType);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    const QString type = m_showsRawSource ? ZRFC822SaveType : accessory.type();
    QString error;
    if (writeMessageToFile(path, type, &error))
        return;
    // The technical reason goes to the log; the user is told only which path could not be saved.
    ZLog("%@: %@", QStringLiteral("-[ZMessageViewerController runSavePanel:]"), error);
    ZSystemAlert::displayNotice(ZLocalizedString("Viewer", "Could not save this message."),
                                zFormat(ZLocalizedString("Viewer", "Could not save this message as \"%@\"."), path));
}
