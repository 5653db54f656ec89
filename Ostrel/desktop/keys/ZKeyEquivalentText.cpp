/*
 * Converts key equivalents between a key with modifier flags, their text form and a Qt shortcut.
 * One table drives both text directions: its order fixes how modifiers are written, while reading
 * accepts them in any order.
 */
#include "Ostrel/desktop/keys/ZKeyEquivalentText.h"

#include "ZAppKit/keys/ZKeyEvents.h"

namespace {

struct ModifierCharacter {
    QChar character;
    quint64 flag;
};

// In the order they are written.
const ModifierCharacter modifierCharacters[] = {
    {u'^', ZControlKeyMask},
    {u'~', ZAlternateKeyMask},
    {u'$', ZShiftKeyMask},
    {u'@', ZCommandKeyMask},
};

quint64 flagOfModifierCharacter(QChar c)
{
    for (const ModifierCharacter &m : modifierCharacters)
        if (m.character == c) return m.flag;
    return 0;
}

bool isSingleUpperCaseLetter(const QString &key)
{
    return key.size() == 1 && key.at(0).isUpper();
}

} // namespace

namespace ostrel {

QString stringWithKeyEquivalent(const QString &key, quint64 modifierMask)
{
    QString text;
    for (const ModifierCharacter &m : modifierCharacters) {
        if (!(modifierMask & m.flag)) continue;
        // Shift with command gives "$@s" for the key "s" but "@S" for "S". Reading "@S" back
        // yields no shift flag; keySequenceForKeyEquivalent takes Shift from the capital instead.
        if (m.flag == ZShiftKeyMask && isSingleUpperCaseLetter(key)) continue;
        text.append(m.character);
    }
    if (key.isNull()) return text.isEmpty() ? QString() : text;
    return text + key;
}

void getKeyEquivalent(QString *key, quint64 *modifierMask, const QString &text)
{
    QString readKey = QStringLiteral("");
    quint64 mask = 0;
    // The loop below would keep this last character as the key, so the lone "@" is handled apart.
    if (text == QStringLiteral("@")) {
        mask = ZCommandKeyMask;
    } else if (!text.isEmpty()) {
        qsizetype i = 0;
        // Stops before the last character: "^~x" gives control, option and the key "x", and "^^"
        // gives control and the key "^". In "@F5" it breaks at "F", leaving the key "F5".
        for (; i + 1 < text.size(); ++i) {
            const quint64 flag = flagOfModifierCharacter(text.at(i));
            if (!flag) break;
            mask |= flag;
        }
        readKey = text.mid(i);
    }
    if (key) *key = readKey;
    if (modifierMask) *modifierMask = mask;
}

QKeySequence keySequenceForKeyEquivalent(const QString &key, quint64 modifierMask)
{
    if (key.size() != 1) return QKeySequence();
    const QChar c = key.at(0);
    int qtKey = 0;
    switch (c.unicode()) {
    case 0x08: qtKey = Qt::Key_Backspace; break;
    case 0x7F: qtKey = Qt::Key_Delete; break;
    case 0x09: qtKey = Qt::Key_Tab; break;
    case 0x0D: qtKey = Qt::Key_Return; break;
    case 0x03: qtKey = Qt::Key_Enter; break;
    case 0x1B: qtKey = Qt::Key_Escape; break;
    case 0x20: qtKey = Qt::Key_Space; break;
    default:
        if (c.unicode() < 0x20) return QKeySequence();
        // Qt's letter keys have the codes of the capitals, so "s" becomes Key_S; c keeps the
        // original case for the Shift test below.
        qtKey = int(c.toUpper().unicode());
    }
    Qt::KeyboardModifiers modifiers;
    if (modifierMask & ZCommandKeyMask) modifiers |= Qt::ControlModifier;
    if (modifierMask & ZAlternateKeyMask) modifiers |= Qt::AltModifier;
    if (modifierMask & ZControlKeyMask) modifiers |= Qt::MetaModifier;
    if ((modifierMask & ZShiftKeyMask) || (c.isLetter() && c.isUpper()))
        modifiers |= Qt::ShiftModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(qtKey)));
}

} // namespace ostrel
