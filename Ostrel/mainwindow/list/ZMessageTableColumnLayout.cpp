// ZMessageTableController: the columns' layout. The table keeps order,
// widths and visibility under one autosave name per mode; which address
// columns show is the folder's choice, and the widths for each number of
// shown address columns are kept apart ("MessageTableColumnsCache"), so
// showing the second one brings back the widths it had with two.
#include "Ostrel/mainwindow/list/ZMessageTableController.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"
#include "Ostrel/mainwindow/rows/ZMessageRowImages.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/application/ZToolkitVersion.h"
#include "ZAppKit/views/ZColumnAutosave.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZMessage/store/ZFolderProperty.h"

namespace {
const QString columnsCacheKey = QStringLiteral("MessageTableColumnsCache");
const QString showToAddressKey = QStringLiteral("ShowToAddress");
const QString showFromAddressKey = QStringLiteral("ShowFromAddress");
// The last toolkit generation whose tables had a thread button in the corner.
constexpr int lastToolkitWithThreadButton = 1038;

using namespace ZMessageTableColumns;
} // namespace

const QString ZMessageTableController::folderViewAutosaveName = QStringLiteral("MessageTableView");
const QString ZMessageTableController::searchAutosaveName = QStringLiteral("MessageTableViewForSearch");

void ZMessageTableController::setUpTableColumns()
{
    QHeaderView *header = m_messageTable->horizontalHeader();
    if (zak::toolkitVersion() <= lastToolkitWithThreadButton) {
        auto *button = new QToolButton(m_messageTable);
        button->setObjectName(QStringLiteral("ThreadButton"));
        QIcon icon;
        icon.addPixmap(ostrel::listImage(QStringLiteral("NonThreadHeader")).pixmap(16), QIcon::Normal, QIcon::Off);
        icon.addPixmap(ostrel::listImage(QStringLiteral("ThreadHeader")).pixmap(16), QIcon::Normal, QIcon::On);
        button->setIcon(icon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        const QString tip = ZLocalizedString("MessageTable", "Thread");
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        const int side = header->sizeHint().height();
        button->setFixedSize(side, side);
        connect(button, &QToolButton::clicked, this, [this] { Q_EMIT toggleMessageThread(); });
        m_messageTable->addScrollBarWidget(button, Qt::AlignTop);
        m_threadButton = button;
    }
    _saveTableColumnsCacheDisabled = true;
    for (int tag : {MessageNumber, Label, To, FolderName, Priority})
        m_messageTable->setColumnHidden(tag, true);
    m_messageTable->setAutosaveName(folderViewAutosaveName);
    m_messageTable->setAutosaveTableColumns(true);
    m_messageTable->setAutosaveTableColumns(false);
    _saveTableColumnsCacheDisabled = false;
    const auto noteChange = [this] {
        if (_saveTableColumnsCacheDisabled || m_cacheSavePending)
            return;
        // One save per pass of the loop: a window resize moves the last
        // column many times.
        m_cacheSavePending = true;
        QTimer::singleShot(0, this, [this] {
            m_cacheSavePending = false;
            saveTableColumnsCache();
        });
    };
    connect(header, &QHeaderView::sectionMoved, this, noteChange);
    connect(header, &QHeaderView::sectionResized, this, noteChange);
}

QAbstractButton *ZMessageTableController::threadButton() const
{
    return m_threadButton;
}

void ZMessageTableController::updateThreadButton()
{
    if (m_threadButton && m_threadButton->isChecked() != _usesThread)
        m_threadButton->setChecked(_usesThread);
}

void ZMessageTableController::setAutosaveTableColumns(bool autosave)
{
    if (_mode == SearchMode)
        _autosaveTableColumnsCache = autosave;
    else if (m_messageTable)
        m_messageTable->setAutosaveTableColumns(autosave);
}

void ZMessageTableController::setDefaultTableColumns()
{
    if (!m_messageTable)
        return;
    for (int tag = 0; tag < Count; ++tag)
        m_messageTable->setColumnHidden(tag, false);
    m_messageTable->horizontalHeader()->setSortIndicatorShown(false);
}

bool ZMessageTableController::isTableColumnShownWithTag(int tag) const
{
    return m_messageTable && tag >= 0 && tag < Count && !m_messageTable->isColumnHidden(tag);
}

void ZMessageTableController::toggleTableColumnShownWithTag(int tag)
{
    if (!m_messageTable || tag < 0 || tag >= Count)
        return;
    if ((tag == Addresses || tag == To) && _mode == FolderView) {
        saveTableColumnsCache();
        const bool from = tag == Addresses;
        bool &shows = from ? _showsFromAddress : _showsToAddress;
        shows = !shows;
        const std::shared_ptr<ZFolderProperty> property = folderProperty();
        if (property && _autosaveSortInformations && holdsMessages(folder())) {
            property->setBool(shows, from ? showFromAddressKey : showToAddressKey);
            property->synchronize();
        }
        loadTableColumnsCache();
        return;
    }
    const bool hidden = m_messageTable->isColumnHidden(tag);
    if (!hidden) {
        int shown = 0;
        for (int each = 0; each < Count; ++each)
            shown += m_messageTable->isColumnHidden(each) ? 0 : 1;
        if (shown < 2)
            return;
    }
    _saveTableColumnsCacheDisabled = true;
    m_messageTable->setColumnHidden(tag, !hidden);
    m_messageTable->forceSaveTableColumns();
    if (tag == sortIDTag())
        updateTableColumns();
    _saveTableColumnsCacheDisabled = false;
}

void ZMessageTableController::sortMessagesUsingTableColumnWithTag(int tag)
{
    if (tag != sortIDTag())
        didClickTableColumn(tag);
}

void ZMessageTableController::saveTableColumnsCache()
{
    if (_saveTableColumnsCacheDisabled || _mode == SearchMode || !m_messageTable
        || !m_messageTable->autosaveTableColumns())
        return;
    const QHeaderView *header = m_messageTable->horizontalHeader();
    QVariantList pairs;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        pairs << QVariant(QVariantList{identifierWithTag(logical), qint64(header->sectionSize(logical))});
    }
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    QVariantList cache = defaults.arrayForKey(columnsCacheKey);
    cache = cache.mid(0, 3);
    while (cache.size() < 3)
        cache << QVariant(QVariantList());
    const int shown = (m_messageTable->isColumnHidden(Addresses) ? 0 : 1) + (m_messageTable->isColumnHidden(To) ? 0 : 1);
    cache[shown] = pairs;
    defaults.setObject(cache, columnsCacheKey);
}

void ZMessageTableController::loadTableColumnsCache()
{
    if (_mode != FolderView || !m_messageTable)
        return;
    QHeaderView *header = m_messageTable->horizontalHeader();
    const bool fromShown = !m_messageTable->isColumnHidden(Addresses);
    const bool toShown = !m_messageTable->isColumnHidden(To);
    const bool fromRight = fromShown == _showsFromAddress;
    const bool toRight = toShown == _showsToAddress;
    if (fromRight && toRight)
        return;
    _saveTableColumnsCacheDisabled = true;
    if (!fromRight && !toRight && _showsFromAddress != _showsToAddress) {
        // One shows and the other hides: they swap in place.
        const int leaving = fromShown ? Addresses : To;
        const int coming = fromShown ? To : Addresses;
        const int width = header->sectionSize(leaving);
        const int visual = header->visualIndex(leaving);
        m_messageTable->setColumnHidden(leaving, true);
        m_messageTable->setColumnHidden(coming, false);
        header->resizeSection(coming, width);
        header->moveSection(header->visualIndex(coming), visual);
    } else {
        QSet<int> shownNow;
        if (!fromRight) {
            m_messageTable->setColumnHidden(Addresses, !_showsFromAddress);
            if (_showsFromAddress)
                shownNow << Addresses;
        }
        if (!toRight) {
            m_messageTable->setColumnHidden(To, !_showsToAddress);
            if (_showsToAddress)
                shownNow << To;
        }
        const QVariantList cache = ZUserDefaults::standardUserDefaults().arrayForKey(columnsCacheKey);
        const int wanted = (_showsFromAddress ? 1 : 0) + (_showsToAddress ? 1 : 0);
        if (cache.size() == 3) {
            int applied = 0;
            for (const QVariant &entry : cache.at(wanted).toList()) {
                const QVariantList pair = entry.toList();
                const int tag = pair.size() == 2 ? tagWithIdentifier(pair.at(0).toString()) : -1;
                if (tag < 0)
                    continue;
                bool isNumber = false;
                const qint64 width = pair.at(1).toLongLong(&isNumber);
                if (isNumber && width > 0 && width <= ZColumnAutosave::maxStoredWidth)
                    header->resizeSection(tag, int(width));
                if (shownNow.contains(tag))
                    header->moveSection(header->visualIndex(tag), std::min(applied, header->count() - 1));
                ++applied;
            }
        }
    }
    _saveTableColumnsCacheDisabled = false;
}
