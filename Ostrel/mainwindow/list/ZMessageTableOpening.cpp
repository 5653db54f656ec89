// ZMessageTableController: opening a row's message (a viewer window, or the
// composer for drafts and templates) and the tests on the selection that
// the window's menus ask.
#include "Ostrel/mainwindow/list/ZMessageTableController.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/commands/manual/ZMessageOpening.h"
#include "Ostrel/mainwindow/list/ZMessageTableModel.h"
#include "Platform/core/ZException.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

namespace {

// The account a draft or template opens with: the list's, unless its
// senders are none of that account's; then one of the accounts they are
// (the first whose drafts live in the list's account, else the first).
std::shared_ptr<ZMailAccount> editingAccount(const std::shared_ptr<ZMailAccount> &listAccount,
                                             const ZInetAddressList &from)
{
    QList<std::shared_ptr<ZAddress>> addresses(from.cbegin(), from.cend());
    if (listAccount && !listAccount->addressesCommonWithAddresses(addresses).isEmpty())
        return listAccount;
    // Reached when none of the senders belongs to the list's account, or when the list has no
    // account at all.
    const auto manager = ZAccountManager::sharedAccountManager();
    const QList<std::shared_ptr<ZMailAccount>> candidates =
        manager ? manager->mailAccountsWithAddresses(from) : QList<std::shared_ptr<ZMailAccount>>();
    for (const auto &candidate : candidates)
        if (listAccount && candidate->draftAccount() == listAccount)
            return candidate;
    // With no candidates the list's account is used after all, so the result can be null when
    // there is no list account.
    return candidates.isEmpty() ? listAccount : candidates.first();
}

// Made on the first call and handed out by reference, so that setViewerOpener writes the very
// object openMessageAtRow reads, whichever controller is asked.
ZMessageTableController::ViewerOpener &sharedViewerOpener()
{
    static ZMessageTableController::ViewerOpener opener;
    return opener;
}

} // namespace

// Replaces the opener for all controllers at once. Setting an empty function sends
// openMessageAtRow back to ZMessageOpening's shared opener.
void ZMessageTableController::setViewerOpener(ViewerOpener opener)
{
    sharedViewerOpener() = std::move(opener);
}

// Takes one of three routes: the editor for drafts and templates, the viewer opener if one is set,
// else the shared opener. A row outside the model, or one without a message, opens nothing and
// leaves the selection as it is.
void ZMessageTableController::openMessageAtRow(qint64 row)
{
    const ZMessageTreeNode::Ptr node = m_model ? m_model->nodeAtRow(row) : nullptr;
    const std::shared_ptr<ZMessage> message = node ? node->message() : nullptr;
    if (!message)
        return;
    if (node->isDraft() || node->isTemplate()) {
        // Without an editor a draft is not shown in a viewer instead, and its row is not selected.
        if (!m_messageEditor)
            return;
        ZInetAddressList from;
        try {
            from = message->fromAddresses();
        } catch (const ZException &e) {
            if (e.name() == ZMessageRemovedException)
                return; // gone meanwhile
            throw;
        }
        // The cast gives null when the list's account is not a ZMailAccount; editingAccount then
        // goes by the senders alone.
        m_messageEditor(message, editingAccount(std::dynamic_pointer_cast<ZMailAccount>(account()), from));
    } else if (const ViewerOpener &viewerOpener = sharedViewerOpener()) {
        // The opener is outside code that may destroy this controller before it returns. The guard
        // is tested before a member is touched again, m_messageTable below included.
        const QPointer<ZMessageTableController> guard(this);
        viewerOpener(message, this);
        if (!guard)
            return;
    } else {
        const std::shared_ptr<ZMessageOpening> opener = ZMessageOpening::sharedOpener();
        if (!opener)
            return;
        opener->openMessage(message);
    }
    if (!m_messageTable)
        return; // the window closed meanwhile
    // Reached once a route has been taken to its end; the early returns above leave both selection
    // and scroll position alone.
    selectRows({row});
    zak::scrollRowIfInvisible(m_messageTable, row, zak::ZRowPosition::Middle);
}

// With several rows selected, just the first one selectedRows gives is opened.
void ZMessageTableController::openSelectedMessage()
{
    const QList<qint64> rows = selectedRows();
    if (!rows.isEmpty())
        openMessageAtRow(rows.first());
}

// --- Tests on the selection

namespace {

// How the rows decide when some of the listed folders are special and some are not.
enum class Mixed { All, Any };

// Whether the selected rows lie in special folders (under the Trash, on a
// POP3 server): never when no listed folder is one, always when all are,
// else by the rows, all or any of them.
bool selectionTest(const ZMessageTableController &list, const QList<qint64> &rows, const ZFolderList &folders,
                          const std::function<bool(const ZFolder &)> &isSpecial, Mixed mixed)
{
    // Needed for Mixed::All, since all_of over no rows would be true; an empty selection answers
    // no in both modes.
    if (rows.isEmpty())
        return false;
    // Each folder is tested once here, so that the rows need a mere pointer lookup. The raw
    // pointers stay valid because the folder list holds the folders.
    QSet<const ZFolder *> special;
    for (const auto &folder : folders) {
        try {
            // A folder whose test throws counts as not special, and the others are still tested.
            if (folder && isSpecial(*folder))
                special.insert(folder.get());
        } catch (const ZException &) {
        }
    }
    if (special.isEmpty())
        return false;
    // Three folders, all three special: yes without a look at the rows. Two of three: the rows
    // decide. A null or repeated entry also makes the sizes differ and so leaves it to the rows.
    if (special.size() == folders.size())
        return true;
    // A row without a node counts as not special, which fails the All test and adds nothing to the
    // Any test.
    const auto inSpecial = [&](qint64 row) {
        const ZMessageTreeNode::Ptr node = list.model()->nodeAtRow(row);
        return node && special.contains(node->folder().get());
    };
    return mixed == Mixed::All ? std::all_of(rows.cbegin(), rows.cend(), inSpecial)
                               : std::any_of(rows.cbegin(), rows.cend(), inSpecial);
}

} // namespace

// With the Trash and an inbox listed together and one row of each selected, this is false while
// areItemsInTrashSelected is true.
bool ZMessageTableController::areAllSelectedItemsInTrash() const
{
    return selectionTest(*this, selectedRows(), _folders, ostrel::isDescendantOfTrash, Mixed::All);
}

bool ZMessageTableController::areItemsInTrashSelected() const
{
    return selectionTest(*this, selectedRows(), _folders, ostrel::isDescendantOfTrash, Mixed::Any);
}

bool ZMessageTableController::areAllSelectedItemsRemote() const
{
    return selectionTest(*this, selectedRows(), _folders, ostrel::isRemote, Mixed::All);
}

bool ZMessageTableController::areRemoteItemsSelected() const
{
    return selectionTest(*this, selectedRows(), _folders, ostrel::isRemote, Mixed::Any);
}

// One matching row is enough. A row whose content type is null counts as text, in keeping with
// MIME's default of text/plain.
bool ZMessageTableController::areTextItemsSelected() const
{
    for (qint64 row : selectedRows()) {
        const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(row);
        const std::shared_ptr<ZContentType> type = node ? node->contentType() : nullptr;
        if (node && (!type || type->mediaType() == ZMediaTypeText))
            return true;
    }
    return false;
}

// Unlike in areTextItemsSelected, a row without a content type fails the test, and with it the
// whole selection.
bool ZMessageTableController::areAllSelectedItemsComposite() const
{
    const QList<qint64> rows = selectedRows();
    return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [this](qint64 row) {
        const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(row);
        const std::shared_ptr<ZContentType> type = node ? node->contentType() : nullptr;
        return type && (type->mediaType() == ZMediaTypeMultipart || type->mediaType() == ZMediaTypeMessage);
    });
}

// Narrower than areAllSelectedItemsComposite: the type must be message and the subtype partial, so
// a selection that passes here passes there too.
bool ZMessageTableController::areAllSelectedItemsPartial() const
{
    const QList<qint64> rows = selectedRows();
    return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [this](qint64 row) {
        const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(row);
        const std::shared_ptr<ZContentType> type = node ? node->contentType() : nullptr;
        return type && type->mediaType() == ZMediaTypeMessage && type->subType() == ZSubTypePartial;
    });
}
