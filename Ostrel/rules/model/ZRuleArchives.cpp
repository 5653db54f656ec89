/*
 * Loads and saves the rule and filter lists as two archive files in one folder. readRuleFiles
 * takes each file through readListFile, which moves a hidden file into place, decodes and checks
 * the list, and on damage sets the file aside and turns to the backup. The resulting state and
 * filter version then decide whether filters are used as read, upgraded or replaced by defaults.
 * Saving has two steps: archivedRules or archivedFilters makes the bytes, and writeRulesArchive or
 * writeFiltersArchive puts them on disk with a backup. Bad content travels as
 * NSInvalidUnarchiveOperationException, which readListFile turns into a text for the user.
 */
#include "Ostrel/rules/model/ZRuleArchives.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZSearchTerm.h"

namespace ostrel {

const QString ZRulesArchiveName = QStringLiteral("RulesArchive");
const QString ZFiltersArchiveName = QStringLiteral("FiltersArchive");

namespace {

// How many "-2", "-3"... suffixes setting a damaged file aside tries.
constexpr int maxAsideNames = 100;

// Missing and Damaged both come with no items but are treated differently: missing filters are
// replaced by the defaults, damaged ones stay empty. Read also covers a list that came from the
// backup.
enum class ZListFileState { Missing, Read, Damaged };

struct ZListFile {
    ZListFileState state = ZListFileState::Missing;
    QVariantList items;
    // Of "ZFilter"; ZNotFound when no filter was read.
    qint64 filterVersion = ZNotFound;
    // Null when there is nothing to tell the user. It can be set together with Read, when the
    // backup had to stand in.
    QString problem;
};

bool entryExists(const QString &path)
{
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link counts as existing even when its target
    // is gone.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Files of older versions were hidden; the visible one wins when both exist.
void moveHiddenArchive(const QString &folder, const QString &name)
{
    const QString hidden = folder + QStringLiteral("/.") + name;
    const QString path = folder + QLatin1Char('/') + name;
    if (!entryExists(hidden))
        return;
    const QByteArray fsHidden = QFile::encodeName(hidden);
    // rename would replace a visible file, so it runs just when there is none. A failure in either
    // branch is logged, and reading goes on with whatever is at the visible path.
    if (entryExists(path)) {
        if (::unlink(fsHidden.constData()) != 0)
            ZLog("Could not remove '%@': %@", hidden, errnoText(errno));
    } else if (::rename(fsHidden.constData(), QFile::encodeName(path).constData()) != 0) {
        ZLog("Could not move '%@' to '%@': %@", hidden, path, errnoText(errno));
    }
}

// The list in an archive, each element an itemClass; raises
// NSInvalidUnarchiveOperationException for anything else.
QVariantList unarchivedList(const QByteArray &bytes, const ZClass *itemClass, qint64 *filterVersion)
{
    // We never write an empty archive: an empty file is a write that was cut.
    if (bytes.isEmpty())
        ZException::raise(NSInvalidUnarchiveOperationException, "the file is empty");
    ZUnarchiver coder(bytes);
    const QVariant root = coder.decodeObject();
    // The version is asked for after decoding, once the archive's objects have been read, and
    // before the returns and checks below. A list without filters gives ZNotFound rather than 0,
    // which keeps an emptied list from being upgraded.
    if (filterVersion)
        *filterVersion = coder.versionForClassName(QStringLiteral("ZFilter"));
    // A null root is an empty list, not damage.
    if (!root.isValid())
        return {};
    if (root.metaType() != QMetaType::fromType<QVariantList>())
        ZException::raise(NSInvalidUnarchiveOperationException, "the root object is not an array");
    const QVariantList items = root.toList();
    // One wrong element rejects the whole list. typedList relies on this check, as it uses each
    // object without testing it for null. Subclasses pass, so the mutable forms are accepted.
    for (const QVariant &item : items) {
        const auto object = zObject(item);
        if (!object || !object->isKindOfClass(itemClass))
            ZException::raise(NSInvalidUnarchiveOperationException, "an element is not a %@",
                              itemClass->name());
    }
    return items;
}

QVariantList readArchivedList(const QString &path, const ZClass *itemClass, qint64 *filterVersion)
{
    QFile file(path);
    // A file that cannot be opened raises the same exception as bad content, so readListFile
    // answers both by trying the backup.
    if (!file.open(QIODevice::ReadOnly))
        ZException::raise(NSInvalidUnarchiveOperationException, "%@", file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll returns the bytes it got before an error, so without this check part of a file would
    // be decoded as if it were whole.
    if (file.error() != QFileDevice::NoError)
        ZException::raise(NSInvalidUnarchiveOperationException, "%@", file.errorString());
    return unarchivedList(bytes, itemClass, filterVersion);
}

// Renames the damaged file to "<name>.corrupt-<time>" without replacing
// anything; null when it could not be moved.
QString setAside(const QString &path)
{
    const QString stem =
        path + QStringLiteral(".corrupt-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray fsPath = QFile::encodeName(path);
    for (int n = 1; n <= maxAsideNames; ++n) {
        // The first try has no number, the second ends in "-2" and the last in "-100"; numbers are
        // needed when the same second already has a file.
        const QString aside = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        // link fails with EEXIST when the name is taken, where rename would replace the file
        // there. The data also has a name at every moment: the old one goes after the new one
        // exists.
        if (::link(fsPath.constData(), QFile::encodeName(aside).constData()) == 0) {
            if (::unlink(fsPath.constData()) != 0)
                ZLog("Could not remove '%@' after keeping it as '%@': %@", path, aside, errnoText(errno));
            return aside;
        }
        // Only a taken name is worth another suffix; other errors would meet the next name just
        // the same.
        if (errno != EEXIST) {
            ZLog("Could not keep '%@' as '%@': %@", path, aside, errnoText(errno));
            return QString();
        }
    }
    return QString();
}

// Gives the list from the file, else from its backup, else an empty one marked Damaged. The text
// in what names the kind of list in logs and messages.
ZListFile readListFile(const QString &folder, const QString &name, const ZClass *itemClass,
                       const char *what)
{
    ZListFile result;
    moveHiddenArchive(folder, name);
    const QString path = folder + QLatin1Char('/') + name;
    if (!entryExists(path))
        return result;
    try {
        result.items = readArchivedList(path, itemClass, &result.filterVersion);
        result.state = ZListFileState::Read;
        return result;
    } catch (const ZException &e) {
        ZLog("Could not read %s from '%@': %@", what, path, e.reason());
        // The damaged file is moved away before anything is saved again, because the next save
        // keeps the file it finds as the backup and would put the damaged one in place of a good
        // backup.
        const QString aside = setAside(path);
        const QString kept = aside.isNull()
                                 ? ZLocalizedString("Rules", "It could not be set aside and will be kept as its backup.")
                                 : zFormat(ZLocalizedString("Rules", "It was kept as \"%@\"."), aside);
        const QString backup = zb::ZB_backupPath(path);
        result.items.clear();
        // unarchivedList stores the version before it checks the root and the elements, so a
        // failed read can leave one behind.
        result.filterVersion = ZNotFound;
        if (entryExists(backup)) {
            try {
                // The backup passes the same checks and brings its own version, so a version-0
                // backup is upgraded like a main file.
                result.items = readArchivedList(backup, itemClass, &result.filterVersion);
                result.state = ZListFileState::Read;
                result.problem =
                    zFormat(ZLocalizedString("Rules", "The %s file \"%@\" could not be read (%@). %@ The %s were "
                                                      "read from its backup \"%@\"."),
                            what, path, e.reason(), kept, what, backup);
                return result;
            } catch (const ZException &backupFailure) {
                // The backup's failure goes to the log; the user's text below gives the reason for
                // the main file.
                ZLog("Could not read %s from '%@': %@", what, backup, backupFailure.reason());
                result.items.clear();
                result.filterVersion = ZNotFound;
            }
        }
        result.state = ZListFileState::Damaged;
        result.problem = zFormat(ZLocalizedString("Rules", "The %s file \"%@\" could not be read (%@). %@ There are "
                                                           "no %s until new ones are saved."),
                                 what, path, e.reason(), kept, what);
        return result;
    }
}

QString defaultFilterName(quint64 number, const QString &what)
{
    return zFormat(ZLocalizedString("Localizable", "Default Filter %lu (%@)"), number, what);
}

QString sizeText(quint64 kilobytes)
{
    // The number is formatted first and inserted as text. In English, 1000 gives "size is greater
    // than 1000 KB", and defaultFilterName makes "Default Filter 1 (size is greater than 1000 KB)"
    // of it.
    return zFormat(ZLocalizedString("Localizable", "size is greater than %@ KB"), zFormat("%lu", kilobytes));
}

// Built in the mutable form because ZFilter has no setter for the active switch, then handed out
// as an immutable copy. Both callers put it last, and its number stays 3 even when an upgraded
// file held fewer than two filters.
std::shared_ptr<ZFilter> othersFilter(bool active)
{
    auto filter = std::make_shared<ZMutableFilter>(
        defaultFilterName(3, ZLocalizedString("Localizable", "others")), ZAllTerm::term(),
        ZFilterAction::actionWithType(0));
    filter->setActive(active);
    return filter->copy();
}

// Version-0 filter files had two size filters with other names and no
// "others" filter; the setting it replaces gives its active state. A file
// with fewer filters, or whose first filters test something else, keeps
// those as they are.
void upgradeVersion0Filters(QList<std::shared_ptr<ZFilter>> &filters, bool ignoresNonMatchedMessages)
{
    for (qsizetype i = 0; i < 2 && i < filters.size(); ++i) {
        // Filters without criteria give null here as well and are skipped.
        const auto size = std::dynamic_pointer_cast<ZSizeTerm>(filters[i]->criteria());
        if (!size)
            continue;
        // The shallow copy keeps the active switch, criteria and action, so just the name changes.
        auto renamed = filters[i]->mutableCopy();
        // Shifting by 10 turns bytes into whole kilobytes, rounding down: 1024000 gives 1000 and
        // 500000 gives 488. The index starts at 0 but the names at 1.
        renamed->setName(defaultFilterName(quint64(i + 1), sizeText(size->size() >> 10)));
        filters[i] = renamed->copy();
    }
    filters << othersFilter(ignoresNonMatchedMessages);
}

// Immutable copies: a file may name the mutable classes too.
template <typename T> QList<std::shared_ptr<T>> typedList(const QVariantList &items)
{
    QList<std::shared_ptr<T>> list;
    list.reserve(items.size());
    // unarchivedList has already checked the class of each item, so the cast cannot give null for
    // lists that came through it.
    for (const QVariant &item : items)
        list << zObject<T>(item)->copy();
    return list;
}

template <typename T> QByteArray archivedList(const QList<std::shared_ptr<T>> &list)
{
    QVariantList items;
    items.reserve(list.size());
    for (const auto &item : list)
        items << zVariant(item);
    return ZArchiver::archivedDataWithRootObject(QVariant(items));
}

bool writeArchive(const QByteArray &data, const QString &folder, const QString &name, const char *failure)
{
    const QString path = folder.isNull() ? name : folder + QLatin1Char('/') + name;
    // Without a folder nothing is written, and the log names the bare file. The failure text is a
    // format with one place for the path.
    if (folder.isNull() || !zb::writeWithBackupToFile(data, path, zb::ZAtomically::Yes)) {
        ZLog(failure, path);
        return false;
    }
    // A rewritten file keeps its mode: the rules are the user's alone,
    // whatever an older version or the user left there.
    if (::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) != 0)
        ZLog("Could not make '%@' private: %@", path, errnoText(errno));
    // A failed chmod is logged but still counts as success, because the data is on disk.
    return true;
}

} // namespace

ZRuleFiles readRuleFiles(const QString &folder, bool ignoresNonMatchedMessages)
{
    ZRuleFiles files;
    // The two files are read independently, so damage to one leaves the other's list intact.
    // Missing rules simply give an empty list.
    const ZListFile rules = readListFile(folder, ZRulesArchiveName, ZRule::staticClass(), "rules");
    files.rules = typedList<ZRule>(rules.items);
    if (!rules.problem.isNull())
        files.problems << rules.problem;

    const ZListFile filters = readListFile(folder, ZFiltersArchiveName, ZFilter::staticClass(), "filters");
    files.filters = typedList<ZFilter>(filters.items);
    if (!filters.problem.isNull())
        files.problems << filters.problem;
    // A damaged file without a usable backup matches neither branch and leaves no filters, as its
    // problem text says. The version is compared with 0 exactly, so ZNotFound from an empty list
    // changes nothing.
    if (filters.state == ZListFileState::Missing)
        files.filters = defaultFilters();
    else if (filters.state == ZListFileState::Read && filters.filterVersion == 0)
        upgradeVersion0Filters(files.filters, ignoresNonMatchedMessages);
    return files;
}

QList<std::shared_ptr<ZFilter>> defaultFilters()
{
    auto sizeFilter = [](quint64 number, quint64 kilobytes, qint64 type) {
        auto filter = std::make_shared<ZMutableFilter>(
            defaultFilterName(number, sizeText(kilobytes)),
            ZSizeTerm::termWithType(ZComparisonTerm::Greater, kilobytes * 1024), ZFilterAction::actionWithType(type));
        filter->setActive(false);
        return filter->copy();
    };
    // The order agrees with the numbers in the names. All three start inactive, so the defaults do
    // nothing until one is switched on.
    return {sizeFilter(1, 1000, ZFilterAction::Delete), sizeFilter(2, 100, 0), othersFilter(false)};
}

QList<std::shared_ptr<ZRule>> unarchivedRules(const QByteArray &data)
{
    // Works on bytes alone: bad data raises to the caller, with no backup or setting aside. No
    // version is asked for, since ZRule upgrades its own types while being read.
    return typedList<ZRule>(unarchivedList(data, ZRule::staticClass(), nullptr));
}

QList<std::shared_ptr<ZFilter>> unarchivedFilters(const QByteArray &data, qint64 *filterVersion)
{
    // The version is handed to the caller and no upgrade happens here, so version-0 filters come
    // back with their old names and without the "others" filter.
    return typedList<ZFilter>(unarchivedList(data, ZFilter::staticClass(), filterVersion));
}

QByteArray archivedRules(const QList<std::shared_ptr<ZRule>> &rules)
{
    return archivedList(rules);
}

QByteArray archivedFilters(const QList<std::shared_ptr<ZFilter>> &filters)
{
    // An empty list is archived as an empty array, which reads back as no filters and not as a
    // missing file, so the defaults do not return.
    return archivedList(filters);
}

bool writeRulesArchive(const QByteArray &data, const QString &folder)
{
    // False means that the file was not written; the reason has been logged by then.
    return writeArchive(data, folder, ZRulesArchiveName, "Could not write rules to '%@'");
}

bool writeFiltersArchive(const QByteArray &data, const QString &folder)
{
    return writeArchive(data, folder, ZFiltersArchiveName, "Could not write filters to '%@'");
}

} // namespace ostrel
