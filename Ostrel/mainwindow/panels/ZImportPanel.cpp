/*
 * Runs a dialog that lists the mailbox bundles found under a directory and lets the user tick
 * those to import. Taking a directory normalizes its path, stops any earlier search and posts a
 * new job; the job's rows return to the main thread in a queued call and replace the contents of
 * the table model. A generation counter, raised at each start and stop, decides whether returning
 * rows are still wanted. The model holds the check states, and the chosen bundle paths are read
 * from it.
 */
#include "Ostrel/mainwindow/panels/ZImportPanel.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "Ostrel/mainwindow/panels/ZImportOptionManager.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/runtime/ZSelector.h"
#include "ZAppKit/controls/ZAKProgressIndicator.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZFlags.h"

// The rows of the table: a check box and the display name of each bundle.
class ZImportPanelRows : public QAbstractTableModel {
public:
    explicit ZImportPanelRows(QObject *parent) : QAbstractTableModel(parent) {}

    const QList<ZMailboxRow> &rows() const { return m_rows; }
    void setRows(const QList<ZMailboxRow> &rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    // Every box set to the opposite of the first row's.
    void toggleAll()
    {
        if (m_rows.isEmpty())
            return;
        // With boxes on, off, off the first is on, so all go off; the next call turns all three
        // on.
        const bool selected = !m_rows.first().selected;
        for (ZMailboxRow &row : m_rows)
            row.selected = selected;
        Q_EMIT dataChanged(index(0, ZImportPanel::rowSelectedColumn),
                           index(int(m_rows.size()) - 1, ZImportPanel::rowSelectedColumn));
    }

    // A valid parent is a cell, and cells of a flat table have no children, hence 0 here and in
    // columnCount.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const ZMailboxRow &row = m_rows.at(index.row());
        if (index.column() == ZImportPanel::rowSelectedColumn)
            return role == Qt::CheckStateRole ? QVariant(row.selected ? Qt::Checked : Qt::Unchecked) : QVariant();
        return role == Qt::DisplayRole || role == Qt::ToolTipRole ? QVariant(row.displayName) : QVariant();
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || index.column() != ZImportPanel::rowSelectedColumn
            || role != Qt::CheckStateRole)
            return false;
        // The value is a Qt::CheckState as a number: 2 is checked, while 0 and the partial state 1
        // both count as off.
        m_rows[index.row()].selected = value.toInt() == Qt::Checked;
        Q_EMIT dataChanged(index, index);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        if (index.column() == ZImportPanel::rowSelectedColumn)
            return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == ZImportPanel::folderNameColumn ? QVariant(ZLocalizedString("ImportPanel", "Folder"))
                                                          : QVariant(QString());
    }

private:
    QList<ZMailboxRow> m_rows;
};

ZImportPanel::ZImportPanel(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(ZLocalizedString("ImportPanel", "Import Mailboxes"));
    _tableValues = new ZImportPanelRows(this);

    _informationField = new QLabel(this);
    _informationField->setTextFormat(Qt::PlainText);
    _progressIndicator = new ZAKProgressIndicator(this);
    _progressIndicator->setDisplayedWhenStopped(false);
    _progressIndicator->setMaximumWidth(64);
    auto *status = new QHBoxLayout;
    status->addWidget(_informationField, 1);
    status->addWidget(_progressIndicator);

    _foldersTable = new QTableView(this);
    _foldersTable->setModel(_tableValues);
    _foldersTable->verticalHeader()->hide();
    _foldersTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    _foldersTable->horizontalHeader()->setSectionResizeMode(rowSelectedColumn, QHeaderView::ResizeToContents);
    _foldersTable->horizontalHeader()->setStretchLastSection(true);
    // A header emits sectionClicked for clickable sections only, and headerClicked depends on that
    // signal to toggle all boxes.
    _foldersTable->horizontalHeader()->setSectionsClickable(true);
    connect(_foldersTable->horizontalHeader(), &QHeaderView::sectionClicked, this, &ZImportPanel::headerClicked);

    QWidget *accessory = nullptr;
    ZImportOptionManager::sharedInstance().getAccessoryView(&accessory, &_optionPopUpButton);
    // The manager hands the view over without a parent; from here the panel owns it and the pop-up
    // inside it.
    accessory->setParent(this);
    // Leaving the flags as they come is for mbox files, whose Status lines
    // say what was read; this panel offers read or unread only.
    _optionPopUpButton->removeItem(zak::ZAK_itemWithTag(_optionPopUpButton, ZImportOptionManager::leaveFlagsTag));

    _anotherButton = new QPushButton(ZLocalizedString("ImportPanel", "Choose Another..."), this);
    _cancelButton = new QPushButton(ZLocalizedString("Common", "Cancel"), this);
    _importButton = new QPushButton(ZLocalizedString("ImportPanel", "Import"), this);
    _importButton->setDefault(true);
    connect(_anotherButton, &QPushButton::clicked, this, &ZImportPanel::anotherButtonClicked);
    connect(_cancelButton, &QPushButton::clicked, this, &ZImportPanel::cancelButtonClicked);
    connect(_importButton, &QPushButton::clicked, this, &ZImportPanel::importButtonClicked);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(_anotherButton);
    buttons->addStretch(1);
    buttons->addWidget(_cancelButton);
    buttons->addWidget(_importButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(status);
    layout->addWidget(_foldersTable, 1);
    layout->addWidget(accessory);
    layout->addLayout(buttons);
    resize(480, 360);
}

ZImportPanel::~ZImportPanel()
{
    // Nothing waits for the search to end. Rows already on their way find the QPointer cleared and
    // are dropped.
    if (m_search)
        m_search->abort();
    if (m_searchJob)
        m_searchJob->abort();
}

bool ZImportPanel::runModal()
{
    return runModalForDirectory(QString());
}

bool ZImportPanel::runModalForDirectory(const QString &directory)
{
    searchDirectory(directory);
    // The search was started before this, but its rows come by a queued call, which the event loop
    // inside exec() delivers.
    const bool chosen = exec() == QDialog::Accepted;
    hide();
    return chosen;
}

void ZImportPanel::searchDirectory(const QString &directory)
{
    takeDirectory(directory);
    startSearch();
}

void ZImportPanel::takeDirectory(const QString &directory)
{
    QString path = directory.isEmpty() ? QDir::homePath() : directory;
    // Only the tilde is cut off: "~/Mail" becomes the home path plus "/Mail". A form such as
    // "~name" is not expanded and is treated as a relative path.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // When resolving gives nothing, the path is kept as it stood after the tilde step, without
    // being made absolute.
    const ZFile::Ref resolved = ZFile(QDir(path).absolutePath()).resolvedFile();
    _directory = resolved ? resolved->path() : path;
}

QStringList ZImportPanel::filenames() const
{
    QStringList chosen;
    for (const ZMailboxRow &row : _tableValues->rows())
        if (row.selected)
            chosen << row.bundlePath;
    return chosen;
}

QList<ZMailboxRow> ZImportPanel::rows() const
{
    return _tableValues->rows();
}

bool ZImportPanel::getFlags(std::shared_ptr<ZFlags> *flags, bool *add) const
{
    return ZImportOptionManager::sharedInstance().getFlags(flags, add, _optionPopUpButton);
}

void ZImportPanel::startSearch()
{
    // Must come before m_search and m_searchJob are overwritten, since stopSearch aborts whatever
    // those two hold.
    stopSearch();
    _informationField->setText(ZLocalizedString("ImportPanel", "Searching Folders..."));
    _progressIndicator->startAnimation();
    _tableValues->setRows({});
    _anotherButton->setEnabled(false);
    _importButton->setEnabled(false);

    // The rows come back only to this panel and only for its latest search.
    const QPointer<ZImportPanel> panel(this);
    // stopSearch has already raised the counter once. A panel's first search therefore runs as 2;
    // choosing another directory makes it 3 in stopSearch and 4 here, so late rows carrying 2 no
    // longer match.
    const quint64 generation = ++m_searchGeneration;
    m_search = std::make_shared<ZMailAppMailboxes>(_directory, [panel, generation](const QList<ZMailboxRow> &rows) {
        // The search's callback must not look at the panel itself. It copies the rows into a call
        // queued on qApp, and only that call, on the main thread, tests the pointer and the
        // generation.
        QMetaObject::invokeMethod(
            qApp,
            [panel, generation, rows] {
                if (panel && panel->m_searchGeneration == generation)
                    panel->didFinishSearching(rows);
            },
            Qt::QueuedConnection);
    });
    // Set before posting, because a refused post calls didFinishSearching at once, and that has to
    // be the last word on the state.
    _isSearching = true;
    m_searchJob = ZJob::jobWithTarget(m_search, ZSelector("searchMailboxes"));
    m_searchJob->setAbortSelector(ZSelector("abort"));
    const std::shared_ptr<ZJobCenter> center = _jobCenter ? _jobCenter : ZJobCenter::defaultCenter();
    if (!center->postJob(m_searchJob)) {
        // Refused while the program quits: nothing to show.
        m_searchJob.reset();
        // Takes back the searching state set above and leaves an empty table. With the job reset,
        // a later stopSearch finds no job and returns early.
        didFinishSearching({});
    }
}

void ZImportPanel::didFinishSearching(const QList<ZMailboxRow> &rows)
{
    // Every path that ends a search with the panel still in use comes through here, so the buttons
    // disabled in startSearch are enabled again in this one place.
    _isSearching = false;
    _informationField->setText(ZLocalizedString("ImportPanel", "Choose folders to import:"));
    _progressIndicator->stopAnimation();
    _tableValues->setRows(rows);
    _anotherButton->setEnabled(true);
    _importButton->setEnabled(true);
}

void ZImportPanel::stopSearch()
{
    // Raised even when no search is held, so rows already queued are dropped. Moving both members
    // into locals leaves them null, which makes a second call harmless. The widgets are left to
    // the caller: startSearch sets them anew, reject only stops the indicator.
    ++m_searchGeneration;
    const std::shared_ptr<ZMailAppMailboxes> search = std::move(m_search);
    const std::shared_ptr<ZJob> job = std::move(m_searchJob);
    _isSearching = false;
    if (!search || !job)
        return;
    search->abort();
    job->abort();
    // A running walk sees the abort after its next directory entry and ends
    // on its own thread; its rows, should any come, find the generation
    // moved on. Nothing here waits for it.
    if (!job->hasExecuted()) {
        // It never runs now; take it off the waiting list at once.
        (_jobCenter ? _jobCenter : ZJobCenter::defaultCenter())->removeJob(job);
    }
}

void ZImportPanel::importButtonClicked()
{
    // The button is disabled during a search, but the slot is public and can be called directly.
    // Refusing here also means accept() never has a search to stop.
    if (_isSearching)
        return;
    accept();
}

void ZImportPanel::cancelButtonClicked()
{
    reject();
}

void ZImportPanel::reject()
{
    stopSearch();
    _progressIndicator->stopAnimation();
    QDialog::reject();
}

void ZImportPanel::anotherButtonClicked()
{
    // One chooser at a time. The QPointer clears itself when WA_DeleteOnClose destroys the
    // chooser, which lets the next click open a new one.
    if (m_openPanel)
        return;
    auto *chooser = new QFileDialog(this, ZLocalizedString("OpenPanel", "Choose"), _directory);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, ZLocalizedString("OpenPanel", "Choose"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    m_openPanel = chooser;
    // open() below returns at once, so the choice arrives through this signal. Cancelling the
    // chooser sends no accepted signal, and the present rows stay.
    connect(chooser, &QDialog::accepted, this, [this, chooser] {
        // The chosen folder, else the one the chooser shows.
        QString chosen = chooser->selectedFiles().value(0);
        if (chosen.isEmpty())
            chosen = chooser->directory().absolutePath();
        searchDirectory(chosen);
    });
    chooser->open();
}

void ZImportPanel::headerClicked(int column)
{
    if (column == rowSelectedColumn)
        _tableValues->toggleAll();
}
