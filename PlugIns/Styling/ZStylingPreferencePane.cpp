/*
 * Builds the three tabs and ties each control to a setter of the property holder behind its tab. A
 * change takes one path: the control's signal calls change(), which finds the shown tab and its
 * holder, runs the write function bound to that control and saves. connectTab serves all the tabs
 * alike, passing over controls that are null and settings that the holder's type does not have.
 * The other direction, from stored values to controls, is _resetControls, run once when the view
 * is built.
 */
#include "PlugIns/Styling/ZStylingPreferencePane.h"

#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewBasicProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "PlugIns/PaneSupport/ZColorWell.h"
#include "PlugIns/Styling/ZStylingTabViewItem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QString text(const char *english)
{
    return ZLocalizedString("Styling", english);
}

// Sizes are whole numbers: "12" gives 12.0, while text that does not parse as one, such as "12.5",
// gives 0.
double sizeOf(const QComboBox *popUp)
{
    return double(popUp->currentText().toLongLong());
}

} // namespace

ZStylingPreferencePane::~ZStylingPreferencePane()
{
    // The QPointer is null if a parent widget has already deleted the view, and deleting null does
    // nothing. The tabs are its children and go with it.
    delete m_mainView.data();
}

QWidget *ZStylingPreferencePane::loadMainView()
{
    // A second call returns the same view, so the controls are not built or connected twice.
    if (m_mainView)
        return m_mainView;
    m_mainView = new QWidget;
    m_mainView->setObjectName(QStringLiteral("StylingPane"));
    _tabView = new QTabWidget(m_mainView);
    _tabView->setObjectName(QStringLiteral("tabView"));
    _tabView->setAccessibleName(text("Views"));
    // addTab makes the tab widget the parent of each item, so these plain pointers need no delete.
    ZStylingTabViewItem *tabs[] = {new ZFolderTreeTabViewItem, new ZMessageTableTabViewItem, new ZMessageViewerTabViewItem};
    _tabView->addTab(tabs[0], text("Folder List"));
    _tabView->addTab(tabs[1], text("Message List"));
    _tabView->addTab(tabs[2], text("Message Viewer"));
    for (ZStylingTabViewItem *tab : tabs)
        connectTab(tab);
    auto *layout = new QVBoxLayout(m_mainView);
    layout->addWidget(_tabView);
    m_mainView->resize(560, 400);
    // Has to come after the tabs are added, since it finds them through _tabView.
    _resetControls();
    return m_mainView;
}

QWidget *ZStylingPreferencePane::initialKeyView() const
{
    // Null until loadMainView has run.
    return _tabView;
}

void ZStylingPreferencePane::_resetControls()
{
    for (int i = 0; i < _tabView->count(); ++i)
        if (auto *tab = qobject_cast<ZStylingTabViewItem *>(_tabView->widget(i)))
            tab->resetControls();
}

ZStylingTabViewItem *ZStylingPreferencePane::_currentTabViewItem() const
{
    return qobject_cast<ZStylingTabViewItem *>(_tabView->currentWidget());
}

// The tab is the one shown when the signal arrives, not the one the control was connected for; the
// two agree while the user works on what is visible. Without a tab or a holder nothing is written
// or saved.
void ZStylingPreferencePane::change(const std::function<void(ZStylingTabViewItem &, ZViewBasicProperty &)> &write)
{
    ZStylingTabViewItem *tab = _currentTabViewItem();
    if (!tab)
        return;
    const std::shared_ptr<ZViewBasicProperty> holder = tab->property();
    if (!holder)
        return;
    write(*tab, *holder);
    // One save writes all three holders.
    ZViewProperty::sharedProperty()->saveChanges();
}

// Each write function is handed its tab and holder when it runs and captures neither, so the
// holder is looked up afresh for each change. With the pane as context object, the connections end
// when it is destroyed.
void ZStylingPreferencePane::connectTab(ZStylingTabViewItem *tab)
{
    using Tab = ZStylingTabViewItem;
    using Holder = ZViewBasicProperty;
    // activated comes only from a choice by the user, not from setting the index in code. Choosing
    // the same entry again also sends it, and so saves again.
    const auto onPopUp = [this](QComboBox *popUp, std::function<void(Tab &, Holder &)> write) {
        if (popUp)
            connect(popUp, &QComboBox::activated, this, [this, write] { change(write); });
    };
    const auto onWell = [this](ZColorWell *well, std::function<void(Tab &, Holder &)> write) {
        if (well)
            connect(well, &ZColorWell::colorChanged, this, [this, write] { change(write); });
    };
    // clicked, unlike toggled, is not sent by setChecked(), so ticking a box from code writes
    // nothing back.
    const auto onBox = [this](QCheckBox *box, std::function<void(Tab &, Holder &)> write) {
        if (box)
            connect(box, &QCheckBox::clicked, this, [this, write] { change(write); });
    };
    // These casts give null when the holder is of another type; the setter is then skipped, though
    // the save still follows.
    const auto list = [](Holder &h) { return dynamic_cast<ZListViewProperty *>(&h); };
    const auto table = [](Holder &h) { return dynamic_cast<ZMessageTableProperty *>(&h); };
    const auto viewer = [](Holder &h) { return dynamic_cast<ZMessageViewerProperty *>(&h); };

    onPopUp(tab->fontPopUp(), [](Tab &t, Holder &h) { h.setFontName(t.fontPopUp()->currentText()); });
    onPopUp(tab->sizePopUp(), [](Tab &t, Holder &h) { h.setFontSize(sizeOf(t.sizePopUp())); });
    onWell(tab->fontColorWell(), [](Tab &t, Holder &h) { h.setForegroundColor(t.fontColorWell()->color()); });
    onWell(tab->backColorWell(), [](Tab &t, Holder &h) { h.setBackgroundColor(t.backColorWell()->color()); });
    // The write function uses the well without a check, so a tab that has this box must have the
    // well too. The same goes for the other boxes that enable a well.
    onBox(tab->backColorCheckBox(), [list](Tab &t, Holder &h) {
        // A plain background colour is the opposite of alternating rows.
        const bool on = t.backColorCheckBox()->isChecked();
        // Ticked stores false here and enables the well; unticked stores true and leaves the
        // background colour as it was.
        if (auto *l = list(h))
            l->setUsesAlternatingRowBackgroundColors(!on);
        t.backColorWell()->setEnabled(on);
    });
    onBox(tab->useBoldForUnreadButton(), [list](Tab &t, Holder &h) {
        if (auto *l = list(h))
            l->setUsesBoldFontForUnread(t.useBoldForUnreadButton()->isChecked());
    });
    onBox(tab->useColorForUnreadButton(), [list](Tab &t, Holder &h) {
        const bool on = t.useColorForUnreadButton()->isChecked();
        if (auto *l = list(h))
            l->setUsesColorFontForUnread(on);
        // Only the flag is stored here. The colour has its own setter below, so it survives while
        // the box is off.
        t.unreadColorWell()->setEnabled(on);
    });
    onWell(tab->unreadColorWell(), [list](Tab &t, Holder &h) {
        if (auto *l = list(h))
            l->setForegroundColorForUnread(t.unreadColorWell()->color());
    });
    onBox(tab->useColorForRemoteButton(), [table](Tab &t, Holder &h) {
        const bool on = t.useColorForRemoteButton()->isChecked();
        if (auto *m = table(h))
            m->setUsesColorFontForRemote(on);
        t.remoteColorWell()->setEnabled(on);
    });
    onWell(tab->remoteColorWell(), [table](Tab &t, Holder &h) {
        if (auto *m = table(h))
            m->setForegroundColorForRemote(t.remoteColorWell()->color());
    });
    onBox(tab->showGridButton(), [table](Tab &t, Holder &h) {
        const bool on = t.showGridButton()->isChecked();
        if (auto *m = table(h))
            m->setDrawsGrid(on);
        t.gridColorWell()->setEnabled(on);
    });
    onWell(tab->gridColorWell(), [table](Tab &t, Holder &h) {
        if (auto *m = table(h))
            m->setGridColor(t.gridColorWell()->color());
    });
    // The fixed pitch setters belong to the basic holder, so no cast is needed, unlike for the
    // printer font.
    onPopUp(tab->fixedFontPopUp(), [](Tab &t, Holder &h) { h.setFixedPitchFontName(t.fixedFontPopUp()->currentText()); });
    onPopUp(tab->fixedSizePopUp(), [](Tab &t, Holder &h) { h.setFixedPitchFontSize(sizeOf(t.fixedSizePopUp())); });
    onPopUp(tab->printerFontPopUp(), [viewer](Tab &t, Holder &h) {
        if (auto *v = viewer(h))
            v->setPrinterFontName(t.printerFontPopUp()->currentText());
    });
    onPopUp(tab->printerSizePopUp(), [viewer](Tab &t, Holder &h) {
        if (auto *v = viewer(h))
            v->setPrinterFontSize(sizeOf(t.printerSizePopUp()));
    });
    onWell(tab->linkColorWell(), [viewer](Tab &t, Holder &h) {
        if (auto *v = viewer(h))
            v->setLinkColor(t.linkColorWell()->color());
    });
    onBox(tab->underlineLinksCheckBox(), [viewer](Tab &t, Holder &h) {
        if (auto *v = viewer(h))
            v->setUnderlinesLinks(t.underlineLinksCheckBox()->isChecked());
    });
    onBox(tab->useColorForQuoteButton(), [viewer](Tab &t, Holder &h) {
        // Turned off, the level colours stay stored for the next time.
        const bool on = t.useColorForQuoteButton()->isChecked();
        if (auto *v = viewer(h))
            v->setUsesColorQuotedText(on);
        // Levels count from 1, and a tab with this box must have all three wells.
        for (int depth = 1; depth <= 3; ++depth)
            t.levelColorWell(depth)->setEnabled(on);
    });
    for (int depth = 1; depth <= 3; ++depth) {
        // depth is captured by value, so each connection keeps its own level: the second well
        // always calls setColor(colour, 2).
        onWell(tab->levelColorWell(depth), [viewer, depth](Tab &t, Holder &h) {
            if (auto *v = viewer(h))
                v->setColor(t.levelColorWell(depth)->color(), depth);
        });
    }
}

namespace {

// Q_OBJECT in a .cpp file needs the .moc include at the end, or the plugin class has no
// meta-object code.
class ZStylingPreferencePaneFactory : public QObject, public ZPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZPreferencePaneFactory_iid)
    Q_INTERFACES(ZPreferencePaneFactory)
public:
    // The bundle is not used. The caller owns the pane, which has no widgets until loadMainView is
    // called.
    std::unique_ptr<ZPreferencePane> createPane(const std::shared_ptr<ZBundle> &) override
    {
        return std::make_unique<ZStylingPreferencePane>();
    }
};

} // namespace

#include "ZStylingPreferencePane.moc"
