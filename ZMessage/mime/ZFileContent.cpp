/*
 * Supplies an attachment's name, MIME type and bytes from one of two sources, told apart by
 * whether _path is null. contentType() starts from name(), asks zm::MIMETypeForFileType about the
 * extension, then the bytes on disk, then settles for a fixed type, and stores the result in
 * _contentType. The bytes of a path are not stored, so content() can fail or change between calls.
 */
#include "ZMessage/mime/ZFileContent.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZInternetConfig.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFileMappingExtensions.h"

Z_DEFINE_CLASS(ZFileContent, ZContent, 0) {}

namespace {

const QString kOctetStream = QStringLiteral("application/octet-stream");

// What the file's own bytes say it is, for a file whose name tells nothing
// (where a Mac would read the file's type code).
QString mimeTypeOfContents(const QString &path)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    // The default type is the database's own "don't know", so it counts as no answer and the
    // caller picks the fallback.
    return type.isValid() && !type.isDefault() ? type.name() : QString();
}

} // namespace

ZFileContent::ZFileContent(const QString &path) : _path(path) {}

ZFileContent::ZFileContent(const QString &fileName, const QByteArray &content)
    : _fileName(fileName), _content(content)
{
}

std::shared_ptr<ZFileContent> ZFileContent::contentWithPath(const QString &path)
{
    return std::make_shared<ZFileContent>(path);
}

std::shared_ptr<ZFileContent> ZFileContent::contentWithFileName(const QString &fileName,
                                                                const QByteArray &content)
{
    return std::make_shared<ZFileContent>(fileName, content);
}

QString ZFileContent::name()
{
    if (!_fileName.isNull()) return _fileName;
    return _path.isNull() ? QString() : QFileInfo(_path).fileName();
}

std::shared_ptr<ZContentType> ZFileContent::contentType()
{
    if (_contentType) return _contentType;
    // suffix() is what follows the last dot: "logs.tar.gz" asks for "gz".
    const QString extension = QFileInfo(name()).suffix();
    QString mimeType;
    if (!extension.isEmpty())
        mimeType = zm::MIMETypeForFileType(*ZInternetConfig::internetConfig(), extension);
    // Bytes given in memory are not examined; without a known extension they go straight to the
    // fallback.
    if (mimeType.isEmpty() && !_path.isEmpty()) mimeType = mimeTypeOfContents(_path);
    if (mimeType.isEmpty()) mimeType = kOctetStream;
    try {
        _contentType = ZContentType::contentTypeWithMimeType(mimeType);
    } catch (const ZException &e) {
        // Only a text that cannot be parsed is absorbed here; other exceptions reach the caller.
        if (e.name() != ZParseException) throw;
        ZLog("%@: %@", "-[ZFileContent contentType]", e);
        return nullptr;
    }
    return _contentType;
}

QByteArray ZFileContent::content()
{
    if (_path.isNull()) return _content;
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    QByteArray bytes = file.readAll();
    // A read that breaks off midway gives null, not the part already read.
    if (file.error() != QFileDevice::NoError) return QByteArray();
    // Null means failure to callers, so an empty file must answer an empty array that is not null.
    return bytes.isNull() ? QByteArray("") : bytes;
}
