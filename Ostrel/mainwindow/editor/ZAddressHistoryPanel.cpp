/*
 * Shows the history of mail addresses used before in a searchable, sortable table, and lets the
 * user pass the selected ones to a message, remove them, add them to the address book or limit how
 * many are kept. Data runs from the history into _entries, through the search text into
 * _matchedEntries, then through the sort into a table model that asks the panel for each cell.
 * Changes to the history or the address book arrive as notices, are queued to the panel's thread
 * and run the later parts of that path again. The window is built on first use, and building it is
 * what starts the observing and fills the rows. Address book classes are reached at run time
 * through selectors, so the code has to cope with their absence.
 */
#include "Ostrel/mainwindow/editor/ZAddressHistoryPanel.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/composer/addressing/ZAddressHistoryElement.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZAppKit/extensions/ZWindowExtensions.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZAppKit/workspace/ZWorkspace.h"
#include "ZBasic/support/ZDateExtensions.h"

const QString ZAddressHistoryPanel::autosaveName = QStringLiteral("AddressHistoryPanel");

namespace {

// ZAHWindow writes the geometry under this key when it hides and loadWindow reads it back, so a
// different key would lose the frames already saved.
const QString frameKey = QStringLiteral("ZWindow Frame AddressHistoryPanel");
// The address book's notices, by name: the plug-in is not linked.
const QString bookChanged = QStringLiteral("ABDatabaseChangedNotification");
const QString bookChangedExternally = QStringLiteral("ABDatabaseChangedExternallyNotification");

QString text(const char *english)
{
    return ZLocalizedString("MessageEditor", english);
}

// Holds the replacement for opening files through the workspace. While it is empty,
// openWithAddressBook takes the normal way. The static inside the function is built on first call,
// so it does not depend on the order of global initialisation.
ZAddressHistoryPanel::URLOpener &urlOpener()
{
    static ZAddressHistoryPanel::URLOpener opener;
    return opener;
}

// Holds the replacement for the message box in endOptions; while it is empty the real box is
// shown.
ZAddressHistoryPanel::Confirmation &confirmation()
{
    static ZAddressHistoryPanel::Confirmation confirm;
    return confirm;
}

// A QPointer clears itself when the panel is deleted, so whoever asks next gets a fresh panel and
// not a dangling pointer.
QPointer<ZAddressHistoryPanel> &sharedPanel()
{
    static QPointer<ZAddressHistoryPanel> shared;
    return shared;
}

// Asks by selector and gives an empty string for a null object or one that lacks the selector, so
// callers test only for emptiness.
QString textOf(const std::shared_ptr<ZObject> &object, const char *selector)
{
    return object && object->respondsToSelector(zsel(selector)) ? object->performSelector(zsel(selector)).toString()
                                                              : QString();
}

// The class is looked up at run time and may be null; then no record counts as a person. isCompany
// and isMe build on this check.
bool isPerson(const std::shared_ptr<ZObject> &record)
{
    ZClass *cls = ZOABPersonClass();
    return record && cls && record->isKindOfClass(cls);
}

bool isGroup(const std::shared_ptr<ZObject> &record)
{
    ZClass *cls = ZOABGroupClass();
    return record && cls && record->isKindOfClass(cls);
}

bool isCompany(const std::shared_ptr<ZObject> &record)
{
    // Only the low three bits decide: flags of 9 give 9 & 7 = 1 and count as a company, flags of 3
    // give 3 and do not.
    return isPerson(record) && (record->performSelector(zsel("ZAB_flags")).toLongLong() & 7) == 1;
}

bool isMe(const std::shared_ptr<ZObject> &record, const std::shared_ptr<ZObject> &book)
{
    if (!isPerson(record) || !book || !book->respondsToSelector(zsel("me")))
        return false;
    // The book may have no card for the user, so a null result means that no record is "me".
    const auto me = zObject(book->performSelector(zsel("me")));
    return me && me->isEqual(*record);
}

QIcon bookImage(const char *name)
{
    const auto bundle = ZBundle::bundleWithIdentifier(QStringLiteral("com.pellwick.Ostrel.ZAddressBook"));
    return bundle ? zak::imageNamed(QLatin1String(name), bundle) : QIcon();
}

// Finds the places where the search text occurs, ignoring case, as pairs of start and length. "Ann
// Hanna" searched for "an" gives (0, 2) and (5, 2).
QList<QPair<qsizetype, qsizetype>> matchRanges(const QString &text, const QString &search)
{
    QList<QPair<qsizetype, qsizetype>> ranges;
    // An empty search text would match at each position with length 0, so the loop below would
    // never move forward.
    if (search.isEmpty())
        return ranges;
    for (qsizetype from = 0;;) {
        const qsizetype at = text.indexOf(search, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        ranges << qMakePair(at, search.size());
        // Going on behind the match keeps the ranges from overlapping: "aaa" searched for "aa"
        // gives just (0, 2).
        from = at + search.size();
    }
    return ranges;
}

// Draws names taken from the card dimmed and the search text red.
class ZAHCellDelegate : public QStyledItemDelegate {
public:
    ZAHCellDelegate(ZAddressHistoryPanel *panel, QObject *parent) : QStyledItemDelegate(parent), m_panel(panel) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const auto entry = m_panel->matchedEntry(index.row());
        // A row drawn in the selection's colours keeps them: it is not dimmed here, and
        // highlightedRanges returns nothing for it.
        const bool active = zak::shouldUseAlternateSelectedColorForRow(m_panel->historyTableView(), index.row());
        if (entry && index.column() == ZAddressHistoryPanel::NameTag && !active && m_panel->nameIsFromCard(*entry))
            opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::Disabled, QPalette::Text));
        const auto ranges = m_panel->highlightedRanges(index);
        // Without a match the style draws the whole cell, text included. Otherwise the text has to
        // be laid out by hand, because a style option carries one text colour for the whole
        // string.
        if (ranges.isEmpty()) {
            const QWidget *widget = opt.widget;
            QStyle *style = widget ? widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        const QString shownText = opt.text;
        // With the text emptied the style still paints the background, selection and focus; the
        // coloured text then goes on top. The copy above must be taken first.
        opt.text.clear();
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(2, 0, -2, 0);
        QList<QTextLayout::FormatRange> formats;
        for (const auto &range : ranges) {
            QTextLayout::FormatRange format;
            format.start = int(range.first);
            format.length = int(range.second);
            format.format.setForeground(QColor(Qt::red));
            formats << format;
        }
        QTextLayout layout(opt.fontMetrics.elidedText(shownText, Qt::ElideRight, rect.width()), opt.font);
        layout.setFormats(formats);
        layout.beginLayout();
        // Only one line is created, since a cell shows a single line; its height is used below to
        // centre it in the cell.
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(rect.width());
        layout.endLayout();
        painter->save();
        // The pen colours the characters outside the red ranges, and it carries the dimmed colour
        // when the name comes from a card.
        painter->setPen(opt.palette.color(QPalette::Text));
        painter->setClipRect(rect);
        layout.draw(painter, QPointF(rect.left(), rect.top() + (rect.height() - (line.isValid() ? line.height() : 0)) / 2));
        painter->restore();
    }

private:
    // Not owned. The delegate belongs to the table and the table to the window, which the panel's
    // destructor deletes, so the panel outlives this pointer.
    ZAddressHistoryPanel *m_panel;
};

// The window: redraws its dates when the locale changes, keeps its frame.
class ZAHWindow : public QWidget {
public:
    explicit ZAHWindow(ZAddressHistoryPanel *panel) : m_panel(panel) { setWindowFlags(Qt::Dialog); }

protected:
    void changeEvent(QEvent *event) override
    {
        // Date texts are made afresh each time a cell is read, so telling the panel to redraw them
        // is enough.
        if (event->type() == QEvent::LocaleChange)
            m_panel->dateAndTimePreferencesChanged();
        QWidget::changeEvent(event);
    }
    void hideEvent(QHideEvent *event) override
    {
        ZUserDefaults::standardUserDefaults().setObject(saveGeometry(), frameKey);
        QWidget::hideEvent(event);
    }

private:
    ZAddressHistoryPanel *m_panel;
};

} // namespace

// ---- rows ----

std::shared_ptr<ZObject> ZAHTableEntry::record(const std::shared_ptr<ZObject> &book)
{
    // The flag is set before the lookup, so a miss is remembered too and an address without a card
    // is not searched for again on each repaint. Once loaded, the book argument is ignored: after
    // a change of book resetRecord has to run first.
    if (!m_recordLoaded) {
        m_recordLoaded = true;
        const auto address = m_element->address();
        if (address && book && book->respondsToSelector(zsel("recordMatchingAddress:inGroup:")))
            m_record = zObject(book->performSelector(zsel("recordMatchingAddress:inGroup:"), zVariant(address), QVariant()));
    }
    return m_record;
}

// Both fields must be cleared together: with the flag left set, record() would go on answering
// null.
void ZAHTableEntry::resetRecord()
{
    m_record.reset();
    m_recordLoaded = false;
}

// ---- the model ----

ZAddressHistoryTableModel::ZAddressHistoryTableModel(ZAddressHistoryPanel *panel) : QAbstractTableModel(panel), m_panel(panel)
{
}

// A table has no child rows, so a valid parent gets 0; columnCount follows the same rule.
int ZAddressHistoryTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_panel->numberOfMatchedEntries());
}

int ZAddressHistoryTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

// Cells are not cached here: each is computed by the panel from the entry in that row. Reading a
// name or an icon can therefore trigger the entry's first address book lookup.
QVariant ZAddressHistoryTableModel::data(const QModelIndex &index, int role) const
{
    // A row for which the panel has no entry gives empty data, whatever the role.
    const auto entry = m_panel->matchedEntry(index.row());
    if (!entry)
        return {};
    if (role == Qt::DecorationRole && index.column() == ZAddressHistoryPanel::InAddressBookTag)
        return m_panel->iconOfEntry(entry);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (index.column()) {
    case ZAddressHistoryPanel::InAddressBookTag:
        // A screen reader hears whether the address has a card.
        return role == Qt::AccessibleTextRole && m_panel->hasCard(entry) ? QVariant(text("In address book")) : QVariant();
    case ZAddressHistoryPanel::NameTag:
        return m_panel->nameOfEntry(entry);
    case ZAddressHistoryPanel::AddressTag:
        return ZAddressHistoryPanel::addressTextOfEntry(*entry);
    case ZAddressHistoryPanel::CountTag:
        return QString::number(entry->element()->useCount());
    case ZAddressHistoryPanel::DateTag:
        return m_panel->dateTextOfEntry(*entry);
    default:
        return {};
    }
}

QVariant ZAddressHistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    // Indexed by section, so the order of the titles has to follow the column tags. The first
    // column has no visible title, only the one for screen readers below.
    static const char *const titles[] = {"", "Name", "Address", "Count", "Date"};
    if (section == ZAddressHistoryPanel::InAddressBookTag)
        return role == Qt::AccessibleTextRole ? text("In Address Book") : QString();
    return section >= 0 && section < 5 ? text(titles[section]) : QString();
}

Qt::ItemFlags ZAddressHistoryTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// A reset makes the view drop its selection and read everything again. It suits the panel, which
// replaces or reorders the whole row list before calling this.
void ZAddressHistoryTableModel::reload()
{
    beginResetModel();
    endResetModel();
}

void ZAddressHistoryTableModel::redrawColumn(int column)
{
    // An empty table would give a last row of -1 and so an invalid index.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

// ---- the panel ----

ZAddressHistoryPanel *ZAddressHistoryPanel::sharedAddressHistoryPanel()
{
    QPointer<ZAddressHistoryPanel> &shared = sharedPanel();
    if (!shared) {
        shared = new ZAddressHistoryPanel;
        ZAddressHistoryPanel *panel = shared;
        // The panel has no parent, so it is deleted when the application goes. With the panel as
        // context the connection ends if the panel is deleted earlier, which rules out a second
        // delete.
        if (ZApplication *app = ZApplication::sharedApplication())
            QObject::connect(app, &ZApplication::aboutToBeDestroyed, panel, [panel] { delete panel; });
    }
    return shared;
}

void ZAddressHistoryPanel::deleteSharedAddressHistoryPanel()
{
    // Deleting a null pointer does nothing, so this may be called when no panel was made or it is
    // already gone.
    delete sharedPanel().data();
}

// Passing an empty opener brings back opening through the workspace.
void ZAddressHistoryPanel::setURLOpener(URLOpener opener)
{
    urlOpener() = std::move(opener);
}

void ZAddressHistoryPanel::setConfirmation(Confirmation confirm)
{
    confirmation() = std::move(confirm);
}

// The model is made here and not with the window, because sortMatchedEntries uses it without a
// check. The single-shot timer delays the search until typing pauses.
ZAddressHistoryPanel::ZAddressHistoryPanel()
{
    _timer.setSingleShot(true);
    _timer.setInterval(searchDelayMs);
    QObject::connect(&_timer, &QTimer::timeout, this, [this] { updateMatchedEntries(); });
    m_model = new ZAddressHistoryTableModel(this);
}

ZAddressHistoryPanel::~ZAddressHistoryPanel()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    // The window is a widget without a parent, so nothing else frees it with the panel. It goes
    // while the panel's members are still alive, and the table goes before the model it shows,
    // which is a child of the panel.
    delete m_window.data();
}

// A history given through setHistory wins; otherwise the shared one is asked for on each call, so
// callers should not assume that a pointer was stored. settings() works the same way.
std::shared_ptr<ZAddressHistory> ZAddressHistoryPanel::history() const
{
    return m_history ? m_history : ZAddressHistory::sharedAddressHistory();
}

std::shared_ptr<ZComposeProperty> ZAddressHistoryPanel::settings() const
{
    return m_settings ? m_settings : ZComposeProperty::sharedProperty();
}

std::shared_ptr<ZObject> ZAddressHistoryPanel::book() const
{
    // m_bookSet tells "set to null" from "never set": a null book given on purpose stays null and
    // does not fall back to the shared one.
    if (m_bookSet)
        return m_book;
    ZClass *cls = ZOABAddressBookClass();
    return cls ? zObject(cls->performSelector(zsel("sharedAddressBook"))) : nullptr;
}

// Null for either argument returns to the shared object. Before the window exists there are no
// rows to refresh; loadWindow will observe and fill them. Afterwards the observer must be
// registered again, because it is tied to the history's pointer.
void ZAddressHistoryPanel::setHistory(const std::shared_ptr<ZAddressHistory> &history,
                                      const std::shared_ptr<ZComposeProperty> &settings)
{
    m_history = history;
    m_settings = settings;
    if (m_window) {
        observe();
        updateEntries();
    }
}

void ZAddressHistoryPanel::setAddressBook(const std::shared_ptr<ZObject> &book)
{
    m_book = book;
    m_bookSet = true;
    // Entries keep the records found in the old book, so these have to be dropped before the rows
    // are shown again.
    if (m_window)
        ABDatabaseChanged();
}

void ZAddressHistoryPanel::observe()
{
    auto &center = ZNotificationCenter::defaultCenter();
    // Removing first lets this run repeatedly, as setHistory does, without a notice being handled
    // twice.
    center.removeObserver(this);
    // Deliveries are recorded on send threads: the rows change only here.
    center.addObserver(this, ZAddressHistoryDidChangeNotification, history().get(), [this](const ZNotification &notice) {
        const QVariantMap info = notice.userInfo();
        // The queued call runs in the panel's thread and is dropped if the panel is deleted before
        // it is delivered. The info is copied into it because the notice itself may be gone by
        // then.
        QMetaObject::invokeMethod(this, [this, info] { addressHistoryDidChange(info); }, Qt::QueuedConnection);
    });
    for (const QString &name : {bookChanged, bookChangedExternally})
        center.addObserver(this, name, nullptr, [this](const ZNotification &) {
            QMetaObject::invokeMethod(this, &ZAddressHistoryPanel::ABDatabaseChanged, Qt::QueuedConnection);
        });
}

QWidget *ZAddressHistoryPanel::window()
{
    loadWindow();
    return m_window;
}

// Answers without building the window, unlike window().
bool ZAddressHistoryPanel::isWindowVisible() const
{
    return m_window && zak::isWindowVisible(m_window);
}

void ZAddressHistoryPanel::loadWindow()
{
    // Makes repeated calls harmless, so the public entry points can call this without asking
    // first.
    if (m_window)
        return;
    auto *window = new ZAHWindow(this);
    m_window = window;
    window->setWindowTitle(text("Previous Recipients"));
    window->resize(640, 400);

    const auto button = [window](const char *title, const char *accessible = nullptr) {
        auto *b = new QPushButton(text(title), window);
        b->setAutoDefault(false);
        if (accessible)
            b->setAccessibleName(text(accessible));
        return b;
    };
    _toButton = button("To", "Add to To");
    _ccButton = button("Cc", "Add to Cc");
    _bccButton = button("Bcc", "Add to Bcc");
    // The tag travels as a property on the button, and recipientsClicked reads it back to tell the
    // three apart: 0 for To, 1 for Cc, 2 for Bcc.
    for (const auto &[made, tag] : {std::pair{_toButton, 0}, std::pair{_ccButton, 1}, std::pair{_bccButton, 2}}) {
        QPushButton *const b = made;
        b->setProperty("tag", tag);
        QObject::connect(b, &QPushButton::clicked, this, [this, b] { recipientsClicked(b); });
    }
    _searchLabel = new QLabel(text("Search:"), window);
    _searchLabel->setTextFormat(Qt::PlainText);
    // Kept because updateMatchedEntries replaces the label with a count such as "12/340" while a
    // search narrows the rows, and has to put this text back afterwards.
    _searchLabelText = _searchLabel->text();
    _searchField = new QLineEdit(window);
    _searchField->setAccessibleName(text("Search"));
    _searchField->setClearButtonEnabled(true);
    _searchLabel->setBuddy(_searchField);
    // Each keystroke restarts the timer, so the rows are filtered once, searchDelayMs after the
    // last one.
    QObject::connect(_searchField, &QLineEdit::textChanged, this, [this] { _timer.start(); });

    _historyTableView = new ZTableView(window);
    _historyTableView->setAccessibleName(text("Previous Recipients"));
    _historyTableView->setModel(m_model);
    _historyTableView->setItemDelegate(new ZAHCellDelegate(this, _historyTableView));
    _historyTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _historyTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _historyTableView->setUsesAlternatingRowBackgroundColors(true);
    _historyTableView->setShowGrid(true);
    _historyTableView->setWordWrap(false);
    _historyTableView->setTextElideMode(Qt::ElideRight);
    _historyTableView->verticalHeader()->hide();
    _historyTableView->horizontalHeader()->setStretchLastSection(true);
    _historyTableView->horizontalHeader()->setSectionsClickable(true);
    _historyTableView->horizontalHeader()->setSortIndicatorShown(false);
    _historyTableView->setColumnWidth(InAddressBookTag, 24);
    QObject::connect(_historyTableView->horizontalHeader(), &QHeaderView::sectionClicked, this,
                     [this](int section) { tableViewDidClickTableColumn(section); });
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    QObject::connect(_historyTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { updateButtons(); });
    // Going through the button means that a double click does nothing while To is disabled.
    QObject::connect(_historyTableView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            _toButton->click();
    });
    auto *menu = new QMenu(_historyTableView);
    QAction *open = menu->addAction(text("Open in Address Book"));
    QObject::connect(open, &QAction::triggered, this, [this] { openWithAddressBook(); });
    // The state is worked out as the menu opens, since the current row and its card may have
    // changed since the last time.
    QObject::connect(menu, &QMenu::aboutToShow, this,
                     [this, open] { open->setEnabled(validateAction(QStringLiteral("openWithAddressBook:"))); });
    _historyTableView->setMenu(menu);

    _removeButton = button("Remove");
    _addButton = button("Add to Address Book");
    _optionsButton = button("Options...");
    QObject::connect(_removeButton, &QPushButton::clicked, this, [this] { removeButtonClicked(); });
    QObject::connect(_addButton, &QPushButton::clicked, this, [this] { addButtonClicked(); });
    QObject::connect(_optionsButton, &QPushButton::clicked, this, [this] { optionsButtonClicked(); });

    auto *top = new QHBoxLayout;
    top->addWidget(_toButton);
    top->addWidget(_ccButton);
    top->addWidget(_bccButton);
    top->addStretch();
    top->addWidget(_searchLabel);
    top->addWidget(_searchField);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(_removeButton);
    bottom->addWidget(_addButton);
    bottom->addStretch();
    bottom->addWidget(_optionsButton);
    auto *layout = new QVBoxLayout(window);
    layout->addLayout(top);
    layout->addWidget(_historyTableView);
    layout->addLayout(bottom);

    // The options sheet.
    _optionsPanel = new QDialog(window, Qt::Sheet);
    _optionsPanel->setWindowModality(Qt::WindowModal);
    _optionsPanel->setWindowTitle(text("Options"));
    auto *maxLabel = new QLabel(text("Number of addresses kept:"), _optionsPanel);
    _maxNumberField = new QLineEdit(_optionsPanel);
    maxLabel->setBuddy(_maxNumberField);
    _maxNumberField->setAccessibleName(maxLabel->text());
    _cancelButton = new QPushButton(ZLocalizedString("Common", "Cancel"), _optionsPanel);
    _OKButton = new QPushButton(ZLocalizedString("Common", "OK"), _optionsPanel);
    _OKButton->setDefault(true);
    QObject::connect(_cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
    QObject::connect(_OKButton, &QPushButton::clicked, this, [this] { OKButtonClicked(); });
    // Escape rejects the dialog without passing through cancelButtonClicked; the field's text is
    // not applied then either.
    QObject::connect(_optionsPanel, &QDialog::rejected, this, [this] { _optionsPanel->hide(); });
    auto *optionsLayout = new QVBoxLayout(_optionsPanel);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->addWidget(maxLabel);
    fieldRow->addWidget(_maxNumberField);
    auto *optionButtons = new QHBoxLayout;
    optionButtons->addStretch();
    optionButtons->addWidget(_cancelButton);
    optionButtons->addWidget(_OKButton);
    optionsLayout->addLayout(fieldRow);
    optionsLayout->addLayout(optionButtons);

    QWidget::setTabOrder(_toButton, _ccButton);
    QWidget::setTabOrder(_ccButton, _bccButton);
    QWidget::setTabOrder(_bccButton, _searchField);
    QWidget::setTabOrder(_searchField, _historyTableView);
    QWidget::setTabOrder(_historyTableView, _removeButton);
    QWidget::setTabOrder(_removeButton, _addButton);
    QWidget::setTabOrder(_addButton, _optionsButton);

    // Centred first, so a saved frame replaces it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    const QByteArray frame = ZUserDefaults::standardUserDefaults().objectForKey(frameKey).toByteArray();
    if (!frame.isEmpty())
        window->restoreGeometry(frame);
    _historyTableView->setAutosaveName(autosaveName);
    _historyTableView->setAutosaveTableColumns(true);

    // These come last because filling the rows ends in updateButtons, which uses the buttons
    // without checking that they exist.
    observe();
    updateEntries();
}

void ZAddressHistoryPanel::showWindow(QObject *)
{
    loadWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ZAddressHistoryPanel::toggleShown(QObject *)
{
    loadWindow();
    zak::toggleWindowShown(m_window);
}

// ---- rows, matching and sorting ----

QString ZAddressHistoryPanel::nameOfEntry(const EntryPtr &entry)
{
    const auto address = entry->element()->address();
    if (!address)
        return QString();
    const QString displayName = address->displayName();
    if (!displayName.isEmpty())
        return displayName;
    const auto record = entry->record(book());
    if (isPerson(record) || isGroup(record))
        return textOf(record, "shortABName");
    return displayName;
}

// An address group shows the list of its mailboxes, a single address just its bare form without
// the name. The search and the final step of the sort use this same text.
QString ZAddressHistoryPanel::addressTextOfEntry(const ZAHTableEntry &entry)
{
    const auto address = entry.element()->address();
    if (!address)
        return QString();
    return address->isGroup() ? ZInetAddress::stringWithAddresses(address->mailboxes()) : address->addrSpec();
}

// The time zone and locale are read on each call, so a redraw is enough to show a change in
// either.
QString ZAddressHistoryPanel::dateTextOfEntry(const ZAHTableEntry &entry) const
{
    return zb::dateTimeDescriptionWithDateForm(entry.element()->lastUsedDate(), 9, 9, QStringLiteral(" "),
                                           QTimeZone::systemTimeZone(), QLocale());
}

// Looks only at the address, so it is also true when no card exists; the name is then empty and
// dimming it has no visible effect.
bool ZAddressHistoryPanel::nameIsFromCard(const ZAHTableEntry &entry) const
{
    const auto address = entry.element()->address();
    return address && address->displayName().isEmpty();
}

bool ZAddressHistoryPanel::hasCard(const EntryPtr &entry)
{
    return bool(entry->record(book()));
}

QIcon ZAddressHistoryPanel::iconOfEntry(const EntryPtr &entry)
{
    const auto current = book();
    const auto record = entry->record(current);
    // The order matters: the user's own card shows the "me" image even if it is also marked as a
    // company. A null record fails both checks and gets an empty icon.
    if (isPerson(record))
        return isMe(record, current) ? bookImage("Me16") : isCompany(record) ? bookImage("Company16") : bookImage("Person16");
    if (isGroup(record))
        return bookImage("Group16");
    return QIcon();
}

// New entries are made for the whole history, so the card records cached in the old ones go with
// them. A null history leaves the list empty.
void ZAddressHistoryPanel::updateEntries()
{
    _entries.clear();
    if (const auto current = history())
        for (const auto &element : current->elements())
            _entries << std::make_shared<ZAHTableEntry>(element);
    updateMatchedEntries();
}

void ZAddressHistoryPanel::updateMatchedEntries()
{
    // This also runs outside the timer, for instance after a history notice. Stopping a pending
    // timer avoids filtering the same text a second time.
    _timer.stop();
    const QString search = _searchField ? _searchField->text() : QString();
    _matchedEntries.clear();
    if (search.isEmpty()) {
        _matchedEntries = _entries;
    } else {
        for (const auto &entry : std::as_const(_entries)) {
            // An entry without an address has nothing to match, so it shows only while the search
            // field is empty.
            if (!entry->element()->address())
                continue;
            if (nameOfEntry(entry).contains(search, Qt::CaseInsensitive)
                || addressTextOfEntry(*entry).contains(search, Qt::CaseInsensitive))
                _matchedEntries << entry;
        }
    }
    // The label depends on the counts and not on the field: a search that matches all rows keeps
    // the plain label, while 12 matches among 340 give "12/340".
    if (_searchLabel)
        _searchLabel->setText(_matchedEntries.size() == _entries.size()
                                  ? _searchLabelText
                                  : QStringLiteral("%1/%2").arg(_matchedEntries.size()).arg(_entries.size()));
    sortMatchedEntries();
}

// Compares by the column's own value first and, on a tie, by address. The result is -1, 0 or 1
// from the point of view of the current direction, so the sort needs no separate descending case.
int ZAddressHistoryPanel::compareEntries(const EntryPtr &left, const EntryPtr &right, int tag)
{
    // Descending swaps the two before every step, the last one included.
    const EntryPtr &a = _isDescending ? right : left;
    const EntryPtr &b = _isDescending ? left : right;
    const auto current = book();
    switch (tag) {
    // Ascending order is: no card, groups, ordinary persons, companies, the user's own card. Two
    // entries with equal records count as a tie and go on to the address.
    case InAddressBookTag: {
        const auto ra = a->record(current);
        const auto rb = b->record(current);
        if (!ra != !rb)
            return ra ? 1 : -1;
        if (ra && rb && !ra->isEqual(*rb)) {
            if (isPerson(ra) && isPerson(rb)) {
                const bool meA = isMe(ra, current), meB = isMe(rb, current);
                if (meA != meB)
                    return meA ? 1 : -1;
                const bool coA = isCompany(ra), coB = isCompany(rb);
                if (coA != coB)
                    return coA ? 1 : -1;
            } else if (isGroup(ra) != isGroup(rb)) {
                return isGroup(ra) ? -1 : 1;
            }
        }
        break;
    }
    case NameTag: {
        const QString na = nameOfEntry(a), nb = nameOfEntry(b);
        if (na.isEmpty() && nb.isEmpty())
            break;
        // Entries without a name come before named ones when ascending.
        if (na.isEmpty() != nb.isEmpty())
            return na.isEmpty() ? -1 : 1;
        if (const int c = na.localeAwareCompare(nb))
            return c < 0 ? -1 : 1;
        break;
    }
    case CountTag: {
        const quint64 ca = a->element()->useCount(), cb = b->element()->useCount();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        break;
    }
    case DateTag: {
        const ZDate da = a->element()->lastUsedDate(), db = b->element()->lastUsedDate();
        if (da.timeIntervalSinceReferenceDate() != db.timeIntervalSinceReferenceDate())
            return da.timeIntervalSinceReferenceDate() < db.timeIntervalSinceReferenceDate() ? -1 : 1;
        break;
    }
    // The address column needs no step of its own; the comparison below does its work.
    default:
        break;
    }
    const bool hasA = bool(a->element()->address()), hasB = bool(b->element()->address());
    // Reached when at least one side has no address: two such entries are equal, otherwise the one
    // without comes first when ascending.
    if (!hasA || !hasB)
        return hasA == hasB ? 0 : hasA ? 1 : -1;
    const int c = addressTextOfEntry(*a).localeAwareCompare(addressTextOfEntry(*b));
    // localeAwareCompare promises only the sign, so the result is reduced to -1, 0 or 1.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The common last step of each change to the rows. Until a column has been clicked the tag is
// NoTag and the entries keep the order they had; a stable sort also leaves ties in that order.
void ZAddressHistoryPanel::sortMatchedEntries()
{
    if (m_highlightedTag != NoTag) {
        const int tag = m_highlightedTag;
        std::stable_sort(_matchedEntries.begin(), _matchedEntries.end(),
                         [this, tag](const EntryPtr &a, const EntryPtr &b) { return compareEntries(a, b, tag) < 0; });
    }
    m_model->reload();
    // Needed because a model reset clears the selection without a selectionChanged signal, so the
    // buttons would otherwise keep their state for rows no longer selected.
    updateButtons();
}

void ZAddressHistoryPanel::tableViewDidClickTableColumn(int tag)
{
    if (tag < InAddressBookTag || tag > DateTag)
        return;
    // Only a click on the column already sorted turns the direction round; a click on another
    // column keeps the current one.
    if (tag == m_highlightedTag)
        _isDescending = !_isDescending;
    m_highlightedTag = tag;
    if (_historyTableView) {
        QHeaderView *header = _historyTableView->horizontalHeader();
        header->setSortIndicatorShown(true);
        header->setSortIndicator(tag, _isDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    sortMatchedEntries();
}

QList<QPair<qsizetype, qsizetype>> ZAddressHistoryPanel::highlightedRanges(const QModelIndex &index) const
{
    if (!_searchField || (index.column() != NameTag && index.column() != AddressTag))
        return {};
    // The delegate then takes its plain path, and the text keeps the selection's colour in place
    // of red.
    if (zak::shouldUseAlternateSelectedColorForRow(_historyTableView, index.row()))
        return {};
    return matchRanges(index.data(Qt::DisplayRole).toString(), _searchField->text());
}

// ---- selection and buttons ----

ZAddressHistory::Elements ZAddressHistoryPanel::selectedElements() const
{
    ZAddressHistory::Elements elements;
    if (!_historyTableView)
        return elements;
    QModelIndexList rows = _historyTableView->selectionModel()->selectedRows();
    // The selection model gives no promise about order, so the rows are sorted to return the
    // elements as they appear on screen.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &row : rows)
        if (const auto entry = matchedEntry(row.row()))
            elements << entry->element();
    return elements;
}

// Entries without an address are left out, so this can be shorter than the selection.
ZInetAddressList ZAddressHistoryPanel::selectedAddresses() const
{
    ZInetAddressList addresses;
    for (const auto &element : selectedElements())
        if (const auto address = element->address())
            addresses << address;
    return addresses;
}

// The same addresses wrapped as variants, the form in which addButtonClicked hands them to the
// address book's panel by selector.
QVariantList ZAddressHistoryPanel::addresses() const
{
    QVariantList list;
    for (const auto &address : selectedAddresses())
        list << zVariant(address);
    return list;
}

void ZAddressHistoryPanel::updateButtons()
{
    if (!_historyTableView)
        return;
    const QModelIndexList rows = _historyTableView->selectionModel()->selectedRows();
    for (QPushButton *b : {_toButton, _ccButton, _bccButton})
        b->setEnabled(!rows.isEmpty());
    // One selected entry without a card is enough to enable adding, even when others in the
    // selection have one.
    bool withoutCard = false;
    const auto current = book();
    for (const QModelIndex &row : rows)
        if (const auto entry = matchedEntry(row.row()); entry && !entry->record(current))
            withoutCard = true;
    _addButton->setEnabled(withoutCard);
    _removeButton->setEnabled(!rows.isEmpty());
}

bool ZAddressHistoryPanel::validateAction(const QString &action) const
{
    if (action == QLatin1String("recipientsClicked:"))
        return _toButton && _toButton->isEnabled();
    if (action == QLatin1String("openWithAddressBook:")) {
        // Opening concerns the current row only, however many are selected. The current index can
        // stay on a row that was deselected, so that row must also be selected.
        const QModelIndex current = _historyTableView ? _historyTableView->currentIndex() : QModelIndex();
        const auto entry = current.isValid() && _historyTableView->selectionModel()->isRowSelected(current.row())
                               ? matchedEntry(current.row())
                               : nullptr;
        return entry && entry->record(book());
    }
    // Actions not named above are not restricted here.
    return true;
}

// ---- commands ----

void ZAddressHistoryPanel::recipientsClicked(QObject *sender)
{
    // Set before the action is sent, because the target receives this panel as the sender and can
    // ask it for the kind of recipient. A call without a sender counts as To.
    _recipientType = sender ? sender->property("tag").toLongLong() : 0;
    QWidget *front = zak::mainWindowWhenActive();
    // When the panel itself is the main window, the search for a target starts from it instead of
    // from another window. If no target is found, the click has no effect.
    if (front == m_window)
        front = nullptr;
    const ZSelector action("selectRecipients:");
    if (QObject *target = zak::targetForAction(action, nullptr, front ? front : m_window.data()))
        zak::performAction(target, action, this);
}

void ZAddressHistoryPanel::removeButtonClicked(QObject *)
{
    // Collected before the selection is cleared below, since afterwards there would be nothing
    // left to collect.
    const ZAddressHistory::Elements elements = selectedElements();
    if (elements.isEmpty())
        return;
    _historyTableView->clearSelection();
    // The rows go when the history's notice comes back.
    history()->removeIdenticalElements(elements);
}

void ZAddressHistoryPanel::addButtonClicked(QObject *)
{
    // Without the address book's panel class, or without a window to attach the sheet to, the
    // click does nothing.
    ZClass *cls = ZOABEntryPanelClass();
    if (!cls || !m_window)
        return;
    const auto panel = zObject(cls->performSelector(zsel("ABEntryPanel")));
    if (!panel)
        return;
    // The end needs nothing: the book's notice refreshes the rows.
    panel->performSelectorWithArguments(zsel("beginSheetForAddresses:modalForWindow:modalDelegate:didEndSelector:contextInfo:"),
                                        {addresses(), QVariant::fromValue<QObject *>(m_window.data()),
                                         QVariant::fromValue<QObject *>(this),
                                         QStringLiteral("ABEntryPanelDidEnd:returnCode:contextInfo:"), QVariant()});
}

void ZAddressHistoryPanel::ABEntryPanelDidEnd(int, const QVariant &)
{
}

void ZAddressHistoryPanel::openWithAddressBook(QObject *)
{
    // Checked again because this slot can be called without the menu. Passing it means that the
    // current row has an entry with a card, so the entry below is not null.
    if (!validateAction(QStringLiteral("openWithAddressBook:")))
        return;
    const auto entry = matchedEntry(_historyTableView->currentIndex().row());
    // The card's own file, as the book names it: never a path made here.
    const QString path = textOf(entry->record(book()), "cardFilePath");
    // A record that does not answer cardFilePath also ends here, as textOf then gives an empty
    // string.
    if (path.isEmpty())
        return;
    const QList<ZURL> urls{ZURL::fileURLWithPath(path)};
    if (const auto &opener = urlOpener())
        opener(urls);
    else
        ZWorkspace::sharedWorkspace()->openURLs(urls, QString(), nullptr);
}

void ZAddressHistoryPanel::optionsButtonClicked(QObject *)
{
    loadWindow();
    // Filled on each opening, so an edit that was cancelled last time does not come back.
    _maxNumberField->setText(QString::number(settings()->maxNumberOfAddressHistory()));
    _optionsPanel->open();
}

void ZAddressHistoryPanel::OKButtonClicked(QObject *)
{
    endOptions(1);
}

void ZAddressHistoryPanel::cancelButtonClicked(QObject *)
{
    endOptions(0);
}

void ZAddressHistoryPanel::endOptions(int code)
{
    // The sheet closes before any question is asked, so answering no leaves the setting as it was
    // without returning to the sheet.
    _optionsPanel->hide();
    if (code != 1)
        return;
    const qint64 typed = _maxNumberField->text().trimmed().toLongLong();
    // Text that is not a number reads as 0 and a negative number is raised to 0, so both go
    // through the maximum == 0 case below, which asks even when a single entry would go.
    const quint64 maximum = quint64(qMax<qint64>(0, typed));
    // Lowering the maximum cuts the history at once: more than a few
    // entries, or all of them, go only when the user says so.
    const qsizetype kept = history() ? history()->elements().size() : 0;
    // With 50 entries kept, a maximum of 20 gives 30 to remove and a maximum of 80 gives 0.
    // Comparing first keeps the difference from going negative and ensures that the maximum fits
    // the cast.
    const qsizetype going = maximum < quint64(kept) ? kept - qsizetype(maximum) : 0;
    if (going > 0 && (going > quietCut || maximum == 0)) {
        const QString question =
            text("Keeping at most %1 addresses removes %2 of the %3 addresses in the history now. Remove them?")
                .arg(maximum)
                .arg(going)
                .arg(kept);
        const bool yes = confirmation() ? confirmation()(m_window, question)
                                        : QMessageBox::question(m_window, text("Options"), question) == QMessageBox::Yes;
        if (!yes)
            return;
    }
    const auto current = settings();
    current->setMaxNumberOfAddressHistory(maximum);
    current->saveChanges();
}

// ---- notices ----

void ZAddressHistoryPanel::addressHistoryDidChange(const QVariantMap &userInfo)
{
    // Removals go before additions: an element named in both lists loses its old entry and gets
    // one new entry, where the other order would delete the new one too.
    const QVariantList removed = userInfo.value(ZAddressHistoryRemovedElements).toList();
    for (const QVariant &item : removed) {
        const auto element = zObject<ZAddressHistoryElement>(item);
        // Compares the element pointers, not the addresses, so another element with the same
        // address stays.
        _entries.removeIf([&element](const EntryPtr &entry) { return entry->element() == element; });
    }
    const QVariantList added = userInfo.value(ZAddressHistoryAddedElements).toList();
    for (const QVariant &item : added)
        if (const auto element = zObject<ZAddressHistoryElement>(item))
            _entries << std::make_shared<ZAHTableEntry>(element);
    // New entries were appended at the end, so the history's own order has to be restored.
    // Removals alone do not disturb it.
    if (!added.isEmpty())
        std::stable_sort(_entries.begin(), _entries.end(), [](const EntryPtr &a, const EntryPtr &b) {
            return a->element()->compare(*b->element()) < 0;
        });
    updateMatchedEntries();
}

// Cards decide icons, borrowed names and the order of two columns, so the cached records are
// dropped first and then the rows are sorted and redrawn. The records are looked up again as they
// are needed.
void ZAddressHistoryPanel::ABDatabaseChanged()
{
    for (const auto &entry : std::as_const(_entries))
        entry->resetRecord();
    sortMatchedEntries();
}

// The stored dates and their order do not change, only their text, so redrawing the column is
// enough and the selection survives.
void ZAddressHistoryPanel::dateAndTimePreferencesChanged()
{
    m_model->redrawColumn(DateTag);
}
