#pragma once
// A store and folder kept in memory for the tests of the store, folder and
// transport bases: folders are names in a shared set, messages a list per
// folder, and a recorder notes the notifications it was registered for.

#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>

#include "Platform/core/ZNotification.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

class ZMemoryStore : public ZStore {
    Z_OBJECT(ZMemoryStore)
public:
    QSet<QString> existing{QString()};
    QHash<QString, ZMessageList> contents;

    QString classDefaultScheme() const override { return QStringLiteral("memory"); }
    QString classDefaultSSLScheme() const override { return QString(); }
    quint16 classDefaultPort() const override { return 0; }
    quint16 classDefaultSSLPort() const override { return 0; }

    std::shared_ptr<ZFolder> defaultFolder() override { return folderForName(QString()); }
    std::shared_ptr<ZFolder> folderForName(const QString &fullName) override;
    using ZStore::notifyStoreObserversOfName;
};

class ZMemoryFolder : public ZFolder {
    Z_OBJECT(ZMemoryFolder)
public:
    ZMemoryFolder(const std::shared_ptr<ZMemoryStore> &store, const QString &fullName,
                  const QString &separator = QStringLiteral("/"))
        : ZFolder(store), _memoryStore(store), _fullName(fullName), _separator(separator)
    {
    }

    // Message numbers that raise ZMessageRemovedException when asked for.
    QSet<qint64> removedNumbers;
    // A number that raises another exception.
    qint64 brokenNumber = 0;

    QString name() const override { return _fullName.section(_separator, -1); }
    QString fullName() const override { return _fullName; }
    QString separator() const override { return _separator; }
    bool exists() override;
    bool isOpened() override { return mode() != Closed; }
    void openWithMode(qint64 mode) override;
    void close(bool expunge) override;
    bool renameTo(const std::shared_ptr<ZFolder> &folder) override;
    bool createWithType(quint64 type) override;
    qint64 messageCount() override;
    std::shared_ptr<ZMessage> messageWithMessageNumber(qint64 number) override;
    void appendMessages(const ZMessageList &messages) override;
    using ZFolder::notifyMessageChangedObserversOfName;
    using ZFolder::notifyMessageCountObserversOfName;

private:
    ZMessageList &contents();

    std::weak_ptr<ZMemoryStore> _memoryStore;
    QString _fullName;
    QString _separator;
};

// Notes "<selector>" for every notification it receives, and keeps the
// last one.
class ZNotificationRecorder : public ZObject {
    Z_OBJECT(ZNotificationRecorder)
public:
    QStringList received;
    ZNotification last;
    void note(const char *selector, const ZNotification &notification)
    {
        received << QString::fromLatin1(selector);
        last = notification;
    }
};

// Implements every callback of stores, folders and transports.
class ZEveryCallbackRecorder : public ZNotificationRecorder {
    Z_OBJECT(ZEveryCallbackRecorder)
};
// Implements only storeAlert:, folderDidAddMessages: and
// transportDidDeliverMessage: (one callback of each family).
class ZOneCallbackRecorder : public ZNotificationRecorder {
    Z_OBJECT(ZOneCallbackRecorder)
};
