/*
 * Keeps three download-filter switches in one stored dictionary, read through the inherited flag
 * accessor. The setters share storeBool, which compares first and then changes and saves in one
 * call, so callers have no separate save to make.
 */
#include "Ostrel/rules/manager/ZFilterAttributes.h"

#include "Ostrel/core/ZSharedProperty.h"
#include "Platform/runtime/ZClass.h"

namespace {
namespace filterkeys {
const QString holder = QStringLiteral("FilterAttributes");
const QString ignoreNonMatched = QStringLiteral("IgnoreNonMatchedMessages");
const QString logDeleted = QStringLiteral("LogDeletedMessages");
const QString logNonReceived = QStringLiteral("LogNonReceivedMessages");
} // namespace filterkeys
} // namespace

Z_DEFINE_CLASS(ZFilterAttributes, ZPropertyHolder, 0)
{
    cls.addClassMethod("sharedProperty", &ZFilterAttributes::sharedProperty);
}

std::shared_ptr<ZFilterAttributes> ZFilterAttributes::sharedProperty()
{
    return zSharedProperty<ZFilterAttributes>();
}

// The key is passed directly because the virtual userDefaultsKey() cannot be used before the base
// class exists.
ZFilterAttributes::ZFilterAttributes() : ZFilterAttributes(storedProperties(filterkeys::holder)) {}

ZFilterAttributes::ZFilterAttributes(const QVariantMap &properties) : ZPropertyHolder(properties) {}

QString ZFilterAttributes::userDefaultsKey() const
{
    return filterkeys::holder;
}

void ZFilterAttributes::getDefaultProperties(QVariantMap &defaults) const
{
    // Comes first so that the values inserted below replace any the base class gives for the same
    // keys.
    ZPropertyHolder::getDefaultProperties(defaults);
    defaults.insert(filterkeys::ignoreNonMatched, false);
    defaults.insert(filterkeys::logDeleted, true);
    defaults.insert(filterkeys::logNonReceived, false);
}

void ZFilterAttributes::storeBool(bool value, const QString &key)
{
    // Compares with the value in effect, which may be a default. With nothing stored, setting
    // LogDeletedMessages to true writes nothing, while false is stored and saved.
    if (boolForKey(key) == value)
        return;
    setBool(value, key);
    saveChanges();
}

bool ZFilterAttributes::ignoresNonMatchedMessages() const
{
    return boolForKey(filterkeys::ignoreNonMatched);
}

void ZFilterAttributes::setIgnoresNonMatchedMessages(bool ignores)
{
    storeBool(ignores, filterkeys::ignoreNonMatched);
}

bool ZFilterAttributes::logsDeletedMessages() const
{
    return boolForKey(filterkeys::logDeleted);
}

void ZFilterAttributes::setLogsDeletedMessages(bool logs)
{
    storeBool(logs, filterkeys::logDeleted);
}

bool ZFilterAttributes::logsNonReceivedMessages() const
{
    return boolForKey(filterkeys::logNonReceived);
}

void ZFilterAttributes::setLogsNonReceivedMessages(bool logs)
{
    storeBool(logs, filterkeys::logNonReceived);
}
