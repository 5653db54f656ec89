#pragma once
// ZPropertyHolder: the base of every settings object of the program (the
// application-wide preference holders, accounts, their service settings and
// the outgoing servers). A holder keeps its values in one dictionary of
// property-list values; colours and other objects are kept as typedstream
// archives (the coding operations). A key without a stored value reads as
// the class default, and defaults are never stored. Changes mark the holder
// modified and announce ZPropertyDidChangeNotification through the calling
// thread's notification queue, as soon as possible and coalesced by name and
// sender: a burst of changes in one pass of the loop gives one notice (on a
// job thread, when its job ends). saveChanges writes the dictionary under
// the class's key in the standard user defaults, for the holders that have
// one; the others are saved by their owner.
//
// A value of the wrong kind, or an object that does not unarchive, reads as
// the default and is logged once per key and holder; reading never raises.
//
// Any thread: _propertiesLock guards _properties, _isModified and what
// subclasses keep beside them. No call out (notification, virtual hook, log)
// is made while it is held, and it is never held while the class defaults
// are built. Holders are owned through std::shared_ptr: a holder that is
// not (yet) owned by one announces nothing, since nobody can observe it.

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "Platform/core/ZLock.h"
#include "Platform/runtime/ZObject.h"

extern const QString ZPropertyDidChangeNotification;

class ZPropertyHolder : public ZObject {
    Z_OBJECT(ZPropertyHolder)
public:
    // A holder with a copy of the values (none for an empty map); not
    // modified.
    explicit ZPropertyHolder(const QVariantMap &properties = {});
    ~ZPropertyHolder() override;

    // The dictionary stored under the key in the application's own settings
    // (not the registered defaults); empty when absent. A stored value that
    // is not a dictionary is logged and reads as empty.
    static QVariantMap storedProperties(const QString &userDefaultsKey);

    // The class's key in the user defaults; null in the base (holders stored
    // by their owner).
    virtual QString userDefaultsKey() const;
    // Fills in the class's defaults. Every subclass calls its base's first
    // and then sets its own keys, so a subclass may replace a default.
    virtual void getDefaultProperties(QVariantMap &defaults) const;
    // The class's defaults, built once per class and then frozen.
    QVariantMap defaultProperties() const;

    // A snapshot of the stored values: the stored form.
    virtual QVariantMap properties() const;
    bool isModified() const;
    // Clears the mark; with a key stores properties() under it and answers
    // whether the settings were written, else writes nothing and answers
    // true.
    virtual bool saveChanges();

    // The stored value, else the class default, else empty.
    QVariant objectForKey(const QString &key) const;
    // An empty value removes the key. An equal value changes nothing;
    // otherwise the value is stored (also when it equals the default),
    // the holder is marked and the change announced.
    void setObject(const QVariant &object, const QString &key);
    // Removes a stored value (then the key reads as the default), marks and
    // announces; nothing when none is stored.
    void removeObjectForKey(const QString &key);

    // The object unarchived from the stored data, else from the default;
    // empty when neither unarchives. Colours come back as QColor. A new
    // object on every call.
    QVariant codingObjectForKey(const QString &key) const;
    // Stores the archive of the object (a QColor, or a ZObject that can be
    // archived); an empty value or an invalid colour removes the key. An
    // object equal to the unarchived stored one changes nothing. Raises
    // NSInvalidArchiveOperationException for an object that cannot be
    // archived.
    void setCodingObject(const QVariant &object, const QString &key);

    // The stored value when it is of the type, else the default when that
    // is, else empty. Arrays are QVariantList (a stored QStringList counts).
    QVariant objectOfClass(QMetaType type, const QString &key) const;
    QString stringForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    // A number gives its value of the type; a text is read as the platform
    // reads it (the int, unsigned-int and unsigned-short getters as an int,
    // the last keeping its low 16 bits; the integer getters as a long
    // integer); any other value gives the default converted the same way
    // (0 or false when there is none).
    quint16 unsignedShortForKey(const QString &key) const;
    qint32 intForKey(const QString &key) const;
    quint32 unsignedIntForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    quint64 unsignedIntegerForKey(const QString &key) const;
    float floatForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    double CGFloatForKey(const QString &key) const { return doubleForKey(key); }
    bool boolForKey(const QString &key) const;

    void setUnsignedShort(quint16 value, const QString &key);
    void setInt(qint32 value, const QString &key);
    void setUnsignedInt(quint32 value, const QString &key);
    void setInteger(qint64 value, const QString &key);
    void setUnsignedInteger(quint64 value, const QString &key);
    void setFloat(float value, const QString &key);
    void setDouble(double value, const QString &key);
    void setCGFloat(double value, const QString &key) { setDouble(value, key); }
    void setBool(bool value, const QString &key);

    // Announces a change: ZPropertyDidChangeNotification with the holder,
    // queued as soon as possible on the calling thread's queue. Subclasses
    // call it when state outside the dictionary changed.
    void notifyPropertyDidChange();

protected:
    // Logs, once per key for this holder, that a stored value was not used,
    // why and what is used instead. Call without holding _propertiesLock.
    void reportUnusableValue(const QString &key, const QString &why) const;
    // The stored value of the key, taken under the lock.
    QVariant storedObjectForKey(const QString &key) const;

    QVariantMap _properties; // guarded by _propertiesLock
    mutable ZLock _propertiesLock{"ZPropertyHolder"};
    bool _isModified = false; // guarded by _propertiesLock

private:
    template <typename T, typename Read> T typedValue(const QString &key, Read read) const;

    mutable QSet<QString> m_reportedKeys; // guarded by _propertiesLock
};
