/*
 * Edits a toolbar arrangement as two lists of rows, where each row carries its item identifier
 * under Qt::UserRole and shows a label and icon only for the user. The controller supplies the
 * allowed items, the current arrangement and the default set; the buttons then change nothing but
 * the chosen list and the m_usesDefaultSet flag. Nothing is written back here: OK and Cancel just
 * end the dialog, and the result is read through chosenItemIdentifiers() and usesDefaultSet().
 */
#include "Ostrel/mainwindow/toolbar/ZToolbarCustomizationDialog.h"

#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char *english)
{
    // Without an installed translation, translate() hands back the English text itself.
    return QCoreApplication::translate("Toolbar", english);
}

} // namespace

// showItems leaves m_usesDefaultSet false, even if configuration() fell back to the default set;
// only showDefaultSet raises it.
ZToolbarCustomizationDialog::ZToolbarCustomizationDialog(ZToolbarController &controller, QWidget *parent)
    : QDialog(parent), m_controller(controller), m_available(new QListWidget(this)), m_chosen(new QListWidget(this))
{
    setWindowTitle(text("Customize Toolbar"));
    setWindowModality(Qt::WindowModal);
    m_available->setAccessibleName(text("Available items"));
    m_chosen->setAccessibleName(text("Toolbar items"));
    for (const QString &identifier : controller.toolbarAllowedItemIdentifiers())
        m_available->addItem(newRow(identifier));
    showItems(controller.configuration());

    auto *add = new QPushButton(text("Add"), this);
    auto *remove = new QPushButton(text("Remove"), this);
    auto *up = new QPushButton(text("Move Up"), this);
    auto *down = new QPushButton(text("Move Down"), this);
    auto *defaults = new QPushButton(text("Use Default Set"), this);
    connect(add, &QPushButton::clicked, this, &ZToolbarCustomizationDialog::addSelectedItem);
    connect(remove, &QPushButton::clicked, this, &ZToolbarCustomizationDialog::removeSelectedItem);
    connect(up, &QPushButton::clicked, this, [this] { moveSelectedItem(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveSelectedItem(1); });
    connect(defaults, &QPushButton::clicked, this, &ZToolbarCustomizationDialog::showDefaultSet);
    // The slot ignores the activated item the signal carries and works from the list's current
    // item, just as the Add button does.
    connect(m_available, &QListWidget::itemActivated, this, &ZToolbarCustomizationDialog::addSelectedItem);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *availableLabel = new QLabel(text("&Available items:"), this);
    availableLabel->setBuddy(m_available);
    auto *chosenLabel = new QLabel(text("&Toolbar items:"), this);
    chosenLabel->setBuddy(m_chosen);
    auto *middle = new QVBoxLayout;
    middle->addStretch();
    for (QPushButton *button : {add, remove, up, down})
        middle->addWidget(button);
    middle->addStretch();
    auto *grid = new QGridLayout(this);
    grid->addWidget(availableLabel, 0, 0);
    grid->addWidget(chosenLabel, 0, 2);
    grid->addWidget(m_available, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(m_chosen, 1, 2);
    grid->addWidget(defaults, 2, 0);
    grid->addWidget(buttons, 2, 2);
    // By creation order the chosen list would follow the available one directly; this chain puts
    // the four buttons between them, matching the layout from left to right.
    setTabOrder(m_available, add);
    setTabOrder(add, remove);
    setTabOrder(remove, up);
    setTabOrder(up, down);
    setTabOrder(down, m_chosen);
}

// The row returned belongs to no list yet, so the caller must insert it or delete it. The four
// system identifiers get fixed labels; the rest borrow label and icon from a palette item made by
// the controller.
QListWidgetItem *ZToolbarCustomizationDialog::newRow(const QString &identifier) const
{
    auto *row = new QListWidgetItem;
    row->setData(Qt::UserRole, identifier);
    if (identifier == ZToolbarSeparatorItemIdentifier)
        row->setText(text("Separator"));
    else if (identifier == ZToolbarSpaceItemIdentifier)
        row->setText(text("Space"));
    else if (identifier == ZToolbarFlexibleSpaceItemIdentifier)
        row->setText(text("Flexible Space"));
    else if (identifier == ZToolbarCustomizeItemIdentifier)
        row->setText(text("Customize"));
    else if (QAction *item = m_controller.itemForItemIdentifier(identifier, ZToolbarController::Insertion::IntoPalette,
                                                                nullptr)) {
        const QString palette = item->property("paletteLabel").toString();
        row->setText(palette.isEmpty() ? item->text() : palette);
        row->setIcon(item->icon());
        // The item was made with a null parent, so nobody else would free it; text and icon have
        // been copied into the row by now.
        delete item;
    }
    // Catches an identifier the controller makes no item for, and an item with neither palette
    // label nor text, so that no row is blank.
    if (row->text().isEmpty()) row->setText(identifier);
    return row;
}

void ZToolbarCustomizationDialog::showItems(const QStringList &identifiers)
{
    m_chosen->clear();
    for (const QString &identifier : identifiers)
        m_chosen->addItem(newRow(identifier));
}

QStringList ZToolbarCustomizationDialog::chosenItemIdentifiers() const
{
    QStringList identifiers;
    for (int row = 0; row < m_chosen->count(); ++row)
        identifiers << m_chosen->item(row)->data(Qt::UserRole).toString();
    return identifiers;
}

void ZToolbarCustomizationDialog::addSelectedItem()
{
    QListWidgetItem *selected = m_available->currentItem();
    if (!selected) return;
    const QString identifier = selected->data(Qt::UserRole).toString();
    const bool repeatable = identifier == ZToolbarSeparatorItemIdentifier || identifier == ZToolbarSpaceItemIdentifier
                         || identifier == ZToolbarFlexibleSpaceItemIdentifier;
    // Separators and spaces may occur many times; a second copy of any other item is silently
    // refused.
    if (!repeatable && chosenItemIdentifiers().contains(identifier)) return;
    // Inserts below the selected row, or at the end without a selection: with row 1 of 4 current,
    // the new row becomes row 2. Selecting it makes repeated adds line up in order.
    const int at = m_chosen->currentRow() < 0 ? m_chosen->count() : m_chosen->currentRow() + 1;
    m_chosen->insertItem(at, newRow(identifier));
    m_chosen->setCurrentRow(at);
    m_usesDefaultSet = false;
}

void ZToolbarCustomizationDialog::removeSelectedItem()
{
    const int row = m_chosen->currentRow();
    if (row < 0) return;
    // takeItem gives up the list's ownership, so the row has to be deleted here.
    delete m_chosen->takeItem(row);
    m_usesDefaultSet = false;
}

void ZToolbarCustomizationDialog::moveSelectedItem(int offset)
{
    const int row = m_chosen->currentRow();
    const int to = row + offset;
    // The test on row is needed apart from the one on to: with no selection row is -1, and moving
    // down would give to = 0, which looks valid.
    if (row < 0 || to < 0 || to >= m_chosen->count()) return;
    QListWidgetItem *item = m_chosen->takeItem(row);
    // The target index still holds after the removal: moving A down in A, B, C takes row 0, leaves
    // B, C and inserts at 1, giving B, A, C.
    m_chosen->insertItem(to, item);
    m_chosen->setCurrentRow(to);
    m_usesDefaultSet = false;
}

void ZToolbarCustomizationDialog::showDefaultSet()
{
    showItems(m_controller.toolbarDefaultItemIdentifiers());
    // Any later add, remove or move lowers the flag again, because the list is then an arrangement
    // of its own.
    m_usesDefaultSet = true;
}
