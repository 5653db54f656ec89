/*
 * Splits one stored dictionary into four sections, builds the base holder from one and a
 * sub-holder from each of the other three, and joins them again for writing. The section
 * constructor and properties() mirror each other, so a section has to use the same key in both.
 * Saving goes through the sub-holders first and ends in the base class.
 */
#include "Ostrel/core/ZViewProperty.h"

#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZSharedProperty.h"
#include "Ostrel/core/ZViewBasicProperty.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"

namespace {
namespace viewholderkeys {
const QString holder = QStringLiteral("ViewProperty");
const QString general = QStringLiteral("General");
const QString folderList = QStringLiteral("FolderList");
const QString messageList = QStringLiteral("MessageList");
const QString messageViewer = QStringLiteral("MessageViewer");
} // namespace viewholderkeys

QVariantMap viewSection(const QVariantMap &properties, const QString &key)
{
    const QVariant section = properties.value(key);
    if (!section.isValid()) return {};
    // An absent section returned above without a log; only a value that is present but of another
    // type is reported. Both give an empty map, so the holder built from it starts without stored
    // values.
    if (section.metaType() != QMetaType::fromType<QVariantMap>()) {
        ZLog("The view settings under \"%@\" are not a dictionary; the defaults are used", key);
        return {};
    }
    return section.toMap();
}

} // namespace

Z_DEFINE_CLASS(ZViewProperty, ZPropertyHolder, 0)
{
    cls.addClassMethod("sharedProperty", &ZViewProperty::sharedProperty);
}

std::shared_ptr<ZViewProperty> ZViewProperty::sharedProperty()
{
    return zSharedProperty<ZViewProperty>();
}

// Delegates, so stored settings pass through the same section checks as a dictionary handed in.
ZViewProperty::ZViewProperty() : ZViewProperty(storedProperties(viewholderkeys::holder)) {}

ZViewProperty::ZViewProperty(const QVariantMap &properties)
    : ZPropertyHolder(viewSection(properties, viewholderkeys::general)),
      _folderTreeProp(std::make_shared<ZFolderTreeProperty>(
          viewSection(properties, viewholderkeys::folderList))),
      _messageTableProp(std::make_shared<ZMessageTableProperty>(
          viewSection(properties, viewholderkeys::messageList))),
      _messageViewerProp(std::make_shared<ZMessageViewerProperty>(
          viewSection(properties, viewholderkeys::messageViewer)))
{
}

ZViewProperty::~ZViewProperty() = default;

QString ZViewProperty::userDefaultsKey() const
{
    return viewholderkeys::holder;
}

QVariantMap ZViewProperty::properties() const
{
    return {
        {viewholderkeys::general, ZPropertyHolder::properties()},
        {viewholderkeys::folderList, _folderTreeProp->properties()},
        {viewholderkeys::messageList, _messageTableProp->properties()},
        {viewholderkeys::messageViewer, _messageViewerProp->properties()},
    };
}

bool ZViewProperty::saveChanges()
{
    // The answers of the sub-holders are not looked at; the base call alone decides the result.
    _folderTreeProp->saveChanges();
    _messageTableProp->saveChanges();
    _messageViewerProp->saveChanges();
    return ZPropertyHolder::saveChanges();
}
