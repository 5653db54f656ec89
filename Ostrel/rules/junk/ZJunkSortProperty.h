#pragma once
// ZJunkSortProperty: the user's junk-mail settings ("JunkSortingProperty"):
// whether junk handling is on, the accounts whose new mail is not checked,
// whether POP3 messages left on the server are checked too, whether the
// engine is asked to quit with the program, how junk messages are drawn
// (text and row colours), whether junk counts in new-mail notices, and
// whether junk messages show their HTML. Making it drops the obsolete
// "TrainAutomatically" and saves at once when it did. Setters change the
// holder only; whoever changes it saves it. Any thread (a ZPropertyHolder).

#include <QColor>
#include <QStringList>
#include <memory>

#include "Ostrel/core/ZPropertyHolder.h"

class ZJunkSortProperty : public ZPropertyHolder {
    Z_OBJECT(ZJunkSortProperty)
public:
    static std::shared_ptr<ZJunkSortProperty> sharedProperty();

    // The values stored under "JunkSortingProperty".
    ZJunkSortProperty();
    explicit ZJunkSortProperty(const QVariantMap &properties);

    QString userDefaultsKey() const override;
    void getDefaultProperties(QVariantMap &defaults) const override;

    bool isJunkSortingEnabled() const;
    void setJunkSortingEnabled(bool enabled);
    // Account identifiers; entries that are not texts are skipped.
    QStringList excludedAccountIdentifiers() const;
    void setExcludedAccountIdentifiers(const QStringList &identifiers);
    bool usesForRemoteMessage() const;
    void setUsesForRemoteMessage(bool uses);
    bool automaticallyQuits() const;
    void setAutomaticallyQuits(bool quits);
    bool usesForegroundColorForJunk() const;
    void setUsesForegroundColorForJunk(bool uses);
    QColor foregroundColorForJunk() const;
    void setForegroundColorForJunk(const QColor &color);
    bool usesBackgroundColorForJunk() const;
    void setUsesBackgroundColorForJunk(bool uses);
    QColor backgroundColorForJunk() const;
    void setBackgroundColorForJunk(const QColor &color);
    bool notifiesWhenJunk() const;
    void setNotifiesWhenJunk(bool notifies);
    bool showsHTMLInJunk() const;
    void setShowsHTMLInJunk(bool shows);
};
