#pragma once
// ZClassifierProperty: how the program reaches the outside junk classifiers
// ("ClassifierProperty"): the programs to run (an absolute path each; empty
// means the program's usual name looked up on PATH), bogofilter's word-list
// folder (empty: bogofilter's own default), the spamd host and port spamc
// talks to (empty and 0: spamc's defaults), the command that starts spamd
// when it cannot be reached (program and arguments, run without a shell;
// empty: never start one), and a command per engine that opens its
// configuration instead of the help sheet. Any thread (a ZPropertyHolder).

#include <QStringList>
#include <memory>

#include "Ostrel/core/ZPropertyHolder.h"

class ZClassifierProperty : public ZPropertyHolder {
    Z_OBJECT(ZClassifierProperty)
public:
    static std::shared_ptr<ZClassifierProperty> sharedProperty();

    // The values stored under "ClassifierProperty".
    ZClassifierProperty();
    explicit ZClassifierProperty(const QVariantMap &properties);

    QString userDefaultsKey() const override;
    void getDefaultProperties(QVariantMap &defaults) const override;

    QString bogofilterPath() const;
    void setBogofilterPath(const QString &path);
    QString bogofilterDirectory() const;
    void setBogofilterDirectory(const QString &path);
    QString spamcPath() const;
    void setSpamcPath(const QString &path);
    QString spamdHost() const;
    void setSpamdHost(const QString &host);
    // 0 (spamc's default) for a stored value outside 1..65535, logged.
    int spamdPort() const;
    void setSpamdPort(int port);
    QStringList spamdCommand() const;
    void setSpamdCommand(const QStringList &command);
    // The configuration command of the engine of that name; empty for none.
    QStringList configurationCommand(const QString &engineName) const;
    void setConfigurationCommand(const QStringList &command, const QString &engineName);
};
