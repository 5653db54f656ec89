#pragma once
// ZFileContent is the content of a file the user attaches: a path read anew
// at each content() call, or a name with bytes. Its content type is the one
// set, else the MIME type the shared MIME database gives its name (and, for
// a path without a known extension, its contents), else
// application/octet-stream; the type found is kept.
//
// Used by one thread at a time.

#include "ZMessage/mime/ZContent.h"

class ZFileContent : public ZContent {
    Z_OBJECT(ZFileContent)
public:
    ZFileContent() = default;
    explicit ZFileContent(const QString &path);
    ZFileContent(const QString &fileName, const QByteArray &content);
    static std::shared_ptr<ZFileContent> contentWithPath(const QString &path);
    static std::shared_ptr<ZFileContent> contentWithFileName(const QString &fileName,
                                                             const QByteArray &content);

    // The path, null for named bytes.
    const QString &path() const { return _path; }
    void setContentType(const std::shared_ptr<ZContentType> &type) { _contentType = type; }

    // The file name, else the path's last component.
    QString name() override;
    // The type set or found; null (logged, and looked for again next time)
    // when the database answers a text that is not a MIME type.
    std::shared_ptr<ZContentType> contentType() override;
    // The bytes given, else the whole file; null when it cannot be read.
    QByteArray content() override;

private:
    QString _path;
    QString _fileName;
    QByteArray _content;
    std::shared_ptr<ZContentType> _contentType;
};
