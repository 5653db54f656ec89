#include "Ostrel/accounts/ZSendingProperty.h"

#include "Platform/runtime/ZClass.h"

namespace {
namespace sendingkeys {
const QString fullUserName = QStringLiteral("FullUserName");
const QString fullUserNames = QStringLiteral("FullUserNames");
const QString emailAddress = QStringLiteral("EmailAddress");
const QString emailAddresses = QStringLiteral("EmailAddresses");
const QString organization = QStringLiteral("Organization");
const QString defaultCc = QStringLiteral("DefaultCc");
const QString defaultBcc = QStringLiteral("DefaultBcc");
const QString defaultReplyTo = QStringLiteral("DefaultReplyTo");
const QString defaultSignatureID = QStringLiteral("DefaultSignatureID");
const QString keepSent = QStringLiteral("KeepSentMessagesInOutbox");
const QString requestMDN = QStringLiteral("RequestMDN");
const QString headerFieldContainedMe = QStringLiteral("HeaderFieldContainedMe");
} // namespace sendingkeys

QStringList stringsOf(const QVariantList &list)
{
    QStringList strings;
    for (const QVariant &v : list)
        if (v.typeId() == QMetaType::QString) strings << v.toString();
    return strings;
}
} // namespace

Z_DEFINE_CLASS(ZSendingProperty, ZPropertyHolder, 0) {}

ZSendingProperty::ZSendingProperty(const QVariantMap &properties) : ZPropertyHolder(properties)
{
    const QVariant old = storedObjectForKey(sendingkeys::headerFieldContainedMe);
    if (!old.isValid()) return;
    const qint64 where = integerForKey(sendingkeys::headerFieldContainedMe);
    removeObjectForKey(sendingkeys::headerFieldContainedMe);
    if (where == 1) setDefaultCc(addrSpec());
    else if (where == 2) setDefaultBcc(addrSpec());
}

void ZSendingProperty::getDefaultProperties(QVariantMap &defaults) const
{
    ZPropertyHolder::getDefaultProperties(defaults);
    defaults.insert(sendingkeys::keepSent, true);
    defaults.insert(sendingkeys::requestMDN, false);
}

QString ZSendingProperty::firstOrSingle(const QString &singleKey, const QString &listKey) const
{
    const QString single = stringForKey(singleKey);
    if (!single.isNull()) return single;
    const QStringList list = stringsOf(arrayForKey(listKey));
    return list.isEmpty() ? QString() : list.first();
}

QStringList ZSendingProperty::listOrSingle(const QString &singleKey, const QString &listKey) const
{
    if (objectOfClass(QMetaType(QMetaType::QVariantList), listKey).isValid())
        return stringsOf(arrayForKey(listKey));
    const QString single = stringForKey(singleKey);
    return single.isNull() ? QStringList() : QStringList{single};
}

void ZSendingProperty::setSingle(const QString &value, const QString &singleKey,
                                 const QString &listKey)
{
    if (value.isNull()) {
        removeObjectForKey(singleKey);
        removeObjectForKey(listKey);
        return;
    }
    setObject(value, singleKey);
    setObject(QVariantList{value}, listKey);
}

void ZSendingProperty::setList(const QStringList &values, const QString &singleKey,
                               const QString &listKey)
{
    QVariantList list;
    for (const QString &v : values)
        list << v;
    setObject(list, listKey);
    if (values.isEmpty()) removeObjectForKey(singleKey);
    else setObject(values.first(), singleKey);
}

void ZSendingProperty::setNonEmpty(const QString &value, const QString &key)
{
    if (value.isEmpty()) removeObjectForKey(key);
    else setObject(value, key);
}

QString ZSendingProperty::displayName() const
{
    return firstOrSingle(sendingkeys::fullUserName, sendingkeys::fullUserNames);
}

void ZSendingProperty::setDisplayName(const QString &name)
{
    setSingle(name, sendingkeys::fullUserName, sendingkeys::fullUserNames);
}

QStringList ZSendingProperty::displayNames() const
{
    return listOrSingle(sendingkeys::fullUserName, sendingkeys::fullUserNames);
}

void ZSendingProperty::setDisplayNames(const QStringList &names)
{
    setList(names, sendingkeys::fullUserName, sendingkeys::fullUserNames);
}

QString ZSendingProperty::addrSpec() const
{
    return firstOrSingle(sendingkeys::emailAddress, sendingkeys::emailAddresses);
}

void ZSendingProperty::setAddrSpec(const QString &addrSpec)
{
    setSingle(addrSpec, sendingkeys::emailAddress, sendingkeys::emailAddresses);
}

QStringList ZSendingProperty::addrSpecs() const
{
    return listOrSingle(sendingkeys::emailAddress, sendingkeys::emailAddresses);
}

void ZSendingProperty::setAddrSpecs(const QStringList &addrSpecs)
{
    setList(addrSpecs, sendingkeys::emailAddress, sendingkeys::emailAddresses);
}

std::shared_ptr<ZInetAddress> ZSendingProperty::address() const
{
    const QString spec = addrSpec();
    if (spec.isNull()) return nullptr;
    return ZInetAddress::initMailboxWithAddrSpec(spec, displayName());
}

ZInetAddressList ZSendingProperty::addresses() const
{
    const QStringList names = displayNames();
    const QStringList specs = addrSpecs();
    ZInetAddressList all;
    auto add = [&all](const QString &spec, const QString &name) {
        if (auto a = ZInetAddress::initMailboxWithAddrSpec(spec, name)) all << a;
    };
    if (names.size() > 1) {
        for (const QString &name : names)
            for (const QString &spec : specs)
                add(spec, name);
    } else {
        const QString name = names.isEmpty() ? QString() : names.first();
        for (const QString &spec : specs)
            add(spec, name);
    }
    return all;
}

std::shared_ptr<ZInetAddress>
ZSendingProperty::addressCommonWithAddress(const std::shared_ptr<ZAddress> &address) const
{
    auto inet = std::dynamic_pointer_cast<ZInetAddress>(address);
    if (!inet || !inet->isMailbox() || inet->addrSpec().isEmpty()) return nullptr;
    const QStringList specs = addrSpecs();
    const QString wanted = inet->addrSpec();
    qsizetype found = specs.indexOf(wanted);
    if (found < 0)
        for (qsizetype i = 0; i < specs.size() && found < 0; ++i)
            if (specs[i].compare(wanted, Qt::CaseInsensitive) == 0) found = i;
    if (found < 0) return nullptr;
    const QStringList names = displayNames();
    const QString given = inet->displayName().isNull() ? QLatin1String("") : inet->displayName();
    QString name = names.contains(given) ? given : (names.isEmpty() ? QString() : names.first());
    return ZInetAddress::initMailboxWithAddrSpec(specs[found], name);
}

std::shared_ptr<ZInetAddress> ZSendingProperty::firstAddressCommonWithAddresses(
    const QList<std::shared_ptr<ZAddress>> &addresses) const
{
    for (const auto &a : addresses)
        if (auto common = addressCommonWithAddress(a)) return common;
    return nullptr;
}

ZInetAddressList ZSendingProperty::addressesCommonWithAddresses(
    const QList<std::shared_ptr<ZAddress>> &addresses) const
{
    ZInetAddressList common;
    for (const auto &a : addresses)
        if (auto c = addressCommonWithAddress(a)) common << c;
    return common;
}

QString ZSendingProperty::organization() const
{
    return stringForKey(sendingkeys::organization);
}

void ZSendingProperty::setOrganization(const QString &organization)
{
    setObject(organization.isNull() ? QVariant() : QVariant(organization),
              sendingkeys::organization);
}

QString ZSendingProperty::defaultCc() const
{
    return stringForKey(sendingkeys::defaultCc);
}

void ZSendingProperty::setDefaultCc(const QString &addresses)
{
    setNonEmpty(addresses, sendingkeys::defaultCc);
}

QString ZSendingProperty::defaultBcc() const
{
    return stringForKey(sendingkeys::defaultBcc);
}

void ZSendingProperty::setDefaultBcc(const QString &addresses)
{
    setNonEmpty(addresses, sendingkeys::defaultBcc);
}

QString ZSendingProperty::defaultReplyTo() const
{
    return stringForKey(sendingkeys::defaultReplyTo);
}

void ZSendingProperty::setDefaultReplyTo(const QString &addresses)
{
    setNonEmpty(addresses, sendingkeys::defaultReplyTo);
}

QString ZSendingProperty::defaultSignatureIdentifier() const
{
    return stringForKey(sendingkeys::defaultSignatureID);
}

void ZSendingProperty::setDefaultSignatureIdentifier(const QString &identifier)
{
    setObject(identifier.isNull() ? QVariant() : QVariant(identifier),
              sendingkeys::defaultSignatureID);
}

bool ZSendingProperty::keepsSentMessagesInOutbox() const
{
    return boolForKey(sendingkeys::keepSent);
}

void ZSendingProperty::setKeepsSentMessagesInOutbox(bool keeps)
{
    setBool(keeps, sendingkeys::keepSent);
}

bool ZSendingProperty::requestsMDN() const
{
    return boolForKey(sendingkeys::requestMDN);
}

void ZSendingProperty::setRequestsMDN(bool requests)
{
    setBool(requests, sendingkeys::requestMDN);
}
