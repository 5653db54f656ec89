// The composer's toolbar (the definition "MessageEditor"), its word-wrap
// switch, and the one routine that enables, titles and checks every
// composer menu item and toolbar item from the composer's state.
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/desktop/encodings/ZEncodingButtonController.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZMessage/mime/ZMessage.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace {

QString editorToolbarText(const QString &text)
{
    return ZLocalizedString("Toolbar", text.toUtf8().constData());
}

QIcon editorImageNamed(const QString &name)
{
    // An image missing under its plain name is looked up again with "-symbolic" added. If that
    // fails too, the icon returned is null.
    QIcon image = zak::imageNamed(name, ZBundle::mainBundle());
    if (image.isNull()) image = zak::imageNamed(name + QStringLiteral("-symbolic"), ZBundle::mainBundle());
    return image;
}

// The composer's priority: the X-Priority of its message, 3 when none.
qint64 editorPriority(const std::shared_ptr<ZMessage> &message)
{
    // Values outside 1 to 5 are treated like a missing one: 0 and 7 both give 3, while 2 stays 2.
    // The toolbar button and the menu check marks both use this, so they agree.
    const qint64 priority = message ? message->xPriority() : 0;
    return priority >= 1 && priority <= 5 ? priority : 3;
}

// Watches the toolbar for items put into it (also by customisation).
class ZEditorToolbarWatcher : public QObject {
public:
    // The toolbar is the parent, so the watcher and its callback go away together with it.
    ZEditorToolbarWatcher(QToolBar *toolbar, std::function<void(QAction *)> added)
        : QObject(toolbar), m_added(std::move(added))
    {
        toolbar->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ActionAdded) {
            // The item's view is made after the event: prepare it then.
            QPointer<QAction> item = static_cast<QActionEvent *>(event)->action();
            // The item may be taken out and deleted before the queued call runs, hence the
            // QPointer. A watcher destroyed in the meantime cancels the call, as it is the context
            // object.
            QMetaObject::invokeMethod(this, [this, item] {
                if (item) m_added(item);
            }, Qt::QueuedConnection);
        }
        // The event is watched, not consumed, so the toolbar still handles it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QAction *)> m_added;
};

} // namespace

// One item under validation: a menu item (title, check and tag may
// change) or a toolbar item (only enabled).
struct ZOEditorDocument::ValidatedItem {
    // The action is a selector name with its colon, such as "toggleWordWrap:". One of the two
    // pointers below is set and the other is null, which tells the validator what it may change.
    QString action;
    qint64 tag = 0;
    ZMenuItem *menuItem = nullptr;
    QAction *toolbarItem = nullptr;

    // For a toolbar item this and setOn do nothing, so the validator can call them without asking
    // which kind it has. Toolbar items get their look from setToolbarItemState.
    void setTitle(const char *text) const
    {
        if (menuItem) menuItem->title = ZLocalizedString("Menu", text);
    }
    void setOn(bool on) const
    {
        if (menuItem) menuItem->on = on;
    }
};

void ZOEditorDocument::initToolbar()
{
    // Deleting the former controller first allows the toolbar to be set up again.
    delete _toolbarController;
    _toolbarController = new ZToolbarController(this, QStringLiteral("MessageEditor"), QStringLiteral("Toolbar"), this);
    QToolBar *toolbar = _toolbarController->toolbar(m_window);
    if (!toolbar) return;
    new ZEditorToolbarWatcher(toolbar, [this](QAction *item) { toolbarWillAddItem(item); });
    m_window->addToolBar(toolbar);
    // Items already in the toolbar were added before the watcher listened and raise no event for
    // it, so they are prepared here.
    for (QAction *item : toolbar->actions()) toolbarWillAddItem(item);
}

void ZOEditorDocument::toolbarWillAddItem(QAction *item)
{
    if (!item) return;
    const QString identifier = item->objectName();
    if (identifier == QLatin1String("SetPriority")) {
        // The item is prepared just when it is a widget action holding a tool button with a menu;
        // anything else is left as it is.
        auto *view = qobject_cast<QWidgetAction *>(item);
        auto *button = view ? qobject_cast<QToolButton *>(view->defaultWidget()) : nullptr;
        if (!button || !button->menu()) return;
        // The button takes over the icon and tooltip of the menu entry whose tag equals the
        // priority. A message without X-Priority thus shows the entry with tag 3. The tag is
        // stored on the button as well.
        const qint64 priority = editorPriority(_message);
        for (QAction *entry : button->menu()->actions())
            if (ostrel::menuItemTag(entry) == priority) {
                button->setIcon(entry->icon().isNull() ? button->property("zFaceImage").value<QIcon>() : entry->icon());
                button->setToolTip(entry->toolTip());
                button->setProperty("tag", priority);
            }
    } else if (identifier == QLatin1String("Encoding")) {
        // Its entries are validated as their menu opens, like menu items.
        auto *view = qobject_cast<QWidgetAction *>(item);
        auto *button = view ? qobject_cast<QToolButton *>(view->defaultWidget()) : nullptr;
        // The item can offer its entries in two menus, the one on the button and the one of its
        // menu form. Both are connected, so the entries are up to date whichever opens.
        QList<QMenu *> menus;
        if (button && button->menu()) menus << button->menu();
        if (auto *custom = qobject_cast<ZCustomToolbarItem *>(item); custom && custom->menuFormRepresentation())
            if (QMenu *menu = custom->menuFormRepresentation()->menu()) menus << menu;
        for (QMenu *menu : std::as_const(menus))
            connect(menu, &QMenu::aboutToShow, this, [this, menu] {
                for (QAction *entry : menu->actions())
                    if (!entry->isSeparator()) entry->setEnabled(validateToolbarItem(entry));
            });
    } else if (identifier == QLatin1String("AddAttachments")) {
        auto *droppable = qobject_cast<PWLFileDroppableToolbarItem *>(item);
        ZFileDroppableButton *button = droppable ? droppable->button() : nullptr;
        if (!button) return;
        button->setTreatsFilePackagesAsDirectories(true);
        button->setResolvesAliases(true);
        button->setCanDropDirectories(false);
        button->setCanDropFiles(true);
        button->setAllowsMultipleDrops(true);
    }
}

void ZOEditorDocument::toggleWordWrap(QObject *)
{
    _wraps = !_wraps;
    // Wrapping is part of the document, so switching it counts as an edit.
    updateChangeCount(ChangeDone);
    if (_toolbarController) _toolbarController->validateItems();
}

bool ZOEditorDocument::validateMenuItem(ZMenuItem &item)
{
    // The return value says whether the item is enabled; title, check mark and tag are written
    // into the item along the way.
    ValidatedItem validated{item.action, item.tag, &item, nullptr};
    return validateMenuOrToolbarItem(validated);
}

bool ZOEditorDocument::validateToolbarItem(QAction *item)
{
    if (!item) return false;
    // An item without a "zAction" property has an empty action. It matches no case in the
    // validator and ends up enabled.
    ValidatedItem validated{item->property("zAction").toString(), ostrel::menuItemTag(item), nullptr, item};
    return validateMenuOrToolbarItem(validated);
}

void ZOEditorDocument::setToolbarItemState(QAction *item, bool on)
{
    if (!item || !_toolbarController) return;
    // The texts and images come from the item's toolbar definition. The on state reads "title",
    // "help" and "image", the off state "alternate title" and so on; a value that is missing
    // leaves that part of the item unchanged.
    const QVariantMap definition = _toolbarController->definitionWithIdentifier(item->objectName());
    const QString prefix = on ? QString() : QStringLiteral("alternate ");
    const QString title = definition.value(prefix + QStringLiteral("title")).toString();
    const QString help = definition.value(prefix + QStringLiteral("help")).toString();
    const QString image = definition.value(prefix + QStringLiteral("image")).toString();
    if (!title.isEmpty()) {
        item->setText(editorToolbarText(title));
        item->setIconText(editorToolbarText(title));
    }
    if (!help.isEmpty()) item->setToolTip(editorToolbarText(help));
    // The name of the current image is kept on the item, so repeated validation does not load the
    // same image again.
    if (!image.isEmpty() && item->property("zImageName").toString() != image) {
        item->setProperty("zImageName", image);
        item->setIcon(editorImageNamed(image));
    }
}

// Runs through the known actions and returns whether the item is enabled, adjusting its look on
// the way. The first match decides.
bool ZOEditorDocument::validateMenuOrToolbarItem(ValidatedItem &item)
{
    const QString &action = item.action;
    const bool hasAccount = _account && !m_detached;
    // Cc, Bcc and Reply-To: a row holding text cannot be taken away.
    const struct {
        const char *action;
        qint64 tag;
        // A pointer to the member function that asks for the row's state lets one loop serve the
        // three headers.
        bool (OSTHeaderView::*hidden)() const;
        const char *remove;
        const char *add;
    } rows[] = {
        {"toggleCcHeaderShown:", OSTHeaderView::CcTag, &OSTHeaderView::isCcHeaderHidden, "Remove Cc Header",
         "Add Cc Header"},
        {"toggleBccHeaderShown:", OSTHeaderView::BccTag, &OSTHeaderView::isBccHeaderHidden, "Remove Bcc Header",
         "Add Bcc Header"},
        {"toggleReplyToHeaderShown:", OSTHeaderView::ReplyToTag, &OSTHeaderView::isReplyToHeaderHidden,
         "Remove Reply-To Header", "Add Reply-To Header"},
    };
    for (const auto &row : rows) {
        if (action != QLatin1String(row.action)) continue;
        // Without a header view the row counts as hidden. The test of present in the return below
        // then also keeps _headerView from being used while null.
        const bool present = _headerView && !(_headerView->*row.hidden)();
        item.setTitle(present ? row.remove : row.add);
        item.setOn(present);
        // With Cc hidden the item reads "Add Cc Header" and is enabled. With Cc shown and empty it
        // reads "Remove Cc Header" and is enabled; once the row holds text it is disabled.
        return !present || _headerView->valueForHeaderWithTag(row.tag).isEmpty();
    }
    if (action == QLatin1String("toggleWordWrap:")) {
        item.setOn(_wraps);
        // A toolbar item has no check mark set here, so the state is shown by swapping its title,
        // help and image.
        if (item.toolbarItem) setToolbarItemState(item.toolbarItem, _wraps);
        return true;
    }
    if (action == QLatin1String("toggleRequestingMDN:")) {
        item.setOn(_requestsMDN);
        if (item.toolbarItem) setToolbarItemState(item.toolbarItem, _requestsMDN);
        return true;
    }
    if (action == QLatin1String("toggleStatusShown:")) {
        item.setTitle(showsStatus() ? "Hide Status Bar" : "Show Status Bar");
        return true;
    }
    if (action == QLatin1String("setCharacterEncoding:")) {
        // The Automatic item names the charset the text would get and checks
        // the chosen one; its menu is the one the item sits in.
        if (item.tag == ZEncodingButtonController::tagOfAutomaticMenuItem() && item.toolbarItem)
            if (auto *menu = qobject_cast<QMenu *>(item.toolbarItem->parent()))
                ZEncodingButtonController::updateMenu(menu, _charset, currentCharset());
        return true;
    }
    if (action == QLatin1String("setPriority:")) {
        item.setOn(item.tag == editorPriority(_message));
        return true;
    }
    if (action == QLatin1String("saveDocument:") || action == QLatin1String("saveDocumentAsTemplate:"))
        return hasAccount && hasDraftSaver();
    if (action == QLatin1String("toggleImageContentsShown:")) {
        item.setTitle(showsImageContents() ? "Hide Image Contents" : "Show Image Contents");
        return true;
    }
    if (action == QLatin1String("saveDocumentAs:")) return false;
    if (action == QLatin1String("toggleAllAccountsOnline:")) {
        const bool online = _account && _account->isOnline();
        item.setTitle(online ? "Go Offline" : "Go Online");
        // The tag holds the state to switch to: 0 for an account that is online, 1 for one that is
        // offline. It has to change together with the title.
        if (item.menuItem) item.menuItem->tag = online ? 0 : 1;
        return hasAccount;
    }
    if (action == QLatin1String("toggleAccountsOnline:")) {
        if (item.menuItem) {
            if (!_account) {
                item.menuItem->title = ZLocalizedString("Menu", "Take Accounts Online");
                item.menuItem->tag = 1;
            } else {
                const bool online = _account->isOnline();
                // The account name is filled in after the lookup, because the text with its
                // placeholder is the key in the table.
                item.menuItem->title = ZLocalizedString("Menu", online ? "Take \"%@\" Offline" : "Take \"%@\" Online")
                                           .replace(QStringLiteral("%@"), _account->name());
                item.menuItem->tag = online ? 0 : 1;
            }
        }
        return hasAccount;
    }
    if (action == QLatin1String("sendMessage:")
        || action == QLatin1String("sendMessageLater:"))
        return isSendable() && hasSender();
    if (action == QLatin1String("newDocument:"))
        return bool(ZAccountManager::sharedAccountManager()->defaultMailAccount());
    if (action == QLatin1String("pasteAsQuotation:")) {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        // One usable format is enough: plain text, HTML or RTF. The clipboard may return no data
        // object, which disables the item.
        return data && (data->hasText() || data->hasHtml() || data->hasFormat(QStringLiteral("text/rtf")));
    }
    // Actions without a case of their own are enabled, so a new command that depends on the
    // composer's state needs a case above.
    return true;
}
