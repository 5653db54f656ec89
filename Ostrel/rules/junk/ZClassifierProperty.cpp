/*
 * Reads and writes the classifiers' settings through the typed getters and setters of one property
 * holder. A getter, its setter and getDefaultProperties share the same key constant, so the three
 * cannot drift apart. Paths and the host pass through as they are stored, while the port and the
 * commands are checked when they are read, not when they are written. For these a caller gets
 * either a usable value or the one that means unset: 0 or an empty list.
 */
#include "Ostrel/rules/junk/ZClassifierProperty.h"

#include "Ostrel/core/ZSharedProperty.h"
#include "Platform/runtime/ZClass.h"

namespace {
namespace classifierkeys {
const QString holder = QStringLiteral("ClassifierProperty");
const QString bogofilterPath = QStringLiteral("BogofilterPath");
const QString bogofilterDirectory = QStringLiteral("BogofilterDirectory");
const QString spamcPath = QStringLiteral("SpamcPath");
const QString spamdHost = QStringLiteral("SpamdHost");
const QString spamdPort = QStringLiteral("SpamdPort");
const QString spamdCommand = QStringLiteral("SpamdCommand");
const QString configurationCommands = QStringLiteral("ConfigurationCommands");
} // namespace classifierkeys

constexpr int classifierHighestPort = 65535;

// One item that is not a string empties the whole result, so a damaged command reads as no command
// instead of one with an argument missing. For example, the list "spamd", 5 gives an empty list,
// not just "spamd".
QStringList classifierStrings(const QVariantList &list)
{
    QStringList strings;
    for (const QVariant &item : list) {
        if (item.typeId() != QMetaType::QString) return {};
        strings.append(item.toString());
    }
    return strings;
}
} // namespace

Z_DEFINE_CLASS(ZClassifierProperty, ZPropertyHolder, 0)
{
    cls.addClassMethod("sharedProperty", &ZClassifierProperty::sharedProperty);
}

std::shared_ptr<ZClassifierProperty> ZClassifierProperty::sharedProperty()
{
    return zSharedProperty<ZClassifierProperty>();
}

ZClassifierProperty::ZClassifierProperty()
    : ZClassifierProperty(storedProperties(classifierkeys::holder))
{}

ZClassifierProperty::ZClassifierProperty(const QVariantMap &properties) : ZPropertyHolder(properties) {}

QString ZClassifierProperty::userDefaultsKey() const
{
    return classifierkeys::holder;
}

void ZClassifierProperty::getDefaultProperties(QVariantMap &defaults) const
{
    // The base class fills the map first, so the keys inserted below win should it have set the
    // same ones.
    ZPropertyHolder::getDefaultProperties(defaults);
    defaults.insert(classifierkeys::bogofilterPath, QString(""));
    defaults.insert(classifierkeys::bogofilterDirectory, QString(""));
    defaults.insert(classifierkeys::spamcPath, QString(""));
    defaults.insert(classifierkeys::spamdHost, QString(""));
    defaults.insert(classifierkeys::spamdPort, 0);
    defaults.insert(classifierkeys::spamdCommand, QVariantList());
    defaults.insert(classifierkeys::configurationCommands, QVariantMap());
}

QString ZClassifierProperty::bogofilterPath() const
{
    return stringForKey(classifierkeys::bogofilterPath);
}

void ZClassifierProperty::setBogofilterPath(const QString &path)
{
    setObject(path, classifierkeys::bogofilterPath);
}

QString ZClassifierProperty::bogofilterDirectory() const
{
    return stringForKey(classifierkeys::bogofilterDirectory);
}

void ZClassifierProperty::setBogofilterDirectory(const QString &path)
{
    setObject(path, classifierkeys::bogofilterDirectory);
}

QString ZClassifierProperty::spamcPath() const
{
    return stringForKey(classifierkeys::spamcPath);
}

void ZClassifierProperty::setSpamcPath(const QString &path)
{
    setObject(path, classifierkeys::spamcPath);
}

QString ZClassifierProperty::spamdHost() const
{
    return stringForKey(classifierkeys::spamdHost);
}

void ZClassifierProperty::setSpamdHost(const QString &host)
{
    setObject(host, classifierkeys::spamdHost);
}

int ZClassifierProperty::spamdPort() const
{
    // Read as 64 bits and checked before the narrowing to int, so a huge stored number cannot wrap
    // into a valid port. 70000 is reported and read as 0, while a stored 0 passes without a report
    // because it means unset.
    const qint64 port = integerForKey(classifierkeys::spamdPort);
    if (port < 0 || port > classifierHighestPort) {
        reportUnusableValue(classifierkeys::spamdPort, QStringLiteral("not a port; spamc's default is used"));
        return 0;
    }
    return int(port);
}

void ZClassifierProperty::setSpamdPort(int port)
{
    // Stored unchecked; spamdPort applies the range when the value is read.
    setInteger(port, classifierkeys::spamdPort);
}

QStringList ZClassifierProperty::spamdCommand() const
{
    return classifierStrings(arrayForKey(classifierkeys::spamdCommand));
}

void ZClassifierProperty::setSpamdCommand(const QStringList &command)
{
    // The strings are stored as a list of variants holding strings, the form classifierStrings
    // accepts on the way back.
    setObject(QVariantList(command.begin(), command.end()), classifierkeys::spamdCommand);
}

QStringList ZClassifierProperty::configurationCommand(const QString &engineName) const
{
    // An engine without an entry gives an invalid variant, whose list is empty, so it needs no
    // case of its own.
    return classifierStrings(dictionaryForKey(classifierkeys::configurationCommands).value(engineName).toList());
}

void ZClassifierProperty::setConfigurationCommand(const QStringList &command, const QString &engineName)
{
    // The dictionary is read, changed in one entry and stored whole, which keeps the commands of
    // the other engines. An empty command removes its entry instead of storing an empty list.
    QVariantMap commands = dictionaryForKey(classifierkeys::configurationCommands);
    if (command.isEmpty())
        commands.remove(engineName);
    else
        commands.insert(engineName, QVariantList(command.begin(), command.end()));
    setObject(commands, classifierkeys::configurationCommands);
}
