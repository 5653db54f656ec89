/*
 * Supplies the address book's icons and translated texts, each image function handing its resource
 * name to bundleImage and each label going through one string table.
 */
#include "PlugIns/ZAddressBook/book/ZABImages.h"

#include "Platform/bundle/ZBundle.h"
#include "PlugIns/ZAddressBook/book/ABRecord.h"
#include "ZAppKit/extensions/ZImageExtensions.h"

namespace zab {

const QString bundleIdentifier = QStringLiteral("com.pellwick.Ostrel.ZAddressBook");

namespace {

// Null while the plug-in's bundle is not known (its code used apart from
// the bundle).
QIcon bundleImage(const char *name)
{
    // Looked up on every call, so a null icon given before the bundle was known does not persist
    // afterwards.
    const auto bundle = ZBundle::bundleWithIdentifier(bundleIdentifier);
    return bundle ? zak::imageNamed(QLatin1String(name), bundle) : QIcon();
}

} // namespace

QIcon all16Image() { return bundleImage("All16"); }
QIcon group16Image() { return bundleImage("Group16"); }
QIcon person16Image() { return bundleImage("Person16"); }
QIcon me16Image() { return bundleImage("Me16"); }
QIcon company16Image() { return bundleImage("Company16"); }
QIcon ABSmartGroup16Image() { return bundleImage("ABSmartGroup16"); }

QString localizedString(const char *englishText)
{
    return ZLocalizedString("AddressBook", englishText);
}

QString localizedLabel(const QString &label)
{
    // The comparison is exact: a label that differs from the constant only in case counts as a
    // custom one and shows untranslated.
    if (label == kABWorkLabel)
        return localizedString("work");
    if (label == kABHomeLabel)
        return localizedString("home");
    if (label == kABOtherLabel)
        return localizedString("other");
    return label;
}

} // namespace zab
