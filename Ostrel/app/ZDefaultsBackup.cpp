/*
 * Keeps a copy of the settings in a property list and offers it back at launch when the live
 * accounts differ from it and are older, or are gone. Both directions rest on BackupDate: a
 * successful backup puts the same date into the file and the live settings, so an unchanged domain
 * equals its backup, and one with an earlier date shows up as outdated. The file it replaces may
 * first move to a second name, which keeps an older set of accounts or servers; the launch check
 * reads just the newer file.
 */
#include "Ostrel/app/ZDefaultsBackup.h"

#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZBasic/support/ZDateExtensions.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace {

const QString backupDateKey = QStringLiteral("BackupDate");
const QString accountsKey = QStringLiteral("Accounts");
const QString serversKey = QStringLiteral("SMTPServers");

// The backup as a dictionary; empty when missing or unreadable.
QVariantMap readBackup(const QString &path)
{
    if (path.isNull() || !QFileInfo::exists(path))
        return {};
    try {
        const QVariant value = ZPropertyList::readFile(path);
        return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
    } catch (const ZException &e) {
        ZLog("%@", e.reason());
        return {};
    }
}

// The value as the property-list file gives it back, so that the domain in
// memory and a backup read from disk compare by content, not by the Qt
// types they happen to hold.
QVariant asStored(const QVariant &value)
{
    try {
        return ZPropertyList::fromData(ZPropertyList::toData(value, ZPropertyList::Format::XML));
    } catch (const ZException &) {
        // A value the XML writer refuses is compared as it stands.
        return value;
    }
}

// An absent value equals only another absent one, so Accounts missing on one side counts as a
// difference.
bool sameStored(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return asStored(a) == asStored(b);
}

// A date the XML writer keeps as it is: whole seconds.
ZDate wholeSecondsNow()
{
    // A time of 100.7 becomes 100; with the fraction kept, the live date would differ from the one
    // read back and each later comparison would see a change.
    return ZDate::withTimeIntervalSinceReferenceDate(std::floor(ZDate::now().timeIntervalSinceReferenceDate()));
}

} // namespace

QString ZDefaultsBackup::pathWithSuffix(const char *suffix)
{
    const std::shared_ptr<ZBundle> bundle = ZBundle::mainBundle();
    const QString identifier = bundle ? bundle->bundleIdentifier() : QString();
    const QString folder = ZApplicationSupportFolderPath();
    // The null path makes readBackup return an empty map and backupUserDefaults stop before it
    // touches a file.
    if (identifier.isEmpty() || folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + identifier + QLatin1String(suffix) + QStringLiteral(".plist");
}

QString ZDefaultsBackup::backupPath()
{
    return pathWithSuffix("_bak");
}

QString ZDefaultsBackup::previousBackupPath()
{
    return pathWithSuffix("_bak2");
}

bool ZDefaultsBackup::backupUserDefaults()
{
    const QString path = backupPath();
    const QVariantMap backup = readBackup(path);
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    defaults.synchronize();
    QVariantMap domain = defaults.persistentDomain();
    // A domain without Accounts is not written, so settings that were lost cannot replace the
    // backup that checkUserDefaults would offer for them.
    if (path.isNull() || !domain.contains(accountsKey) || sameStored(domain, backup))
        return false;

    if (QFileInfo::exists(path)) {
        const QString previous = previousBackupPath();
        const QString previousName = QFileInfo(previous).fileName();
        if (QFileInfo::exists(previous)) {
            // Once a previous file exists, it gives way only when accounts or servers changed.
            // With accounts A in the backup and B in the domain, A moves to _bak2 and B is written
            // to _bak; if some other setting changes next, _bak is overwritten and _bak2 still
            // holds A.
            if (!sameStored(domain.value(accountsKey), backup.value(accountsKey)) ||
                !sameStored(domain.value(serversKey), backup.value(serversKey))) {
                if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(previous).constData()) == 0)
                    ZLog("'%@' file has been replaced", previousName);
            }
        } else if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(previous).constData()) == 0) {
            ZLog("'%@' has been created newly", previousName);
        }
    }

    const ZDate date = wholeSecondsNow();
    domain.insert(backupDateKey, QVariant::fromValue(date));
    try {
        // The domain written here already carries the new date, while the live settings get it
        // only after the write succeeds.
        ZPropertyList::writeFile(domain, path, ZPropertyList::Format::XML, 0600);
    } catch (const ZException &e) {
        ZLog("%@", e.reason());
        ZLog("The preferences have not been backed up at '%@'", path);
        return false;
    }
    ZLog("The preferences have been backed up at '%@'", path);
    // Without this the domain would differ from the file by its date alone, and the next call
    // would back up unchanged settings again.
    defaults.setObject(QVariant::fromValue(date), backupDateKey);
    return true;
}

ZDefaultsBackup::Answer ZDefaultsBackup::checkUserDefaults()
{
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    const QVariantMap domain = defaults.persistentDomain();
    const QVariantMap backup = readBackup(backupPath());
    const QVariant currentDate = domain.value(backupDateKey);
    const QVariant backupDate = backup.value(backupDateKey);
    const QVariant currentAccounts = domain.value(accountsKey);
    const QVariant backupAccounts = backup.value(accountsKey);

    // A date that is missing or of another type rules out the first question; the one about
    // missing accounts can still be asked.
    const bool datesKnown = currentDate.typeId() == qMetaTypeId<ZDate>() &&
                            backupDate.typeId() == qMetaTypeId<ZDate>();
    QString question;
    // A live date of 10:00 against a backup of 10:05 asks if the accounts differ. Equal dates, as
    // a successful backup leaves them, do not.
    if (datesKnown && currentDate.value<ZDate>() < backupDate.value<ZDate>() &&
        !sameStored(currentAccounts, backupAccounts)) {
        question = ZLocalizedString("AppController", "Your account information may be older than the backup. "
                                                     "Do you want to use the account information backed up?");
    } else if (!currentAccounts.isValid() && backupAccounts.isValid()) {
        question = ZLocalizedString("AppController", "Your account information is not found. "
                                                     "Do you want to use the account information backed up?");
    } else {
        return Answer::NoQuestion;
    }

    // Stays null when the backup has no date, which does not hold back the question.
    QString when;
    if (backupDate.typeId() == qMetaTypeId<ZDate>())
        when = zb::dateTimeDescriptionWithDateForm(backupDate.value<ZDate>(), zb::ZDateFormLong | zb::ZDateFormRelative,
                                                   zb::ZDateFormLong);
    const ZSystemAlert::Response response = ZSystemAlert::displayAlert(
        question, zFormat(ZLocalizedString("AppController", "Date backed up: %@"), when),
        ZLocalizedString("AppController", "Use Backup"), ZLocalizedString("AppController", "Continue"),
        ZLocalizedString("AppController", "Quit"));
    switch (response) {
    case ZSystemAlert::Response::Default:
        // The backup replaces the whole domain, not just the accounts. A false return is logged
        // and still ends as UseBackup, while an exception ends as Continue.
        try {
            if (!defaults.setPersistentDomain(backup))
                ZLog("The backed-up preferences could not be written; they are used for this session");
        } catch (const ZException &e) {
            // A backup holding what settings cannot hold is left alone.
            ZLog("%@", e.reason());
            return Answer::Continue;
        }
        return Answer::UseBackup;
    case ZSystemAlert::Response::Alternate:
        return Answer::Continue;
    case ZSystemAlert::Response::Other:
    // Cancelling counts as the Quit button.
    case ZSystemAlert::Response::Cancel:
        break;
    }
    return Answer::Quit;
}
