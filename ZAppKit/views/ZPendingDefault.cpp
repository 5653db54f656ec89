#include "ZAppKit/views/ZPendingDefault.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"

ZPendingDefault::ZPendingDefault()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(writeDelayMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { flush(); });
}

ZPendingDefault::~ZPendingDefault()
{
    flush();
}

void ZPendingDefault::set(const QString &key, const QVariant &value)
{
    if (m_pending && key != m_key)
        flush();
    m_key = key;
    m_value = value;
    m_pending = true;
    m_timer.start();
}

void ZPendingDefault::flush()
{
    m_timer.stop();
    if (!m_pending)
        return;
    m_pending = false;
    try {
        ZUserDefaults::standardUserDefaults().setObject(m_value, m_key);
    } catch (const ZException &e) {
        // A value without a property-list form (a data source's persistent
        // object) cannot be stored; the view goes on without it.
        ZLog("Cannot store the user default %@: %@", m_key, e.reason());
    }
}
