#pragma once
// ZNotification: a named event with the object that posted it (the sender)
// and a user-info dictionary. Value type; any thread.

#include <QString>
#include <QVariantMap>
#include <memory>

class ZObject;

class ZNotification {
public:
    ZNotification() = default;
    ZNotification(const QString &name, std::shared_ptr<ZObject> object,
                  const QVariantMap &userInfo = {})
        : m_name(name), m_object(std::move(object)), m_userInfo(userInfo)
    {}

    const QString &name() const { return m_name; }
    const std::shared_ptr<ZObject> &object() const { return m_object; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    QString description() const;

private:
    QString m_name;
    std::shared_ptr<ZObject> m_object;
    QVariantMap m_userInfo;
};
Q_DECLARE_METATYPE(ZNotification)
