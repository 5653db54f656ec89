/*
 * Reads what the preferences window shows of a pane bundle from the bundle's information
 * dictionaries. Both functions try several keys in order and take the first non-empty text. The
 * label asks the translated dictionary before the plain one, while the icon's file name comes from
 * the plain one only.
 */
#include "ZAppKit/preferences/ZPreferencePaneInfo.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZBasic/support/ZBundleExtensions.h"

namespace zak {

namespace {

QString firstText(const QVariantMap &dictionary, std::initializer_list<const char *> keys)
{
    // A missing key gives an invalid QVariant, whose text is empty, so absent and empty entries
    // are passed over alike.
    for (const char *key : keys) {
        const QString value = dictionary.value(QString::fromLatin1(key)).toString();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

} // namespace

QString preferencePaneLabel(const ZBundle &bundle)
{
    QString label = firstText(zb::ZB_localizedInfoDictionary(bundle),
                              {"NSPrefPaneIconLabel", "NSPrefPanelIconLabel", "CFBundleName"});
    if (label.isEmpty())
        label = firstText(bundle.infoDictionary(), {"CFBundleName"});
    return label;
}

QIcon preferencePaneIcon(const std::shared_ptr<ZBundle> &bundle)
{
    const QString name = firstText(bundle->infoDictionary(),
                                   {"NSPrefPaneIconFile", "NSPrefPanelIconFile", "CFBundleIconFile"});
    if (name.isEmpty())
        return QIcon();
    QIcon icon = imageNamed(name, bundle);
    if (icon.isNull())
        icon = imageNamed(name, ZBundle::mainBundle());
    return icon;
}

} // namespace zak
