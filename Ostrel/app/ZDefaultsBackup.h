#pragma once
// ZDefaultsBackup: the copy of the application's whole settings domain kept
// in the data folder, and the question at launch when the settings lost
// their accounts or are older than that copy.
//
// Files: "<bundle identifier>_bak.plist", the newest backup, and
// "<bundle identifier>_bak2.plist", the one before it, kept while the
// account or server lists change; XML property lists written atomically with
// mode 0600. The domain and each backup carry "BackupDate" (whole seconds,
// as the property-list writer keeps them), so an unchanged domain equals its
// backup and is not written again. The settings hold no password (those are
// in the keychain), so neither does a backup.
//
// Main thread only.

#include <QString>
#include <QVariantMap>

class ZDefaultsBackup {
public:
    enum class Answer { NoQuestion, UseBackup, Continue, Quit };

    // The two files; null when the main bundle has no identifier or there
    // is no data folder.
    static QString backupPath();
    static QString previousBackupPath();

    // Writes the backup at termination unless the domain has no "Accounts"
    // or equals the current backup; true when a file was written.
    static bool backupUserDefaults();

    // The launch's comparison of the settings with the backup; asks the
    // user (ZSystemAlert) when the accounts are missing or older than the
    // backup's, and takes the backup back for "Use Backup". Answers what
    // happened; Quit means the launch must end without a backup.
    static Answer checkUserDefaults();

private:
    static QString pathWithSuffix(const char *suffix);
};
