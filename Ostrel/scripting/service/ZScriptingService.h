#pragma once
// ZScriptingService: the scripting facade on a message bus, the session bus
// in the program: the name "com.pellwick.Ostrel", the object
// "/com/pellwick/Ostrel", the interface "com.pellwick.Ostrel". Each method
// is the facade's of the same meaning; its failures are D-Bus errors (the
// facade's error names), and arguments of the wrong D-Bus types are refused
// by the bus library before they get here. Calls arrive on the main thread;
// GetURL answers when its files are read, after the slot has returned.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

class ZScriptingFacade;
struct ZScriptingError;

class ZScriptingService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.pellwick.Ostrel")
    Q_PROPERTY(QString Version READ Version)
public:
    static const QString serviceName;
    static const QString objectPath;

    explicit ZScriptingService(ZScriptingFacade &facade, QObject *parent = nullptr);
    ~ZScriptingService() override;

    // Puts the object on the connection and takes the name; false when
    // either cannot be had (logged; the program runs on without scripting).
    bool registerOn(const QDBusConnection &connection);

    QString Version() const;

public Q_SLOTS:
    void CheckMail(const QStringList &accounts, bool sendQueuedMail);
    void SendQueuedMail(const QStringList &accounts);
    void GetURL(const QString &url, const QStringList &attaching);
    QStringList Elements(const QString &key);
    QString ElementAtIndex(const QString &key, int index);
    QString ElementWithName(const QString &key, const QString &name);
    QString AccountWithUniqueID(const QString &key, const QString &identifier);
    QDBusVariant AccountProperty(const QString &identifier, const QString &key);
    void SetAccountProperty(const QString &identifier, const QString &key, const QDBusVariant &value);
    // Composers by index in Elements("messageEditors"), front to back.
    QDBusVariant MessageEditorProperty(int index, const QString &key);
    void SetMessageEditorProperty(int index, const QString &key, const QDBusVariant &value);
    void SendMessageEditor(int index, bool sendLater);
    int MakeMessageEditor(const QString &account);

private:
    void reply(const ZScriptingError &error);

    ZScriptingFacade &m_facade;
    QDBusConnection m_connection;
    bool m_registered = false;
};
