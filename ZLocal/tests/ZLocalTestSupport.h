#pragma once
// Helpers of the local store tests: message bytes, message files and a
// folder directory in a private temporary folder.

#include <QByteArray>
#include <QString>
#include <memory>

#include "TestSupport/ZTempDir.h"

class ZFile;
class ZMessage;

QByteArray zTestMessageBytes(const QString &subject, const QByteArray &body = "Body\r\n");
std::shared_ptr<ZMessage> zTestMessage(const QString &subject);
void zWriteTestFile(const QString &path, const QByteArray &bytes);
// File names in the directory that a message index would list (no hidden
// ones, no index).
QStringList zMessageFileNames(const QString &messageDirectory);

// A folder directory "Folder 0" with an empty "Message" directory in it.
class ZLocalTestFolder {
public:
    ZLocalTestFolder();
    QString folderPath() const { return m_dir.filePath("Folder 0"); }
    QString messagePath() const { return folderPath() + "/Message"; }
    QString indexPath() const { return messagePath() + "/MessageIndexArchive"; }
    std::shared_ptr<ZFile> folderDirectory() const;

private:
    ZTempDir m_dir;
};
