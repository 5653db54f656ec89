#pragma once
// ZReceivingProperty: the receiving settings of a mail account: the service
// settings of its server plus automatic checks and new-mail notices.
// ZPOP3Property adds the POP3 options and the POP3 schemes and ports. Stored
// inside their account under "Receiving". Any thread (ZPropertyHolder).

#include "Ostrel/accounts/ZServiceProperty.h"

class ZReceivingProperty : public ZServiceProperty {
    Z_OBJECT(ZReceivingProperty)
public:
    explicit ZReceivingProperty(const QVariantMap &properties = {});

    void getDefaultProperties(QVariantMap &defaults) const override;

    bool checksAutomatically() const;
    void setChecksAutomatically(bool checks);
    // Seconds, never below 60: a smaller stored value reads as 60 and a
    // smaller one given is stored as 60.
    double checkInterval() const;
    void setCheckInterval(double seconds);
    bool checksOnStartup() const;
    void setChecksOnStartup(bool checks);
    bool playsSound() const;
    void setPlaysSound(bool plays);
    QString soundName() const;
    void setSoundName(const QString &name);
    bool changesDockIcon() const;
    void setChangesDockIcon(bool changes);
    bool bouncesDockIcon() const;
    void setBouncesDockIcon(bool bounces);
    bool keepsBouncing() const;
    void setKeepsBouncing(bool keeps);
    // Notice bits while active and inactive: 1 post a notice, 2 sticky.
    quint64 growlActiveType() const;
    void setGrowlActiveType(quint64 type);
    quint64 growlInactiveType() const;
    void setGrowlInactiveType(quint64 type);
};

class ZPOP3Property : public ZReceivingProperty {
    Z_OBJECT(ZPOP3Property)
public:
    explicit ZPOP3Property(const QVariantMap &properties = {});

    void getDefaultProperties(QVariantMap &defaults) const override;
    // Those of the POP3 store: "pop", "pops", 110, 995.
    QString classDefaultScheme() const override;
    QString classDefaultSSLScheme() const override;
    quint16 classDefaultPort() const override;
    quint16 classDefaultSSLPort() const override;

    bool usesAPOP() const;
    void setUsesAPOP(bool uses);
    bool leavesOnServer() const;
    void setLeavesOnServer(bool leaves);
    bool leavesAwhile() const;
    void setLeavesAwhile(bool leaves);
    quint64 daysOnServer() const;
    void setDaysOnServer(quint64 days);
    bool deletesWhenEmptyTrash() const;
    void setDeletesWhenEmptyTrash(bool deletes);
};
