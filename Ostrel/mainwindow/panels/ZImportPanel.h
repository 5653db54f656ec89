#pragma once
// ZImportPanel: the modal panel of the mail-application import. It searches
// a data directory for mailbox bundles (ZMailAppMailboxes, run as a job on
// the job center, so Cancel and the quit both stop it), lists each with a
// check box, and offers the import option (mark the messages read or
// unread). The user can choose another directory; the first one is the home
// folder.
//
// States: searching (Import and "Choose Another..." disabled, Cancel active)
// -> showing the rows (all enabled) -> ended by Import (true) or Cancel
// (false); another directory searches again. The search never touches the
// panel: its rows come back through a queued call that checks the panel
// still exists and still waits for that search. Cancel aborts a running
// search and returns at once; the search ends on its own thread.
//
// Main thread only.

#include <QDialog>
#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "Ostrel/commands/transfer/ZMailAppMailboxes.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class ZAKProgressIndicator;
class ZFlags;
class ZImportPanelRows;
class ZJob;
class ZJobCenter;

class ZImportPanel : public QDialog {
    Q_OBJECT
public:
    // The column identifiers of the table.
    static constexpr int rowSelectedColumn = 0; // "RowSelected": the check box
    static constexpr int folderNameColumn = 1;  // "FolderName": the display name

    explicit ZImportPanel(QWidget *parent = nullptr);
    ~ZImportPanel() override;

    // runModalForDirectory of the home folder.
    bool runModal();
    // Searches the directory (null or empty: the home folder; "~" expanded,
    // symbolic links resolved), runs the panel modally and hides it; true
    // when the user chose Import.
    bool runModalForDirectory(const QString &directory);
    // Takes the directory as runModalForDirectory does and starts its
    // search, without running the panel.
    void searchDirectory(const QString &directory);

    // The searched directory.
    QString directory() const { return _directory; }
    // The bundles whose box is on, in row order.
    QStringList filenames() const;
    // The import option: the shared manager's answer for the panel's pop-up.
    bool getFlags(std::shared_ptr<ZFlags> *flags, bool *add) const;

    bool isSearching() const { return _isSearching; }
    QList<ZMailboxRow> rows() const;
    // The center searches are posted to; the default center unless set.
    void setJobCenter(const std::shared_ptr<ZJobCenter> &center) { _jobCenter = center; }

    QTableView *foldersTable() const { return _foldersTable; }
    QComboBox *optionPopUpButton() const { return _optionPopUpButton; }
    QPushButton *anotherButton() const { return _anotherButton; }
    QPushButton *cancelButton() const { return _cancelButton; }
    QPushButton *importButton() const { return _importButton; }
    QLabel *informationField() const { return _informationField; }
    // The directory chooser while it is open.
    QFileDialog *openPanel() const { return m_openPanel; }

public Q_SLOTS:
    void importButtonClicked();
    void cancelButtonClicked();
    void anotherButtonClicked();

protected:
    // Escape and the close button cancel, stopping the search first.
    void reject() override;

private:
    void startSearch();
    void didFinishSearching(const QList<ZMailboxRow> &rows);
    void stopSearch();
    void takeDirectory(const QString &directory);
    void headerClicked(int column);

    QString _directory;
    ZImportPanelRows *_tableValues = nullptr;
    QLabel *_informationField = nullptr;
    ZAKProgressIndicator *_progressIndicator = nullptr;
    QTableView *_foldersTable = nullptr;
    QComboBox *_optionPopUpButton = nullptr;
    QPushButton *_anotherButton = nullptr;
    QPushButton *_cancelButton = nullptr;
    QPushButton *_importButton = nullptr;
    bool _isSearching = false;
    std::shared_ptr<ZMailAppMailboxes> m_search;
    std::shared_ptr<ZJob> m_searchJob;
    std::shared_ptr<ZJobCenter> _jobCenter;
    quint64 m_searchGeneration = 0;
    QPointer<QFileDialog> m_openPanel;
};
