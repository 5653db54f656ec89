/*
 * Turns property values between plain text and the escaped form a card stores, and looks up or
 * replaces the properties of a card. Values stay escaped in storage: the constructor escapes the
 * text it is given, and text(), components() and listValues() unescape on each call. Structured
 * values are cut while still escaped and only then unescaped part by part, so an escaped separator
 * stays inside its part.
 */
#include "PlugIns/ZAddressBook/vcard/ZVCard.h"

namespace {

// Reads each backslash together with the character after it, so an escaped backslash followed by
// "n" gives a backslash and an "n", not a line end. A backslash at the very end has nothing to
// escape and is kept.
QString unescaped(QStringView value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value[++i];
        text += (next == QLatin1Char('n') || next == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : next;
    }
    return text;
}

QStringList split(const QString &value, QChar separator)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\')) {
            // Skips the escaped character, whatever it is, so "a\;b;c" split at ";" gives "a;b"
            // and "c".
            ++i;
        } else if (value[i] == separator) {
            parts << unescaped(QStringView(value).mid(start, i - start));
            start = i + 1;
        }
    }
    // What follows the last separator is a part even when empty, so an empty value gives one empty
    // part.
    parts << unescaped(QStringView(value).mid(start));
    return parts;
}

} // namespace

ZVCardProperty::ZVCardProperty(const QString &propertyName, const QString &text)
    : name(propertyName.toUpper()), value(escaped(text))
{
}

QStringList ZVCardProperty::parameterValues(const QString &parameterName) const
{
    QStringList values;
    for (const ZVCardParameter &parameter : parameters)
        if (parameter.name.compare(parameterName, Qt::CaseInsensitive) == 0)
            values << parameter.values;
    return values;
}

bool ZVCardProperty::hasType(const QString &type) const
{
    return parameterValues(QStringLiteral("TYPE")).contains(type, Qt::CaseInsensitive);
}

QString ZVCardProperty::text() const
{
    return unescaped(value);
}

QStringList ZVCardProperty::components() const
{
    return split(value, QLatin1Char(';'));
}

QStringList ZVCardProperty::listValues() const
{
    return split(value, QLatin1Char(','));
}

QString ZVCardProperty::escaped(const QString &text)
{
    QString value;
    value.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            value += QLatin1Char('\\');
            value += c;
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            // A CR LF line end is one line end.
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // A lone CR comes here as well as LF, so the value stays on one line.
            value += QLatin1String("\\n");
        } else {
            value += c;
        }
    }
    return value;
}

const ZVCardProperty *ZVCard::property(const QString &name) const
{
    // The result points into the list of properties and holds only until that list changes.
    for (const ZVCardProperty &property : properties)
        if (property.name == name)
            return &property;
    return nullptr;
}

const ZVCardProperty *ZVCard::propertyInGroup(const QString &name, const QString &group) const
{
    for (const ZVCardProperty &property : properties)
        if (property.name == name && property.group.compare(group, Qt::CaseInsensitive) == 0)
            return &property;
    return nullptr;
}

QString ZVCard::text(const QString &name) const
{
    const ZVCardProperty *found = property(name);
    return found ? found->text() : QString();
}

void ZVCard::setText(const QString &name, const QString &text)
{
    // The new property goes to the end of the list, without the group or parameters of those
    // removed.
    removeProperties(name);
    if (!text.isEmpty())
        properties << ZVCardProperty(name, text);
}

void ZVCard::removeProperties(const QString &name)
{
    const QString upper = name.toUpper();
    properties.removeIf([&](const ZVCardProperty &property) { return property.name == upper; });
}
