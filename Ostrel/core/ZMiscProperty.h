#pragma once
// ZMiscProperty: the miscellaneous settings ("MiscProperty"): whether
// passwords live in the keychain, whether the progress panel opens by
// itself, the warnings before deleting and moving to the Trash, automatic
// checks without network or on battery, and links opened in the background.
// Turning the keychain switch posts ZKeychainPropertyDidChangeNotification
// at once (user info "OldValue": the previous value), on which every service
// setting moves its password between the keychain and memory; a password is
// never written into the settings. Making it removes the old
// "ReplaceReplyMenuShortcut" and saves at once when it did. Any thread (a
// ZPropertyHolder).

#include <memory>

#include "Ostrel/core/ZPropertyHolder.h"

extern const QString ZKeychainPropertyDidChangeNotification;

class ZMiscProperty : public ZPropertyHolder {
    Z_OBJECT(ZMiscProperty)
public:
    static std::shared_ptr<ZMiscProperty> sharedProperty();

    // The values stored under "MiscProperty".
    ZMiscProperty();
    explicit ZMiscProperty(const QVariantMap &properties);

    QString userDefaultsKey() const override;
    void getDefaultProperties(QVariantMap &defaults) const override;

    bool usesKeychain() const;
    // Stores it; when it changed, posts the keychain notice synchronously on
    // the calling thread.
    void setUsesKeychain(bool uses);
    bool displaysProgressAutomatically() const;
    void setDisplaysProgressAutomatically(bool displays);
    bool showsWarningBeforeDeletingMessages() const;
    void setShowsWarningBeforeDeletingMessages(bool shows);
    bool showsWarningBeforeMovingMessagesToTrash() const;
    void setShowsWarningBeforeMovingMessagesToTrash(bool shows);
    bool autoChecksWhenNotConnected() const;
    void setAutoChecksWhenNotConnected(bool checks);
    bool autoChecksWhenOnBatteries() const;
    void setAutoChecksWhenOnBatteries(bool checks);
    bool opensLinksInBackground() const;
    void setOpensLinksInBackground(bool opens);
};
