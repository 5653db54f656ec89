/*
 * Fixes how user flags are spelled when archived flags are read and when they travel over IMAP,
 * and converts between label numbers and flags. Each initializer builds its tables locally and
 * hands them over complete, replacing nothing piece by piece. The tables and the label functions
 * all form label names through labelFlagName, so both sides agree on the spelling.
 */
#include "Ostrel/core/ZFlagsExtensions.h"

#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZPOP/store/ZPOP3Store.h"

#include <QHash>

const QString ZUserFlagForwarded = QStringLiteral("Forwarded");
const QString ZUserFlagRedirected = QStringLiteral("Redirected");
const QString ZUserFlagTemplate = QStringLiteral("Template");
const QString ZUserFlagReceptionReservation = QStringLiteral("ReceptionReservation");
const QString ZUserFlagDeletionReservation = QStringLiteral("DeletionReservation");
const QString ZUserFlagReceived = QStringLiteral("Received");
const QString ZUserFlagJunk = QStringLiteral("Junk");
const QString ZUserFlagNotJunk = QStringLiteral("NotJunk");
const QString ZUserFlagMDNSent = QStringLiteral("MDNSent");

namespace {

const QString labelFlagPrefix = QStringLiteral("Label");
// "Label8" is known to the tables only: no label number gives it.
constexpr qint64 highestLabelFlag = 8;

QString labelFlagName(qint64 digit)
{
    return labelFlagPrefix + QString::number(digit);
}

} // namespace

namespace ostrel {

void initializeCorrectedUserFlags()
{
    QHash<QString, QString> table;
    // Each of these gets two entries, the plain name and the name with a leading backslash, both
    // leading to the plain name.
    const QString *renamedWithBackslash[] = {&ZUserFlagForwarded,
                                             &ZUserFlagRedirected,
                                             &ZUserFlagTemplate,
                                             &ZUserFlagReceptionReservation,
                                             &ZUserFlagDeletionReservation,
                                             &ZUserFlagReceived};
    table.insert(ZUserFlagHeaderOnly, ZUserFlagHeaderOnly);
    table.insert(ZUserFlagHeaderOnlyOld, ZUserFlagHeaderOnly);
    for (const QString *name : renamedWithBackslash) {
        table.insert(*name, *name);
        table.insert(QLatin1Char('\\') + *name, *name);
    }
    table.insert(ZUserFlagJunk, ZUserFlagJunk);
    table.insert(ZUserFlagNotJunk, ZUserFlagNotJunk);
    for (qint64 digit = 1; digit <= highestLabelFlag; ++digit)
        table.insert(labelFlagName(digit), labelFlagName(digit));
    table.insert(ZUserFlagMDNSent, ZUserFlagMDNSent);
    table.insert(QStringLiteral("Displayed"), ZUserFlagMDNSent);
    ZFlags::setCorrectedUserFlags(table);
}

void initializeIMAPUserFlagsAndKeywords()
{
    QHash<QString, QString> userFlags;
    QHash<QString, QString> keywords;
    const QString *withKeyword[] = {&ZUserFlagMDNSent, &ZUserFlagForwarded, &ZUserFlagJunk,
                                    &ZUserFlagNotJunk};
    for (const QString *name : withKeyword) {
        userFlags.insert(QLatin1Char('$') + *name, *name);
        userFlags.insert(*name, *name);
        // Both spellings are understood on reading, but only the one with "$" is written.
        keywords.insert(*name, QLatin1Char('$') + *name);
    }
    // Known for reading only: a NotJunk flag still goes out as "$NotJunk".
    userFlags.insert(QStringLiteral("NonJunk"), ZUserFlagNotJunk);
    // Label n travels as "$Label" followed by 8 - n; "Label8" as itself.
    for (qint64 digit = 1; digit <= highestLabelFlag; ++digit) {
        // Here digit is the number on the wire. For 3 the flag is Label5 (8 - 3), so "$Label3" and
        // "Label3" are read as Label5, and Label5 is written as "$Label3". The subtraction would
        // turn 8 into Label0, hence its exception.
        const QString flag =
            labelFlagName(digit == highestLabelFlag ? digit : highestLabelFlag - digit);
        userFlags.insert(QLatin1Char('$') + labelFlagName(digit), flag);
        userFlags.insert(labelFlagName(digit), flag);
        keywords.insert(flag, QLatin1Char('$') + labelFlagName(digit));
    }
    zimap::IMAP_setUserFlags(userFlags);
    zimap::IMAP_setKeywords(keywords);
}

QString labelUserFlag(qint64 number)
{
    // The bound is maxLabelNumber (7), not highestLabelFlag (8), so 8 gives null here although the
    // tables know "Label8".
    if (number < 1 || number > maxLabelNumber) return QString();
    return labelFlagName(number);
}

std::shared_ptr<ZFlags> flagsWithLabelNumber(qint64 number)
{
    const QString flag = labelUserFlag(number);
    return flag.isNull() ? ZFlags::flags() : ZFlags::flagsWithUserFlag(flag);
}

qint64 labelNumber(const ZFlags *flags)
{
    if (!flags) return 0;
    for (const QString &name : flags->userFlags()) {
        // The first name with the prefix settles the answer: "Labelled" ahead of "Label3" gives 0,
        // and "Label3" is not looked at.
        if (!name.startsWith(labelFlagPrefix)) continue;
        // The prefix matched, so the name is not empty and back() is valid. A bare "Label" ends in
        // a letter and gives 0.
        const QChar last = name.back();
        // The explicit range admits ASCII digits only, as digitValue also accepts digits of other
        // scripts.
        return last >= QLatin1Char('0') && last <= QLatin1Char('9') ? last.digitValue() : 0;
    }
    return 0;
}

} // namespace ostrel
