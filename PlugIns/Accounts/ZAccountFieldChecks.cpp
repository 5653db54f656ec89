/*
 * Tests the text of account fields and answers with a parsed value, a yes or no, or a localized
 * reason to show, where a null string means no complaint. The address checks build on one another:
 * the two list checks cut the text into single addresses and hand each to isAddrSpec, which splits
 * it at the "@" and has isLocalPart and isDomain judge the halves. portReason rests on
 * portFromText in the same way.
 */
#include "PlugIns/Accounts/ZAccountFieldChecks.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "ZMessage/addresses/ZInetAddress.h"

namespace zaccounts {

namespace {

QString text(const char *english)
{
    return ZLocalizedString("Accounts", english);
}

// Tab and newline lie below 0x20, so they count too, as do DEL, the range 0x80 to 0x9f and the
// Unicode line and paragraph separators.
bool hasControlCharacter(const QString &s)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

bool isAtext(QChar c)
{
    // Beyond ASCII, letters and digits pass but symbols do not: "é" is accepted, "€" is refused.
    if (c.unicode() >= 0x80)
        return c.isLetterOrNumber();
    static const QString specials = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    return c.isLetterOrNumber() || specials.contains(c);
}

bool isLocalPart(const QString &local)
{
    if (local.isEmpty())
        return false;
    // A lone quote mark both starts and ends with one, so the length must be at least 2 before the
    // two ends are cut off.
    if (local.size() >= 2 && local.startsWith(QLatin1Char('"')) && local.endsWith(QLatin1Char('"'))) {
        const QString inner = local.mid(1, local.size() - 2);
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == QLatin1Char('\\'))
                ++i;
            else if (inner[i] == QLatin1Char('"'))
                return false;
        }
        return !inner.endsWith(QLatin1Char('\\')) || inner.endsWith(QLatin1String("\\\\"));
    }
    for (const QString &atom : local.split(QLatin1Char('.'))) {
        // The split keeps empty pieces, so "a..b", ".a" and "a." are all refused here.
        if (atom.isEmpty())
            return false;
        for (const QChar c : atom)
            if (!isAtext(c))
                return false;
    }
    return true;
}

bool isDomain(const QString &domain)
{
    // A bracketed literal skips the label rules. "[]" is too short for this branch and then fails
    // on its brackets below.
    if (domain.size() >= 3 && domain.startsWith(QLatin1Char('[')) && domain.endsWith(QLatin1Char(']')))
        return !domain.mid(1, domain.size() - 2).contains(QLatin1Char('[')) && !domain.contains(QLatin1Char(' '));
    if (domain.isEmpty() || domain.size() > 253)
        return false;
    for (const QString &label : domain.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label)
            if (!(c.isLetterOrNumber() || c == QLatin1Char('-')))
                return false;
    }
    return true;
}

} // namespace

QString controlCharacterReason(const QString &value, const QString &what)
{
    if (!hasControlCharacter(value))
        return QString();
    return zFormat(text("The %@ contains a control character."), what);
}

std::optional<quint16> portFromText(const QString &value)
{
    bool ok = false;
    // Read as 64 bits and checked before narrowing: 65561 is refused, where a bare cast to 16 bits
    // would give 25.
    const qlonglong port = value.trimmed().toLongLong(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

QString portReason(const QString &value)
{
    // Blank text is no error here although portFromText finds no number in it, so callers must
    // handle an unset port themselves.
    if (value.trimmed().isEmpty() || portFromText(value))
        return QString();
    return text("The port must be a number from 1 to 65535.");
}

bool isAddrSpec(const QString &value)
{
    if (value.isEmpty() || hasControlCharacter(value))
        return false;
    // The last "@" divides, since a quoted local part may hold one: "a@b"@example.org splits at
    // index 5. Without the quotes isAtext refuses the first "@".
    const qsizetype at = value.lastIndexOf(QLatin1Char('@'));
    if (at <= 0)
        return false;
    return isLocalPart(value.left(at)) && isDomain(value.mid(at + 1));
}

QStringList addrSpecsFromText(const QString &value)
{
    QStringList specs;
    for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString spec = part.trimmed();
        if (!spec.isEmpty())
            specs << spec;
    }
    return specs;
}

QString addrSpecListReason(const QString &value, bool required)
{
    const QStringList specs = addrSpecsFromText(value);
    if (specs.isEmpty())
        return required ? text("Enter the address you send as.") : QString();
    for (const QString &spec : specs)
        if (!isAddrSpec(spec))
            return zFormat(text("\"%@\" is not an address of the form name@example.org."), spec);
    return QString();
}

QString addressListReason(const QString &value)
{
    if (value.trimmed().isEmpty())
        return QString();
    if (hasControlCharacter(value))
        return text("The addresses contain a control character.");
    const ZInetAddressList addresses = ZInetAddress::addressesWithString(value);
    if (addresses.isEmpty())
        return zFormat(text("\"%@\" is not an address of the form name@example.org."), value.trimmed());
    // An entry may be a group. Its member mailboxes are tested instead, and a group without
    // members passes.
    for (const auto &address : addresses) {
        QList<std::shared_ptr<ZInetAddress>> mailboxes;
        if (address->isMailbox())
            mailboxes << address;
        else
            mailboxes = address->mailboxes();
        for (const auto &mailbox : mailboxes)
            if (!isAddrSpec(mailbox->addrSpec()))
                return zFormat(text("\"%@\" is not an address of the form name@example.org."),
                               mailbox->addrSpec().isEmpty() ? value.trimmed() : mailbox->addrSpec());
    }
    return QString();
}

} // namespace zaccounts
