#pragma once
// ZUserDefaults: the settings store, looked up through three domains in
// order: the application's own values, the global domain, then the registered
// defaults (never written). Typed getters convert as the platform did: the
// text "42" reads as 42, "YES", "yes" and "1" as true. Any thread; m_mutex
// guards the domains.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <mutex>

class ZUserDefaults {
public:
    // An instance kept in memory only (tests, tools).
    ZUserDefaults();
    virtual ~ZUserDefaults();
    ZUserDefaults(const ZUserDefaults &) = delete;
    ZUserDefaults &operator=(const ZUserDefaults &) = delete;

    // The shared instance of the process.
    static ZUserDefaults &standardUserDefaults();
    // Replaces the shared instance (start-up, tests); null restores a fresh in-memory one.
    static void setStandardUserDefaults(std::shared_ptr<ZUserDefaults> defaults);
    static std::shared_ptr<ZUserDefaults> sharedStandardUserDefaults();

    // The value of the first domain that has the key, else an empty QVariant.
    QVariant objectForKey(const QString &key) const;
    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    void registerDefaults(const QVariantMap &defaults);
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
    // Writes pending changes; true when nothing failed. In memory: true.
    virtual bool synchronize();

protected:
    // Called with m_mutex not held after a change of the application domain.
    virtual void applicationDomainDidChange() {}
    QVariantMap applicationDomainCopy() const;
    void replaceApplicationDomain(const QVariantMap &values);

private:
    mutable std::mutex m_mutex;
    QVariantMap m_application;  // guarded by m_mutex
    QVariantMap m_global;       // guarded by m_mutex
    QVariantMap m_registration; // guarded by m_mutex
};

namespace zplatform {
// The platform's reading of a stored value as a number or truth value.
qint64 integerFromValue(const QVariant &value, bool *ok = nullptr);
double doubleFromValue(const QVariant &value, bool *ok = nullptr);
bool boolFromValue(const QVariant &value, bool *ok = nullptr);
} // namespace zplatform
