#pragma once
// ZFolderProperty: the settings file of one folder directory, the XML
// property list "FolderInfo.plist" holding a dictionary of values the stores
// and the application keep per folder. Objects that stand for the same
// folder share one instance per file, counted by use. A change made on a
// worker thread is written once, when that thread ends (or when the last
// user lets go, whichever comes first); a change on the main thread is
// written when synchronize() is called. A file still under the older hidden
// name ".FolderInfo.plist" is taken over and renamed when first read.
//
// Any thread: the instance lock guards the values and the marks, the
// registry lock the map of shared instances and their use counts; the
// registry lock may be held while an instance lock is taken, never the
// reverse. A missing or damaged file reads as empty values; nothing raises.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "Platform/core/ZLock.h"
#include "Platform/runtime/ZObject.h"

class ZError;

class ZFolderProperty : public ZObject {
    Z_OBJECT(ZFolderProperty)
public:
    // "FolderInfo.plist".
    static QString filename();
    // The shared instance for the directory's file, loaded when first asked
    // for; null for a null path. Match every call with one removeProperty().
    static std::shared_ptr<ZFolderProperty> propertyWithDirectoryPath(const QString &directory);
    // One user less; at none the registry drops the instance (a pending
    // worker-thread change is written first). Null is ignored.
    static void removeProperty(const std::shared_ptr<ZFolderProperty> &property);

    // A private instance without a file: nothing loads, saves fail.
    ZFolderProperty();
    explicit ZFolderProperty(const QString &filePath); // use propertyWithDirectoryPath
    ~ZFolderProperty() override;

    const QString &path() const { return _path; }
    bool autoSyncOnSubthread() const;
    void setAutoSyncOnSubthread(bool flag);
    bool isModified() const;
    // Writes now when modified. False when the write failed (the values stay
    // marked, so the next save tries again).
    bool synchronize();
    // Reads the file again; unsaved changes are dropped.
    void reload();
    // Removes the file; the values in memory stay.
    bool deleteFile(ZError *error = nullptr);

    QVariantMap properties() const;
    QVariant propertyForKey(const QString &key) const;
    // An invalid value removes the key; an equal value changes nothing.
    void setProperty(const QVariant &value, const QString &key);
    void addProperties(const QVariantMap &properties);
    void setProperties(const QVariantMap &properties);
    void removePropertyForKey(const QString &key);
    void removePropertiesForKeys(const QStringList &keys);
    void removeAllProperties();

    // Typed getters: a value of another type gives null, nothing or the
    // default. Numbers may be stored as numbers or texts.
    QString stringForKey(const QString &key) const;
    std::optional<QVariantList> arrayForKey(const QString &key) const;
    std::optional<QVariantMap> dictionaryForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    // Nothing unless every element is a text.
    std::optional<QStringList> stringArrayForKey(const QString &key) const;
    qint32 intForKey(const QString &key, qint32 defaultValue = 0) const;
    float floatForKey(const QString &key, float defaultValue = 0) const;
    double doubleForKey(const QString &key, double defaultValue = 0) const;
    bool boolForKey(const QString &key, bool defaultValue = false) const;
    void setInt(qint32 value, const QString &key) { setProperty(QVariant(qint64(value)), key); }
    void setFloat(float value, const QString &key) { setProperty(QVariant(double(value)), key); }
    void setDouble(double value, const QString &key) { setProperty(QVariant(value), key); }
    void setBool(bool value, const QString &key) { setProperty(QVariant(value), key); }

private:
    void load();            // instance lock held (or not yet shared)
    bool writeIfModified(); // instance lock held
    void setModified();     // instance lock held
    void threadWillExit(quint64 armToken);
    // Saves an armed worker-thread change now; false when the write failed.
    bool saveArmedChange();

    QString _path;
    QVariantMap _properties;
    mutable ZLock _lock{"ZFolderProperty"};
    bool _modified = false;
    bool _autoSyncOnSubthread = true;
    bool _delaySync = false;
    quint64 _armToken = 0;  // which thread-end save is the armed one
    qint64 _refCounter = 0; // guarded by the registry lock
};
