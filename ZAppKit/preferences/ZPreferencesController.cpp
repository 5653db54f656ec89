/*
 * Runs the preferences window, which shows one view at a time: the overview of all panes, a
 * loading notice or a pane's main view. Reloading finds the bundles, sorts or groups them and
 * builds a new overview; choosing an icon or a toolbar action leads to a pane, which is made on
 * first use and then kept. Before a pane is left, mayLeavePane() asks it, and an action it does
 * not allow at once is stored until paneDoUnselect() or paneCancelUnselect() settles it.
 * _selectedIdentifier tells which pane is selected, holds showAllIdentifier for the overview, and
 * is null in between.
 */
#include "ZAppKit/preferences/ZPreferencesController.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/controls/ZToolbarKeyboard.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZAppKit/extensions/ZToolbarExtensions.h"
#include "ZAppKit/preferences/ZPreferencePane.h"
#include "ZAppKit/preferences/ZPreferencePaneInfo.h"
#include "ZAppKit/preferences/ZPreferencePaneLoader.h"
#include "ZAppKit/preferences/ZPreferencesIconView.h"
#include "ZAppKit/preferences/ZPreferencesWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int overviewWidth = 400;
const char selectPaneLogName[] = "-[ZPreferencesController selectPaneWithIdentifier:]";
QPointer<ZPreferencesController> sharedController;

QVariant bundleResource(const std::shared_ptr<ZBundle> &bundle, const char *name)
{
    // Without a resource bundle the program's main bundle is searched. A missing or unreadable
    // list gives an invalid QVariant, which the callers convert to an empty list or map.
    const QString path = (bundle ? bundle : ZBundle::mainBundle())->pathForResource(QString::fromLatin1(name),
                                                                 QStringLiteral("plist"));
    if (path.isNull())
        return QVariant();
    try {
        return ZPropertyList::readFile(path);
    } catch (const ZException &e) {
        ZLog("%@: %@", path, e.reason());
        return QVariant();
    }
}

// Listed panes first, in list order; the rest by label.
void sortPanes(std::vector<std::shared_ptr<ZBundle>> &bundles, const QStringList &order)
{
    // With the order B, A the bundles A, C, B become B, A, C. When just one of two is listed, it
    // goes first. The stable sort keeps panes with equal labels in the order they were found.
    std::stable_sort(bundles.begin(), bundles.end(), [&](const auto &a, const auto &b) {
        const qsizetype ia = order.indexOf(a->bundleIdentifier());
        const qsizetype ib = order.indexOf(b->bundleIdentifier());
        if (ia >= 0 && ib >= 0)
            return ia < ib;
        if (ia >= 0 || ib >= 0)
            return ia >= 0;
        return QString::localeAwareCompare(zak::preferencePaneLabel(*a),
                                           zak::preferencePaneLabel(*b)) < 0;
    });
}

} // namespace

ZPreferencesController *ZPreferencesController::sharedPreferencesController()
{
    // The pointer clears itself when the controller is deleted, so a later call makes a new one.
    if (!sharedController) {
        sharedController = new ZPreferencesController;
        // The window must go while widgets may still be deleted.
        if (ZApplication *app = ZApplication::sharedApplication()) {
            ZPreferencesController *controller = sharedController;
            // The controller is also the connection's context: if it is destroyed earlier, the
            // connection goes with it and nothing is deleted twice.
            QObject::connect(app, &ZApplication::aboutToBeDestroyed, controller,
                             [controller] { delete controller; });
        }
    }
    return sharedController;
}

ZPreferencesController::ZPreferencesController()
    : QObject(qApp)
    , _searchPaths{QStringLiteral("Contents/PreferencePanes")}
    , m_errorPresenter([](const QString &title, const QString &message) {
        QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok);
        // The message contains a pane's name, which must not be read as rich text.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    })
{
}

ZPreferencesController::~ZPreferencesController()
{
    // The panes go first, since the window would otherwise delete views that belong to them.
    dropPanes();
    delete m_window.data();
}

ZPreferencesWindow *ZPreferencesController::window()
{
    // The window is built on first request, and the bundles are searched as part of that.
    if (!m_window)
        loadWindow();
    return m_window;
}

void ZPreferencesController::showWindow()
{
    window()->show();
    m_window->raise();
    m_window->activateWindow();
}

void ZPreferencesController::loadWindow()
{
    m_window = new ZPreferencesWindow(this);
    // Views are placed by hand, not by a layout: the window takes the size
    // of the view it shows.
    m_content = new QWidget;
    m_window->setCentralWidget(m_content);

    // The notice shown while a pane loads: stretches above and below keep the icon and text in the
    // middle. It stays a child of the content widget for good and is only shown and hidden.
    _loadingView = new QWidget(m_content);
    _loadingView->resize(400, 150);
    _loadingView->hide();
    auto *layout = new QVBoxLayout(_loadingView);
    _imageView = new QLabel;
    _imageView->setAlignment(Qt::AlignCenter);
    _textField = new QLabel;
    _textField->setTextFormat(Qt::PlainText);
    _textField->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(_imageView);
    layout->addWidget(_textField);
    layout->addStretch();

    // The toolbar never restores a saved arrangement.
    ZUserDefaults::standardUserDefaults().removeObjectForKey(
        QStringLiteral("NSToolbar Configuration ZPreferencesToolbar"));
    m_toolbar = new QToolBar(m_window);
    m_toolbar->setObjectName(QStringLiteral("ZPreferencesToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setAccessibleName(ZLocalizedString("Preferences", "Toolbar"));
    zak::makeToolbarReachableByKeyboard(m_toolbar);
    zak::ZAK_setWantsToolbarContextMenu(m_toolbar, false);
    struct Item {
        const QString &identifier;
        const char *label;
        QIcon image;
        void (ZPreferencesController::*action)();
    };
    const Item items[] = {
        {showAllIdentifier, "Show All", QApplication::windowIcon(), &ZPreferencesController::showAll},
        {showPreviousIdentifier, "Previous", QIcon::fromTheme(QStringLiteral("go-previous")),
         &ZPreferencesController::showPrevious},
        {showNextIdentifier, "Next", QIcon::fromTheme(QStringLiteral("go-next")),
         &ZPreferencesController::showNext},
    };
    // The identifiers become the actions' object names, and each action calls its member function
    // on this controller.
    for (const Item &item : items) {
        QAction *action = m_toolbar->addAction(item.image, ZLocalizedString("Preferences", item.label));
        action->setObjectName(item.identifier);
        connect(action, &QAction::triggered, this, item.action);
    }
    m_window->addToolBar(m_toolbar);
    // This comes last because reloading builds the overview only when m_window is set, and then
    // shows it in the content widget made above.
    reloadBundles();
}

ZPreferencePane *ZPreferencesController::selectedPane() const
{
    // No pane is stored under showAllIdentifier or a cleared identifier, so the result is null
    // while the overview or the loading notice is shown.
    const auto found = _panes.find(_selectedIdentifier);
    return found == _panes.end() ? nullptr : found->second.get();
}

bool ZPreferencesController::mayLeavePane(std::function<void()> action,
                                          std::function<void()> cancellation)
{
    // Set while paneDoUnselect() runs a kept action, which passes through this method again.
    if (m_unselectApproved)
        return true;
    ZPreferencePane *pane = selectedPane();
    // On true the caller carries on by itself and the action passed in is dropped without being
    // run. Otherwise the caller must stop, and the action is kept.
    if (!pane || pane->shouldUnselect() == ZPreferencePane::UnselectNow)
        return true;
    // A newer refused action replaces an older one.
    _doUnselectInvocation = std::move(action);
    _cancelUnselectInvocation = std::move(cancellation);
    return false;
}

void ZPreferencesController::paneDoUnselect()
{
    // A moved-from std::function has no defined content, so it is set to null explicitly. Both
    // slots are empty before the action runs, so a second call finds nothing to repeat.
    auto action = std::move(_doUnselectInvocation);
    _doUnselectInvocation = nullptr;
    _cancelUnselectInvocation = nullptr;
    // The pane has agreed: the kept action does not ask it again.
    if (action) {
        m_unselectApproved = true;
        action();
        m_unselectApproved = false;
    }
}

void ZPreferencesController::paneCancelUnselect()
{
    auto cancellation = std::move(_cancelUnselectInvocation);
    _doUnselectInvocation = nullptr;
    _cancelUnselectInvocation = nullptr;
    // An action kept without a cancellation is simply forgotten.
    if (cancellation)
        cancellation();
}

void ZPreferencesController::dropPanes()
{
    // The panes own their views: take them out of the window first.
    for (auto &[identifier, pane] : _panes) {
        // Only views that still sit in the content widget are taken out; a pane may have no view
        // yet, and there is no content widget before the window is built.
        if (QWidget *view = pane->mainView(); view && m_content && view->parentWidget() == m_content) {
            view->hide();
            view->setParent(nullptr);
        }
    }
    _panes.clear();
}

void ZPreferencesController::findBundles()
{
    _bundles = zak::findPreferencePaneBundles(_searchPaths);
    // The groups come first because they decide on the sorting: the "NSPrefPanes" order counts
    // only when no group has a pane.
    buildGroups();
    if (_groups.empty())
        sortPanes(_bundles, bundleResource(m_resourceBundle, "NSPrefPanes").toStringList());
    dropPanes();
    // With the identifier cleared, showAll() does not take the overview for already shown, and the
    // kept actions, which refer to the old panes, are dropped below.
    _selectedIdentifier.clear();
    _doUnselectInvocation = nullptr;
    _cancelUnselectInvocation = nullptr;
}

void ZPreferencesController::buildGroups()
{
    _groups.clear();
    if (_bundles.empty())
        return;
    const QVariantList groups = bundleResource(m_resourceBundle, "NSPrefPaneGroups").toMap()
                                    .value(QStringLiteral("groups")).toList();
    // A bundle leaves this list when a group takes it, so a pane named in two groups appears only
    // in the first.
    std::vector<std::shared_ptr<ZBundle>> remaining = _bundles;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QVariantMap info = groups[g].toMap();
        ZPreferencePaneGroup group{info.value(QStringLiteral("identifier")).toString(), info, {}};
        for (const QVariant &identifier : info.value(QStringLiteral("panes")).toList()) {
            const auto found = std::find_if(remaining.begin(), remaining.end(), [&](const auto &b) {
                return b->bundleIdentifier() == identifier.toString();
            });
            if (found != remaining.end()) {
                group.panes.push_back(*found);
                remaining.erase(found);
            }
        }
        const bool last = g == groups.size() - 1;
        // The last group also takes the panes that no group names, sorted by label. With groups
        // [a] and [b] and bundles a, b, c, d, the second group becomes b, c, d.
        if (last && !remaining.empty()) {
            sortPanes(remaining, {});
            group.panes.insert(group.panes.end(), remaining.begin(), remaining.end());
        }
        // Tested after the leftovers are added, so a last group whose own panes are all missing
        // can still appear.
        if (!group.panes.empty())
            _groups.push_back(std::move(group));
    }
}

void ZPreferencesController::reloadBundles()
{
    // If the pane puts off its answer, the whole reload is run again later.
    if (!mayLeavePane([this] { reloadBundles(); }))
        return;
    findBundles();
    if (!m_window)
        return;
    QWidget *overview;
    if (!_groups.empty()) {
        auto *groupView = new ZPreferencesGroupView;
        // The overview is at least 400 wide: a window of 250 gives 400, one of 620 gives 620. The
        // width is set before the groups are handed over.
        groupView->resize(std::max(m_window->width(), overviewWidth), 0);
        groupView->setGroups(_groups);
        connect(groupView, &ZPreferencesGroupView::selectionDidChange, this,
                [this](ZPreferencesIconView *v) { selectPaneWithIdentifier(v->selectedBundle()->bundleIdentifier()); });
        overview = groupView;
    } else {
        auto *icons = new ZPreferencesIconView;
        icons->resize(std::max(m_window->width(), overviewWidth), 0);
        icons->setMargins(QSize(5, 12));
        icons->setBundles(_bundles);
        connect(icons, &ZPreferencesIconView::selectionDidChange, this,
                [this](ZPreferencesIconView *v) { selectPaneWithIdentifier(v->selectedBundle()->bundleIdentifier()); });
        overview = icons;
    }
    delete _mainView.data();
    _mainView = overview;
    showAll();
}

void ZPreferencesController::showView(QWidget *view)
{
    // The view shown before is only hidden, so a pane's view keeps its state until it is selected
    // again.
    if (m_current && m_current != view)
        m_current->hide();
    // setParent() hides a widget, so show() has to follow it.
    if (view->parentWidget() != m_content)
        view->setParent(m_content);
    view->move(0, 0);
    view->show();
    m_current = view;
}

void ZPreferencesController::resizeWindowForView(QWidget *view)
{
    // A view of 400 by 0 has a valid size but an empty one, so its size hint is used instead.
    const QSize size = view->size().isValid() && !view->size().isEmpty() ? view->size()
                                                                          : view->sizeHint();
    // The toolbar takes its height from the window: a view of 500 by 300 under a visible toolbar
    // of 60 needs a window of 500 by 360.
    const int toolbarHeight = m_toolbar && m_toolbar->isVisible() ? m_toolbar->sizeHint().height() : 0;
    const QPoint topLeft = m_window->pos();
    // The limits of the view shown before, possibly a fixed size, would restrict the resize, so
    // they are lifted first.
    m_window->setMinimumSize(0, 0);
    m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_window->resize(size.width(), size.height() + toolbarHeight);
    m_window->move(topLeft);
}

bool ZPreferencesController::selectPaneWithIdentifier(const QString &identifier)
{
    // Only a null identifier is rejected here; an empty one that is not null goes on to the
    // search.
    if (identifier.isNull()) {
        ZLog("%@: nil identifier parameter", selectPaneLogName);
        return false;
    }
    // Choosing the selected pane again succeeds without asking or notifying it.
    if (identifier == _selectedIdentifier)
        return true;
    const auto found = std::find_if(_bundles.begin(), _bundles.end(), [&](const auto &b) {
        return b->bundleIdentifier() == identifier;
    });
    if (found == _bundles.end()) {
        ZLog("%@: the bundle with the identifier '%@' not found", selectPaneLogName, identifier);
        return false;
    }
    // The pane is asked only once the target is known to exist. False can also mean that the
    // change is waiting for the pane's decision.
    if (!mayLeavePane([this, identifier] { selectPaneWithIdentifier(identifier); }))
        return false;
    window();
    const std::shared_ptr<ZBundle> bundle = *found;
    const QString name = bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    _imageView->setPixmap(zak::preferencePaneIcon(bundle).pixmap(QSize(32, 32), m_window->devicePixelRatioF()));
    _textField->setText(ZLocalizedString("Preferences", "Loading %@...").replace(QStringLiteral("%@"), name));
    m_window->setWindowTitle(name);
    // The old pane hears willUnselect() while its view is still shown and didUnselect() after the
    // loading notice has replaced it.
    ZPreferencePane *old = selectedPane();
    if (old)
        old->willUnselect();
    showView(_loadingView);
    if (old)
        old->didUnselect();
    // From here until the new pane is shown nothing counts as selected, so after a failure the
    // same identifier can be tried again and no pane is asked for leave.
    _selectedIdentifier.clear();

    // The entry is created empty on first use. A pane made earlier is reused with its view, until
    // the bundles are searched again.
    auto &slot = _panes[identifier];
    if (!slot)
        slot = zak::makePreferencePane(bundle);
    ZPreferencePane *pane = slot.get();
    QWidget *view = pane ? pane->mainView() : nullptr;
    // The result of loadMainView() only says whether it worked; the view itself is taken from
    // mainView().
    if (pane && !view && pane->loadMainView())
        view = pane->mainView();
    if (!view) {
        // An empty entry is removed, so the next attempt makes the pane anew. A pane that was made
        // but has no view stays, and only its view is tried again. The loading notice remains in
        // the window.
        if (!pane)
            _panes.erase(identifier);
        m_errorPresenter(ZLocalizedString("Preferences", "Preferences Error"),
                         ZLocalizedString("Preferences", "Could not load %@.").replace(QStringLiteral("%@"), name));
        return false;
    }
    resizeWindowForView(view);
    // A pane that does not say counts as not resizable. The limits are set after the resize
    // because resizeWindowForView() clears them.
    _isResizable = pane->isResizable().value_or(false);
    if (_isResizable) {
        if (const auto min = pane->minSize())
            m_window->setMinimumSize(*min);
        if (const auto max = pane->maxSize())
            m_window->setMaximumSize(*max);
    } else {
        m_window->setFixedSize(m_window->size());
    }
    pane->willSelect();
    showView(view);
    pane->didSelect();
    // Recorded last, so selectedPane() does not return the pane while willSelect() and didSelect()
    // run.
    _selectedIdentifier = identifier;
    if (QWidget *first = pane->initialKeyView())
        first->setFocus();
    return true;
}

void ZPreferencesController::showAll()
{
    // Both tests are needed: after a reload the identifier is cleared, and the new overview still
    // has to be shown.
    if (!m_window || !_mainView
        || (m_current == _mainView && _selectedIdentifier == showAllIdentifier))
        return;
    if (!mayLeavePane([this] { showAll(); }))
        return;
    ZPreferencePane *pane = selectedPane();
    if (pane)
        pane->willUnselect();
    showView(_mainView);
    if (pane)
        pane->didUnselect();
    m_window->setWindowTitle(ZLocalizedString("Preferences", "Preferences"));
    resizeWindowForView(_mainView);
    _isResizable = false;
    // The fitted size becomes the minimum and no maximum is set, so the overview can be enlarged
    // but not shrunk.
    m_window->setMinimumSize(m_window->size());
    _mainView->setFocus();
    _selectedIdentifier = showAllIdentifier;
}

void ZPreferencesController::showNeighbour(int step)
{
    std::vector<std::shared_ptr<ZBundle>> order;
    if (_groups.empty()) {
        order = _bundles;
    } else {
        // With groups, the neighbours follow the order in which the overview lists the groups.
        for (const ZPreferencePaneGroup &group : _groups)
            order.insert(order.end(), group.panes.begin(), group.panes.end());
    }
    if (order.empty())
        return;
    const auto found = std::find_if(order.begin(), order.end(), [&](const auto &b) {
        return b->bundleIdentifier() == _selectedIdentifier;
    });
    qsizetype index;
    if (found == order.end()) {
        // With groups, a pane found in no group moves nowhere.
        if (!_groups.empty() && !_selectedIdentifier.isNull() && _selectedIdentifier != showAllIdentifier)
            return;
        // From the overview, Next goes to the first pane and Previous to the last.
        index = step > 0 ? 0 : qsizetype(order.size()) - 1;
    } else {
        const qsizetype n = qsizetype(order.size());
        // Adding n keeps the remainder from being negative: with four panes, one step back from 0
        // gives (0 - 1 + 4) % 4 = 3, and one step on from 3 gives 8 % 4 = 0.
        index = ((found - order.begin()) + step + n) % n;
    }
    // The beep also sounds when the current pane has not agreed to be left yet.
    if (!selectPaneWithIdentifier(order[size_t(index)]->bundleIdentifier()))
        QApplication::beep();
}

void ZPreferencesController::showNext()
{
    showNeighbour(1);
}

void ZPreferencesController::showPrevious()
{
    showNeighbour(-1);
}

ZPreferencesController::TerminateReply ZPreferencesController::applicationShouldTerminate()
{
    // The pane is asked directly rather than through mayLeavePane(), because the reply must tell a
    // delayed answer from a refusal.
    ZPreferencePane *pane = selectedPane();
    if (!pane)
        return TerminateNow;
    switch (pane->shouldUnselect()) {
    case ZPreferencePane::UnselectNow:
        return TerminateNow;
    case ZPreferencePane::UnselectLater:
        // The two slots now hold the application's answer: paneDoUnselect() sends true,
        // paneCancelUnselect() sends false.
        _doUnselectInvocation = [this] { Q_EMIT replyToApplicationShouldTerminate(true); };
        _cancelUnselectInvocation = [this] { Q_EMIT replyToApplicationShouldTerminate(false); };
        return TerminateLater;
    case ZPreferencePane::UnselectCancel:
        break;
    }
    // No decision will follow: the quit is refused at once.
    return TerminateCancel;
}

bool ZPreferencesController::windowShouldClose()
{
    // On true the window may close at once. Otherwise the kept action closes it after the pane
    // agrees; m_unselectApproved is set then, so asking here again passes without a second
    // question. The window may be gone by that time, hence the test.
    return mayLeavePane([this] {
        if (m_window)
            m_window->close();
    });
}
