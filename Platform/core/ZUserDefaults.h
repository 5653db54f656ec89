#pragma once
// ZUserDefaults: the settings store, looked up through its domains in order:
// the application's own values, the global domain, the languages of the
// system locale (for "AppleLanguages" only, when no domain sets it), then the
// registered defaults (never written). Typed getters convert as the platform
// did: the text "42" reads as 42, "YES", "yes" and "1" as true.
//
// An instance is kept in memory only, or persisted for a bundle identifier:
// then the application domain lives in "<identifier>.plist" and the global
// domain in "NSGlobalDomain.plist", XML property lists in the settings
// directory, each rewritten atomically with mode 0600 whenever it changes.
// Any thread; m_mutex guards the domains, m_writeMutex orders the writes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <mutex>

#include "Platform/core/ZValueConversions.h"

class ZUserDefaults {
public:
    // An instance kept in memory only (tests, tools).
    ZUserDefaults();
    // An instance persisted in directory (the settings directory when empty).
    // Raises NSInvalidArgumentException for an identifier that cannot name a
    // file: empty, starting with ".", or holding "/" or a control character.
    // A stored file that cannot be read is logged and moved aside to
    // "<file>.unreadable", and the domain starts empty.
    explicit ZUserDefaults(const QString &bundleIdentifier, const QString &directory = QString());
    virtual ~ZUserDefaults();
    ZUserDefaults(const ZUserDefaults &) = delete;
    ZUserDefaults &operator=(const ZUserDefaults &) = delete;

    // $XDG_CONFIG_HOME/Ostrel, by default ~/.config/Ostrel.
    static QString settingsDirectory();
    // The name of the global domain and of its file.
    static const QString globalDomainName; // "NSGlobalDomain"
    // The key of the preferred languages, first the most preferred.
    static const QString languagesKey; // "AppleLanguages"

    // The shared instance of the process. The reference stays valid until the
    // process ends, also when setStandardUserDefaults replaces the instance
    // (it then refers to the replaced one).
    static ZUserDefaults &standardUserDefaults();
    // Replaces the shared instance (start-up, tests); null restores a fresh
    // in-memory one. The replaced instance is kept, not freed.
    static void setStandardUserDefaults(std::shared_ptr<ZUserDefaults> defaults);
    static std::shared_ptr<ZUserDefaults> sharedStandardUserDefaults();

    // The value of the first domain that has the key, else an empty QVariant.
    QVariant objectForKey(const QString &key) const;
    // An empty value removes the key. Raises NSInvalidArgumentException for a
    // value that has no property-list form (it could not be stored).
    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    void registerDefaults(const QVariantMap &defaults);
    // Replaces the global domain; raises as setObject does.
    void setGlobalDomain(const QVariantMap &values);

    QString stringForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    float floatForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;

    void setInteger(qint64 value, const QString &key) { setObject(QVariant(value), key); }
    void setBool(bool value, const QString &key) { setObject(QVariant(value), key); }
    void setDouble(double value, const QString &key) { setObject(QVariant(value), key); }

    // The application domain as stored.
    QVariantMap persistentDomain() const;
    // Replaces the whole application domain (a backup taken back) and writes
    // it at once; false when it could not be written (kept in memory, tried
    // again by synchronize). Raises as setObject does, changing nothing.
    bool setPersistentDomain(const QVariantMap &values);
    // The file of the application domain; empty in memory.
    QString path() const { return m_path; }
    // Writes what an earlier write failed to store; true when everything is
    // stored. In memory: true.
    virtual bool synchronize();

protected:
    // Called with m_mutex not held after a change of the application domain.
    virtual void applicationDomainDidChange() {}
    QVariantMap applicationDomainCopy() const;
    void replaceApplicationDomain(const QVariantMap &values);

private:
    enum class Domain { Application, Global };
    QVariantMap loadDomain(const QString &path);
    // Writes the domain's current contents; false (and logged) on failure.
    bool store(Domain domain);

    mutable std::mutex m_mutex;
    QVariantMap m_application;       // guarded by m_mutex
    QVariantMap m_global;            // guarded by m_mutex
    QVariantMap m_registration;      // guarded by m_mutex
    bool m_applicationDirty = false; // guarded by m_mutex
    bool m_globalDirty = false;      // guarded by m_mutex

    std::mutex m_writeMutex;    // held while a file is written, so writes land in order
    const QString m_path;       // empty in memory
    const QString m_globalPath; // empty in memory
};
