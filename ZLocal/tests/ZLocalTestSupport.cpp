/*
 * Builds small mail messages, writes files and lays out a folder on disk. The constructor creates
 * the message directory at once, so an index can be opened on the folder straight away.
 */
#include "ZLocalTestSupport.h"

#include <QDir>
#include <QFile>

#include "ZBasic/files/ZFile.h"
#include "ZMessage/mime/ZMessage.h"

QByteArray zTestMessageBytes(const QString &subject, const QByteArray &body)
{
    // The subject also forms the Message-ID, so messages with different subjects differ in both
    // headers. The body follows the blank line unchanged.
    return "From: sender@example.org\r\nTo: rcpt@example.org\r\nSubject: " + subject.toUtf8()
           + "\r\nMessage-ID: <" + subject.toUtf8() + "@example.org>\r\n\r\n" + body;
}

std::shared_ptr<ZMessage> zTestMessage(const QString &subject)
{
    return std::make_shared<ZMessage>(nullptr, zTestMessageBytes(subject));
}

void zWriteTestFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QStringList zMessageFileNames(const QString &messageDirectory)
{
    QStringList names = QDir(messageDirectory).entryList(QDir::Files, QDir::Name);
    names.removeAll("MessageIndexArchive");
    return names;
}

ZLocalTestFolder::ZLocalTestFolder() { QDir().mkpath(messagePath()); }

std::shared_ptr<ZFile> ZLocalTestFolder::folderDirectory() const
{
    return ZFile::fileWithPath(folderPath());
}
