#pragma once
// ZVCard: one card of a vCard file, as read: its version and its properties
// in the order written (BEGIN, END and VERSION are not properties). A
// property keeps its value as written, escapes included, so a card that is
// written back loses nothing it did not understand; the accessors unescape.
// Plain values: copy freely, any thread.

#include <QList>
#include <QString>
#include <QStringList>

// One parameter: "TYPE=work,pref" is the name "TYPE" with two values. A
// parameter written without a name ("EMAIL;WORK:" in old cards) is a TYPE.
struct ZVCardParameter {
    QString name; // upper case
    QStringList values;

    friend bool operator==(const ZVCardParameter &, const ZVCardParameter &) = default;
};

class ZVCardProperty {
public:
    ZVCardProperty() = default;
    // A property with the text as its value, escaped.
    ZVCardProperty(const QString &name, const QString &text);

    QString group; // "item1" of "item1.EMAIL", as written; empty when none
    QString name;  // upper case
    QList<ZVCardParameter> parameters;
    QString value; // as written, escapes kept

    // The values of every parameter of that name (any case), in order.
    QStringList parameterValues(const QString &parameterName) const;
    // Whether a TYPE value equals the type, without regard to case.
    bool hasType(const QString &type) const;

    // The value unescaped ("\n" and "\N" a line end, "\," "\;" "\\" the
    // character itself).
    QString text() const;
    // The value split at unescaped ";" (structured values such as N), each
    // part unescaped.
    QStringList components() const;
    // The value split at unescaped "," (lists such as NICKNAME), each part
    // unescaped.
    QStringList listValues() const;

    // A text escaped for a value.
    static QString escaped(const QString &text);

    friend bool operator==(const ZVCardProperty &, const ZVCardProperty &) = default;
};

class ZVCard {
public:
    // "3.0", "4.0", or what the card named; empty when it named none.
    QString version;
    QList<ZVCardProperty> properties;
    // The reader left something out (a line too long, too many properties,
    // a missing END): writing the card back would lose it.
    bool readInPart = false;

    // The first property of that name (upper case), or null.
    const ZVCardProperty *property(const QString &name) const;
    // The first property of that name in that group (any case), or null.
    const ZVCardProperty *propertyInGroup(const QString &name, const QString &group) const;
    // The text of the first property of that name; null when there is none.
    QString text(const QString &name) const;

    // Replaces every property of the name with one holding the text; an
    // empty text only removes them.
    void setText(const QString &name, const QString &text);
    void removeProperties(const QString &name);
};
