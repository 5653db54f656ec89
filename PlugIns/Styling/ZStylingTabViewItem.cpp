/*
 * Builds the controls of the Styling pane's tabs and fills them from the stored settings. Each
 * subclass constructor runs after the base one, which makes the form with the font, size and text
 * colour rows, and then appends its own rows. resetControls() follows the same layering: the base
 * part first, then the part of the subclass. Each part asks the virtual property() for its holder
 * again instead of keeping it, and leaves its controls as they are when there is none. The
 * constructors fill in no settings, so resetControls() has to be called on the finished tab.
 */
#include "PlugIns/Styling/ZStylingTabViewItem.h"

#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewBasicProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "PlugIns/PaneSupport/ZColorWell.h"
#include "PlugIns/PaneSupport/ZPaneClassLookup.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

namespace {

QString text(const char *english)
{
    return ZLocalizedString("Styling", english);
}

// Sorted by the collator without regard to case, so "arial" stands beside "Arial"; a plain string
// comparison would put every lower-case name after "Z".
QStringList sortedFamilies()
{
    QStringList families = QFontDatabase::families();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(families.begin(), families.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return families;
}

// A stored size outside this list, such as 15, is not lost: selectTitle() adds it to the pop-up
// that needs it.
const QStringList &sizeTitles()
{
    static const QStringList titles{"9", "10", "11", "12", "13", "14", "16", "18", "20", "24", "36", "48", "64"};
    return titles;
}

// The box has no parent here; the form takes it over in addRow(), and the box's layout takes over
// both controls. The stretch at the end keeps them together at the left. A null second gives a row
// of one control.
QWidget *row(QWidget *first, QWidget *second)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(first);
    if (second)
        layout->addWidget(second);
    layout->addStretch();
    return box;
}

// The class is looked up first, so sharedProperty() is not called when the lookup fails.
std::shared_ptr<ZViewProperty> sharedViewProperty()
{
    return zstyling::viewPropertyFound() ? ZViewProperty::sharedProperty() : nullptr;
}

} // namespace

namespace zstyling {
bool viewPropertyFound()
{
    return zpane::classNamed(QStringLiteral("ZViewProperty")) != nullptr;
}
} // namespace zstyling

ZStylingTabViewItem::ZStylingTabViewItem(QWidget *parent)
    : QWidget(parent)
{
    m_form = new QFormLayout(this);
    _fontPopUp = fontList("fontPopUp", text("Font"));
    _sizePopUp = sizeList("sizePopUp", text("Size"));
    // The label is made by hand because addRow() with a plain string would make the row's box the
    // buddy. With the pop-up as buddy, Alt+F goes to the font list.
    auto *fontLabel = new QLabel(text("&Font:"), this);
    fontLabel->setBuddy(_fontPopUp);
    m_form->addRow(fontLabel, row(_fontPopUp, _sizePopUp));
    _fontColorWell = colorWell("fontColorWell", text("Text colour"));
    m_form->addRow(text("Text colour:"), row(_fontColorWell, nullptr));
}

// The object name is how a control is found from outside with findChild(), so renaming one breaks
// such a search.
QComboBox *ZStylingTabViewItem::fontList(const char *name, const QString &accessibleName)
{
    auto *popUp = new QComboBox(this);
    popUp->setObjectName(QLatin1String(name));
    popUp->setAccessibleName(accessibleName);
    popUp->addItems(sortedFamilies());
    // The width follows this minimum length and not the longest family name, so one long name
    // among the installed fonts cannot widen the whole pane.
    popUp->setMinimumContentsLength(18);
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return popUp;
}

QComboBox *ZStylingTabViewItem::sizeList(const char *name, const QString &accessibleName)
{
    auto *popUp = new QComboBox(this);
    popUp->setObjectName(QLatin1String(name));
    popUp->setAccessibleName(accessibleName);
    popUp->addItems(sizeTitles());
    return popUp;
}

ZColorWell *ZStylingTabViewItem::colorWell(const char *name, const QString &accessibleName)
{
    auto *well = new ZColorWell(this);
    well->setObjectName(QLatin1String(name));
    well->setAccessibleName(accessibleName);
    return well;
}

QCheckBox *ZStylingTabViewItem::checkBox(const char *name, const QString &title)
{
    auto *box = new QCheckBox(title, this);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Depth counts from 1 and the array from 0, so depth 3 is the last element. Depth 0 or 4 gives
// null instead of reading outside the array.
ZColorWell *ZStylingTabViewItem::levelColorWell(int depth) const
{
    return depth >= 1 && depth <= 3 ? _levelColorWells[depth - 1] : nullptr;
}

void ZStylingTabViewItem::selectTitle(QComboBox *popUp, const QString &title)
{
    if (!popUp || title.isEmpty())
        return;
    // The match heeds case. With a stored size of 15, "15" is not found, goes in at index 0 above
    // "9" and is selected there; it stays in the list, so the next call finds it.
    int index = popUp->findText(title, Qt::MatchExactly);
    if (index < 0) {
        popUp->insertItem(0, title);
        index = 0;
    }
    // This does not emit activated(), which Qt keeps for a choice by the user, so filling in a tab
    // can be told apart from a change.
    popUp->setCurrentIndex(index);
}

QString ZStylingTabViewItem::sizeTitle(double size)
{
    // The conversion drops the fraction and does not round: 12.5 and 12.9 both give "12". Only the
    // title is cut, the holder keeps its own value.
    return QString::number(qint64(size));
}

void ZStylingTabViewItem::resetControls()
{
    const std::shared_ptr<ZViewBasicProperty> holder = property();
    if (!holder)
        return;
    selectTitle(_fontPopUp, holder->fontName());
    selectTitle(_sizePopUp, sizeTitle(holder->fontSize()));
    _fontColorWell->setColor(holder->foregroundColor());
    // The base constructor makes no background well; the subclasses do, through addListRows() or
    // by themselves.
    if (_backColorWell)
        _backColorWell->setColor(holder->backgroundColor());
}

// To be called from the constructor of a list tab: resetListControls() uses these controls without
// a null check. Rows appear in the order they are added.
void ZStylingTabViewItem::addListRows()
{
    _backColorCheckBox = checkBox("backColorCheckBox", text("&Background colour:"));
    _backColorWell = colorWell("backColorWell", text("Background colour"));
    m_form->addRow(row(_backColorCheckBox, _backColorWell));
    _useBoldForUnreadButton = checkBox("useBoldForUnreadButton", text("Show unread items in b&old"));
    m_form->addRow(_useBoldForUnreadButton);
    _useColorForUnreadButton = checkBox("useColorForUnreadButton", text("Show unread items in &colour:"));
    _unreadColorWell = colorWell("unreadColorWell", text("Unread colour"));
    m_form->addRow(row(_useColorForUnreadButton, _unreadColorWell));
}

void ZStylingTabViewItem::resetListControls()
{
    const auto list = std::dynamic_pointer_cast<ZListViewProperty>(property());
    if (!list)
        return;
    // The box says the opposite of the setting: alternating row colours on means box unchecked and
    // well disabled, since the one background colour applies when rows do not alternate.
    const bool plainBackground = !list->usesAlternatingRowBackgroundColors();
    _backColorCheckBox->setChecked(plainBackground);
    _backColorWell->setEnabled(plainBackground);
    _useBoldForUnreadButton->setChecked(list->usesBoldFontForUnread());
    _useColorForUnreadButton->setChecked(list->usesColorFontForUnread());
    // The well follows its switch, but its colour is set in either case, so a stored colour still
    // shows while it is not in use.
    _unreadColorWell->setEnabled(list->usesColorFontForUnread());
    _unreadColorWell->setColor(list->foregroundColorForUnread());
}

ZFolderTreeTabViewItem::ZFolderTreeTabViewItem(QWidget *parent)
    : ZStylingTabViewItem(parent)
{
    setObjectName(QStringLiteral("folderTreeTab"));
    addListRows();
}

std::shared_ptr<ZViewBasicProperty> ZFolderTreeTabViewItem::property() const
{
    const auto shared = sharedViewProperty();
    return shared ? shared->folderTreeProperty() : nullptr;
}

// The base part also sets the background well's colour; resetListControls() then decides whether
// that well is enabled.
void ZFolderTreeTabViewItem::resetControls()
{
    ZStylingTabViewItem::resetControls();
    resetListControls();
}

ZMessageTableTabViewItem::ZMessageTableTabViewItem(QWidget *parent)
    : ZStylingTabViewItem(parent)
{
    setObjectName(QStringLiteral("messageTableTab"));
    addListRows();
    // The letters after & must differ within a tab, or Alt with that letter no longer leads to one
    // control. F, B, O and C are taken by the rows above, S and G are used here.
    _useColorForRemoteButton = checkBox("useColorForRemoteButton", text("Show messages on the &server in colour:"));
    _remoteColorWell = colorWell("remoteColorWell", text("Server message colour"));
    m_form->addRow(row(_useColorForRemoteButton, _remoteColorWell));
    _showGridButton = checkBox("showGridButton", text("Show &grid lines:"));
    _gridColorWell = colorWell("gridColorWell", text("Grid colour"));
    m_form->addRow(row(_showGridButton, _gridColorWell));
}

std::shared_ptr<ZViewBasicProperty> ZMessageTableTabViewItem::property() const
{
    const auto shared = sharedViewProperty();
    return shared ? shared->messageTableProperty() : nullptr;
}

void ZMessageTableTabViewItem::resetControls()
{
    ZStylingTabViewItem::resetControls();
    resetListControls();
    // Cast to the table's own holder type, as the server and grid settings are not reached through
    // the list type used above.
    const auto table = std::dynamic_pointer_cast<ZMessageTableProperty>(property());
    if (!table)
        return;
    _useColorForRemoteButton->setChecked(table->usesColorFontForRemote());
    _remoteColorWell->setEnabled(table->usesColorFontForRemote());
    _remoteColorWell->setColor(table->foregroundColorForRemote());
    _showGridButton->setChecked(table->drawsGrid());
    _gridColorWell->setEnabled(table->drawsGrid());
    _gridColorWell->setColor(table->gridColor());
}

ZMessageViewerTabViewItem::ZMessageViewerTabViewItem(QWidget *parent)
    : ZStylingTabViewItem(parent)
{
    setObjectName(QStringLiteral("messageViewerTab"));
    // Made here and not by addListRows(), because this tab has no check box for the background;
    // the base resetControls() fills the well.
    _backColorWell = colorWell("backColorWell", text("Background colour"));
    m_form->addRow(text("Background colour:"), row(_backColorWell, nullptr));
    _fixedFontPopUp = fontList("fixedFontPopUp", text("Fixed-width font"));
    _fixedSizePopUp = sizeList("fixedSizePopUp", text("Fixed-width size"));
    auto *fixedLabel = new QLabel(text("Fi&xed-width font:"), this);
    fixedLabel->setBuddy(_fixedFontPopUp);
    m_form->addRow(fixedLabel, row(_fixedFontPopUp, _fixedSizePopUp));
    _printerFontPopUp = fontList("printerFontPopUp", text("Printing font"));
    _printerSizePopUp = sizeList("printerSizePopUp", text("Printing size"));
    auto *printerLabel = new QLabel(text("&Printing font:"), this);
    printerLabel->setBuddy(_printerFontPopUp);
    m_form->addRow(printerLabel, row(_printerFontPopUp, _printerSizePopUp));
    _linkColorWell = colorWell("linkColorWell", text("Link colour"));
    m_form->addRow(text("Link colour:"), row(_linkColorWell, nullptr));
    _underlineLinksCheckBox = checkBox("underlineLinksCheckBox", text("&Underline links"));
    m_form->addRow(_underlineLinksCheckBox);
    _useColorForQuoteButton = checkBox("useColorForQuoteButton", text("Colour &quoted text by level:"));
    // Four controls share this row, more than row() can take, so the box is laid out by hand.
    auto *levels = new QWidget(this);
    auto *levelsLayout = new QHBoxLayout(levels);
    levelsLayout->setContentsMargins(0, 0, 0, 0);
    levelsLayout->addWidget(_useColorForQuoteButton);
    for (int depth = 1; depth <= 3; ++depth) {
        // Gives level1ColorWell to level3ColorWell. The array has to live until colorWell()
        // returns; the object name is a copy of it.
        const QByteArray name = "level" + QByteArray::number(depth) + "ColorWell";
        _levelColorWells[depth - 1] = colorWell(name.constData(), text("Quote level %1 colour").arg(depth));
        levelsLayout->addWidget(_levelColorWells[depth - 1]);
    }
    levelsLayout->addStretch();
    m_form->addRow(levels);
}

std::shared_ptr<ZViewBasicProperty> ZMessageViewerTabViewItem::property() const
{
    const auto shared = sharedViewProperty();
    return shared ? shared->messageViewerProperty() : nullptr;
}

void ZMessageViewerTabViewItem::resetControls()
{
    ZStylingTabViewItem::resetControls();
    const auto viewer = std::dynamic_pointer_cast<ZMessageViewerProperty>(property());
    if (!viewer)
        return;
    // The pane has no switch of its own for the fixed-width font.
    const bool fixed = viewer->usesFixedPitchFontForPlainText();
    // Disabled pop-ups are still filled in below, so the stored font can be read while it is not
    // in use.
    _fixedFontPopUp->setEnabled(fixed);
    _fixedSizePopUp->setEnabled(fixed);
    selectTitle(_fixedFontPopUp, viewer->fixedPitchFontName());
    selectTitle(_fixedSizePopUp, sizeTitle(viewer->fixedPitchFontSize()));
    selectTitle(_printerFontPopUp, viewer->printerFontName());
    selectTitle(_printerSizePopUp, sizeTitle(viewer->printerFontSize()));
    _linkColorWell->setColor(viewer->linkColor());
    _underlineLinksCheckBox->setChecked(viewer->underlinesLinks());
    const bool quotes = viewer->usesColorQuotedText();
    _useColorForQuoteButton->setChecked(quotes);
    // The colours are set even with the switch off; turning it off greys the wells and keeps their
    // colours.
    for (int depth = 1; depth <= 3; ++depth) {
        _levelColorWells[depth - 1]->setEnabled(quotes);
        _levelColorWells[depth - 1]->setColor(viewer->colorForQuotedDepth(depth));
    }
}
