#pragma once
// ZViewProperty: the appearance settings of the three main views, kept
// together under "ViewProperty": a dictionary of four dictionaries,
// "General" (its own values, none defined yet, kept as read), "FolderList",
// "MessageList" and "MessageViewer" (the values of its three sub-holders,
// which have no key of their own and announce their own changes). Preference
// panes reach it by class name through the class method "sharedProperty".
// Values: any thread; the sub-holders' colour caches and the style sheet:
// main thread only.

#include <memory>

#include "Ostrel/core/ZPropertyHolder.h"

class ZFolderTreeProperty;
class ZMessageTableProperty;
class ZMessageViewerProperty;

class ZViewProperty : public ZPropertyHolder {
    Z_OBJECT(ZViewProperty)
public:
    static std::shared_ptr<ZViewProperty> sharedProperty();

    // The values stored under "ViewProperty".
    ZViewProperty();
    // Its own values from "General" and a sub-holder from each of the other
    // three (a missing one, or one that is not a dictionary, gives a holder
    // with defaults only).
    explicit ZViewProperty(const QVariantMap &properties);
    ~ZViewProperty() override;

    QString userDefaultsKey() const override;

    std::shared_ptr<ZFolderTreeProperty> folderTreeProperty() const { return _folderTreeProp; }
    std::shared_ptr<ZMessageTableProperty> messageTableProperty() const
    {
        return _messageTableProp;
    }
    std::shared_ptr<ZMessageViewerProperty> messageViewerProperty() const
    {
        return _messageViewerProp;
    }

    // The four dictionaries.
    QVariantMap properties() const override;
    // Clears the sub-holders' marks, then writes all four under
    // "ViewProperty"; answers whether the settings were written.
    bool saveChanges() override;

private:
    std::shared_ptr<ZFolderTreeProperty> _folderTreeProp;
    std::shared_ptr<ZMessageTableProperty> _messageTableProp;
    std::shared_ptr<ZMessageViewerProperty> _messageViewerProp;
};
