#pragma once
// ZRuleArchives: the two files that keep the rules ("RulesArchive") and the
// download filters ("FiltersArchive") in the data folder: typedstream
// archives whose root is one array of ZRule resp. ZFilter objects, in list
// order.
//
// Reading moves a file that still has its old hidden name (".RulesArchive")
// into place, upgrades older filter files and makes the three default
// filters when there is no filter file. A file that does not read (damaged,
// cut, naming an unknown class, of the wrong shape) never stops the
// program: it is renamed aside whole ("<name>.corrupt-<time>"), its "~"
// backup is tried, and otherwise the list starts empty; each such file
// gives one problem text for the user.
//
// Writing keeps the previous file as "<name>~" and replaces the file
// atomically; a failed write keeps the old file and answers false.
//
// These functions hold no state; the rule manager calls them (reading
// before any other thread can reach it, writing outside its lock).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class ZFilter;
class ZRule;

namespace ostrel {

extern const QString ZRulesArchiveName;   // "RulesArchive"
extern const QString ZFiltersArchiveName; // "FiltersArchive"

struct ZRuleFiles {
    QList<std::shared_ptr<ZRule>> rules;
    QList<std::shared_ptr<ZFilter>> filters;
    // One text per file that could not be read, for the user.
    QStringList problems;
};

// Reads both files in the folder. ignoresNonMatchedMessages is the active
// state the upgrade of a version-0 filter file gives its "others" filter.
ZRuleFiles readRuleFiles(const QString &folder, bool ignoresNonMatchedMessages);

// The three inactive default filters: size above 1000 KB deleted from the
// server without downloading, above 100 KB left there, all others left
// there.
QList<std::shared_ptr<ZFilter>> defaultFilters();

// The list an archive holds, as read from a file (older versions
// upgraded, apart from the filter file's upgrade, which readRuleFiles
// does). Raises NSInvalidUnarchiveOperationException for data that is not
// such an archive: empty, malformed, naming an unknown class, or holding
// anything but an array of rules resp. filters. filterVersion (may be null)
// is set to the stored version of ZFilter, ZNotFound when none was read.
QList<std::shared_ptr<ZRule>> unarchivedRules(const QByteArray &data);
QList<std::shared_ptr<ZFilter>> unarchivedFilters(const QByteArray &data, qint64 *filterVersion);

// The archive of a list. Raises NSInvalidArchiveOperationException when an
// object in it cannot be archived.
QByteArray archivedRules(const QList<std::shared_ptr<ZRule>> &rules);
QByteArray archivedFilters(const QList<std::shared_ptr<ZFilter>> &filters);

// Writes the data to the file of that name in the folder, keeping the old
// file as its "~" backup. False (logged "Could not write rules to '%@'" or
// "Could not write filters to '%@'") when the write failed.
bool writeRulesArchive(const QByteArray &data, const QString &folder);
bool writeFiltersArchive(const QByteArray &data, const QString &folder);

} // namespace ostrel
