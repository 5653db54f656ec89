#include "Platform/core/ZUserDefaults.h"

#include <limits>

namespace {
std::mutex &standardMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<ZUserDefaults> &standardSlot()
{
    static std::shared_ptr<ZUserDefaults> *slot = new std::shared_ptr<ZUserDefaults>;
    return *slot;
}
} // namespace

namespace zplatform {

qint64 integerFromValue(const QVariant &value, bool *ok)
{
    if (ok)
        *ok = true;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return qint64(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::QString: {
        // Leading blanks and a sign, then digits; the rest is ignored ("42abc" is 42).
        const QString s = value.toString().trimmed();
        qsizetype i = 0;
        bool negative = false;
        if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
            negative = s[i++] == QLatin1Char('-');
        qint64 v = 0;
        bool any = false;
        for (; i < s.size() && s[i].isDigit() && s[i].unicode() < 128; ++i) {
            any = true;
            const int d = s[i].unicode() - '0';
            if (v > (std::numeric_limits<qint64>::max() - d) / 10) {
                v = std::numeric_limits<qint64>::max();
                break;
            }
            v = v * 10 + d;
        }
        if (!any && ok)
            *ok = false;
        return negative ? -v : v;
    }
    default:
        if (ok)
            *ok = false;
        return 0;
    }
}

double doubleFromValue(const QVariant &value, bool *ok)
{
    if (ok)
        *ok = true;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::QString: {
        bool good = false;
        double d = value.toString().trimmed().toDouble(&good);
        if (!good) {
            d = double(integerFromValue(value, &good));
        }
        if (ok)
            *ok = good;
        return good ? d : 0.0;
    }
    default:
        if (value.canConvert<double>() && value.typeId() != QMetaType::QByteArray &&
            value.typeId() < QMetaType::User)
            return value.toDouble();
        if (ok)
            *ok = false;
        return 0.0;
    }
}

bool boolFromValue(const QVariant &value, bool *ok)
{
    if (ok)
        *ok = true;
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString().trimmed();
        if (s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return integerFromValue(value) != 0;
    }
    bool good = false;
    const qint64 v = integerFromValue(value, &good);
    if (!good) {
        if (ok)
            *ok = false;
        return false;
    }
    return v != 0;
}

} // namespace zplatform

ZUserDefaults::ZUserDefaults() = default;
ZUserDefaults::~ZUserDefaults() = default;

ZUserDefaults &ZUserDefaults::standardUserDefaults()
{
    return *sharedStandardUserDefaults();
}

std::shared_ptr<ZUserDefaults> ZUserDefaults::sharedStandardUserDefaults()
{
    std::lock_guard lock(standardMutex());
    std::shared_ptr<ZUserDefaults> &slot = standardSlot();
    if (!slot)
        slot = std::make_shared<ZUserDefaults>();
    return slot;
}

void ZUserDefaults::setStandardUserDefaults(std::shared_ptr<ZUserDefaults> defaults)
{
    std::lock_guard lock(standardMutex());
    standardSlot() = std::move(defaults);
}

QVariant ZUserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_application.constFind(key);
    if (it != m_application.cend())
        return *it;
    it = m_global.constFind(key);
    if (it != m_global.cend())
        return *it;
    return m_registration.value(key);
}

void ZUserDefaults::setObject(const QVariant &value, const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        if (value.isValid())
            m_application.insert(key, value);
        else
            m_application.remove(key);
    }
    applicationDomainDidChange();
}

void ZUserDefaults::removeObjectForKey(const QString &key)
{
    setObject(QVariant(), key);
}

void ZUserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registration.insert(it.key(), it.value());
}

void ZUserDefaults::setGlobalDomain(const QVariantMap &values)
{
    std::lock_guard lock(m_mutex);
    m_global = values;
}

QString ZUserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return QString();
    }
}

QVariantList ZUserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList
               ? v.toList()
               : QVariantList();
}

QVariantMap ZUserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray ZUserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QStringList ZUserDefaults::stringArrayForKey(const QString &key) const
{
    const QVariantList list = arrayForKey(key);
    QStringList result;
    for (const QVariant &item : list) {
        if (item.typeId() != QMetaType::QString)
            return QStringList();
        result << item.toString();
    }
    return result;
}

qint64 ZUserDefaults::integerForKey(const QString &key) const
{
    return zplatform::integerFromValue(objectForKey(key));
}

float ZUserDefaults::floatForKey(const QString &key) const
{
    return float(zplatform::doubleFromValue(objectForKey(key)));
}

double ZUserDefaults::doubleForKey(const QString &key) const
{
    return zplatform::doubleFromValue(objectForKey(key));
}

bool ZUserDefaults::boolForKey(const QString &key) const
{
    return zplatform::boolFromValue(objectForKey(key));
}

QVariantMap ZUserDefaults::persistentDomain() const
{
    return applicationDomainCopy();
}

bool ZUserDefaults::synchronize()
{
    return true;
}

QVariantMap ZUserDefaults::applicationDomainCopy() const
{
    std::lock_guard lock(m_mutex);
    return m_application;
}

void ZUserDefaults::replaceApplicationDomain(const QVariantMap &values)
{
    std::lock_guard lock(m_mutex);
    m_application = values;
}
