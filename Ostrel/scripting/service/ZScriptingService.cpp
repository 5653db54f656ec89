/*
 * Puts the program's scripting facade on D-Bus: the slots pass their arguments to
 * ZScriptingFacade, and the errors it reports go back to the caller as D-Bus error replies. No bus
 * caller reaches a slot until registerOn has exported the object and taken the name; the
 * destructor undoes both. Slots that get an error straight back hand it to reply, while GetURL
 * answers through a callback. The slots also work when called directly, but a failure then has no
 * bus caller to go to.
 */
#include "Ostrel/scripting/service/ZScriptingService.h"

#include "Ostrel/scripting/service/ZScriptingFacade.h"
#include "Platform/core/ZLog.h"

#include <QDBusConnectionInterface>
#include <QDBusError>

const QString ZScriptingService::serviceName = QStringLiteral("com.pellwick.Ostrel");
const QString ZScriptingService::objectPath = QStringLiteral("/com/pellwick/Ostrel");

// QDBusConnection has no default constructor, so the member starts as a handle on a mere name,
// which opens nothing. registerOn replaces it.
ZScriptingService::ZScriptingService(ZScriptingFacade &facade, QObject *parent)
    : QObject(parent), m_facade(facade), m_connection(QStringLiteral("unset"))
{
}

ZScriptingService::~ZScriptingService()
{
    // The flag is set only when both the object and the name were obtained, so a failed or skipped
    // registerOn leaves nothing to undo here.
    if (!m_registered)
        return;
    m_connection.unregisterObject(objectPath);
    m_connection.unregisterService(serviceName);
}

bool ZScriptingService::registerOn(const QDBusConnection &connection)
{
    if (!connection.isConnected()) {
        ZLog("No session bus: scripts cannot reach the program (%@)", connection.lastError().message());
        return false;
    }
    // Kept because the destructor must unregister on the same connection.
    m_connection = connection;
    // The object goes up before the name is taken, so a client that sees the name appear already
    // finds the object behind it.
    if (!m_connection.registerObject(objectPath, this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)) {
        ZLog("Could not offer the scripting object on the bus: %@", m_connection.lastError().message());
        return false;
    }
    // Another program with another data folder may hold the name already.
    if (!m_connection.registerService(serviceName)) {
        ZLog("Could not take the bus name '%@': %@", serviceName, m_connection.lastError().message());
        // Taken back so that a refused name leaves no half-registered object; m_registered is
        // still false, and the destructor would not do it.
        m_connection.unregisterObject(objectPath);
        return false;
    }
    m_registered = true;
    return true;
}

void ZScriptingService::reply(const ZScriptingError &error)
{
    // sendErrorReply needs the call being served, hence the calledFromDBus test. It also
    // suppresses the normal reply, so whatever the slot returns afterwards is not sent.
    if (error && calledFromDBus())
        sendErrorReply(error.name, error.text);
}

QString ZScriptingService::Version() const
{
    return m_facade.version();
}

void ZScriptingService::CheckMail(const QStringList &accounts, bool sendQueuedMail)
{
    reply(m_facade.checkMail(accounts, sendQueuedMail));
}

void ZScriptingService::SendQueuedMail(const QStringList &accounts)
{
    reply(m_facade.sendQueuedMail(accounts));
}

void ZScriptingService::GetURL(const QString &url, const QStringList &attaching)
{
    // A D-Bus string is never absent: the empty one stands for no URL.
    const QString given = url.isEmpty() ? QString() : url;
    if (!calledFromDBus()) {
        m_facade.getURL(given, attaching, {});
        return;
    }
    // Attached files are read by a job: the answer may come after this
    // slot has returned, so it is sent by hand.
    setDelayedReply(true);
    // The connection and the message are copied because QDBusContext offers them only while the
    // slot runs. Nothing here captures this, so the callback does not depend on the service
    // object.
    m_facade.getURL(given, attaching, [bus = connection(), call = message()](const ZScriptingError &error) {
        bus.send(error ? call.createErrorReply(error.name, error.text) : call.createReply());
    });
}

QStringList ZScriptingService::Elements(const QString &key)
{
    return m_facade.elements(key);
}

QString ZScriptingService::ElementAtIndex(const QString &key, int index)
{
    return m_facade.elementAtIndex(key, index);
}

QString ZScriptingService::ElementWithName(const QString &key, const QString &name)
{
    return m_facade.elementWithName(key, name);
}

QString ZScriptingService::AccountWithUniqueID(const QString &key, const QString &identifier)
{
    return m_facade.elementWithUniqueID(key, identifier);
}

QDBusVariant ZScriptingService::AccountProperty(const QString &identifier, const QString &key)
{
    ZScriptingError error;
    const QVariant value = m_facade.accountProperty(identifier, key, &error);
    reply(error);
    // D-Bus cannot carry an invalid QVariant, so a missing value travels as an empty string. After
    // an error the reply has already gone out and this result is dropped.
    return QDBusVariant(value.isValid() ? value : QVariant(QString()));
}

void ZScriptingService::SetAccountProperty(const QString &identifier, const QString &key, const QDBusVariant &value)
{
    reply(m_facade.setAccountProperty(identifier, key, value.variant()));
}

QDBusVariant ZScriptingService::MessageEditorProperty(int index, const QString &key)
{
    ZScriptingError error;
    const QVariant value = m_facade.messageEditorProperty(index, key, &error);
    reply(error);
    return QDBusVariant(value.isValid() ? value : QVariant(QString()));
}

void ZScriptingService::SetMessageEditorProperty(int index, const QString &key, const QDBusVariant &value)
{
    reply(m_facade.setMessageEditorProperty(index, key, value.variant()));
}

void ZScriptingService::SendMessageEditor(int index, bool sendLater)
{
    reply(m_facade.sendMessageEditor(index, sendLater));
}

int ZScriptingService::MakeMessageEditor(const QString &account)
{
    ZScriptingError error;
    const qint64 index = m_facade.makeMessageEditor(account, &error);
    reply(error);
    // The facade counts in 64 bits, while the D-Bus signature of this slot has a 32-bit integer.
    return int(index);
}
