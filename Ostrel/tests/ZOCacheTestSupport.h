#pragma once
// What the message cache's tests share: a folder directory with its
// "Message" directory, message bytes, file times, hex, a session and an
// observer that records what it hears.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

#include "Ostrel/mirror/cache/ZOMessageCacheObserver.h"
#include "Platform/runtime/ZObject.h"
#include "TestSupport/ZTempDir.h"
#include "ZMessage/service/ZSession.h"

class ZMessage;

// A folder directory in a temporary directory, its "Message" directory made.
class ZOCacheTestFolder {
public:
    ZOCacheTestFolder();
    QString folderPath() const { return m_dir.filePath(QStringLiteral("Folder 0")); }
    QString messagePath() const { return folderPath() + QStringLiteral("/Message"); }
    QString filePath(const QString &name) const { return messagePath() + u'/' + name; }
    QString cachePath() const { return filePath(QStringLiteral("MessageCache")); }

private:
    ZTempDir m_dir;
};

namespace ocachetest {

QByteArray messageBytes(const QByteArray &subject, const QByteArray &lineEnd = "\r\n");
std::shared_ptr<ZMessage> message(const QByteArray &subject);
QByteArray fileBytes(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
// Hex without spaces; spaces in the input of fromHex are ignored.
QByteArray hex(const QByteArray &bytes);
QByteArray fromHex(const QByteArray &text);
double modificationTime(const QString &path);
void setModificationTime(const QString &path, double seconds);
// Names in the directory, sorted, hidden ones too.
QStringList entries(const QString &directory);

} // namespace ocachetest

// An account for "same account" tests.
class ZOTestSession : public ZObject, public ZSession {
public:
    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &) override { return nullptr; }
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &, const QString &, bool) override
    {
        return nullptr;
    }
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &, const ZURL &) override {}
};

// Records each report as "<kind> <element count>".
class ZOTestCacheObserver : public ZOMessageCacheObserver {
public:
    void messageCacheDidAddElements(ZOMessageCache &, const ZOCacheElements &e) override { note("add", e); }
    void messageCacheDidExpungeElements(ZOMessageCache &, const ZOCacheElements &e) override
    {
        note("expunge", e);
    }
    void messageCacheDidChangeFlags(ZOMessageCache &, const ZOCacheElements &e) override { note("flags", e); }
    void messageCacheDidChangeCharset(ZOMessageCache &, const ZOCacheElements &e) override { note("charset", e); }
    QStringList reports() const;
    ZOCacheElements lastElements() const;
    // Raises from every callback from now on.
    bool raises = false;

private:
    void note(const char *kind, const ZOCacheElements &elements);
    mutable std::mutex m_mutex;
    QStringList m_reports;      // guarded by m_mutex
    ZOCacheElements m_last;     // guarded by m_mutex
};
