/*
 * Finds the user's own replies to the chosen messages and has them opened on the main thread.
 * doInvoke takes one message at a time; findRepliesTo reads what it needs from it, builds an
 * In-Reply-To term and tries one place after another through searchStep, which turns a vanished
 * folder into a plain miss. openRepliesWithTerm runs the actual searches as subcommands, and its
 * true travels back up to end the work for that message. The opener is shared behind a mutex and
 * must be set before a reply can be shown.
 */
#include "Ostrel/commands/manual/ZFindReplyCommand.h"

#include <mutex>

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/commands/folder/ZMessageLoadCommand.h"
#include "Ostrel/commands/manual/ZMessageOpening.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZMainThreadQuestion.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAddressTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZFindReplyCommand, ZMessageCommand, 0) {}

namespace {
std::mutex s_messageOpenerMutex;
std::shared_ptr<ZMessageOpening> s_messageOpener; // guarded by s_messageOpenerMutex

// In-Reply-To AND From one of the user's addresses; the plain term without
// any address.
std::shared_ptr<ZSearchTerm> findReplyFromUserTerm(const std::shared_ptr<ZSearchTerm> &inReplyTo,
                                                   const QStringList &addrSpecs)
{
    // Each address gives one From term, and OR comes in only with two or more: addresses a and b
    // give inReplyTo AND (From a OR From b), a alone gives inReplyTo AND From a.
    ZSearchTermList froms;
    for (const QString &addrSpec : addrSpecs)
        froms << ZFromTerm::termWithAddress(ZInetAddress::initMailboxWithAddrSpec(addrSpec, QString()));
    if (froms.isEmpty())
        return inReplyTo;
    if (froms.size() == 1)
        return ZAndTerm::termWithTerm(inReplyTo, froms.first());
    return ZAndTerm::termWithTerm(inReplyTo, ZOrTerm::termWithTerms(froms));
}

QStringList findReplyAddrSpecs(const std::shared_ptr<ZMailAccount> &account)
{
    const auto sending = account ? account->sendingProperty() : nullptr;
    return sending ? sending->addrSpecs() : QStringList();
}
} // namespace

ZMessageOpening::~ZMessageOpening() = default;

std::shared_ptr<ZMessageOpening> ZMessageOpening::sharedOpener()
{
    // The caller gets its own reference and the lock ends here, so the opener is not called with
    // the mutex held and outlives a replacement made during the call.
    std::lock_guard guard(s_messageOpenerMutex);
    return s_messageOpener;
}

void ZMessageOpening::setSharedOpener(std::shared_ptr<ZMessageOpening> opener)
{
    std::lock_guard guard(s_messageOpenerMutex);
    s_messageOpener = std::move(opener);
}

QString ZFindReplyCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while finding a reply.");
}

void ZFindReplyCommand::doInvoke()
{
    for (const auto &message : messages()) {
        if (hasAborted())
            return;
        findRepliesTo(message);
    }
}

void ZFindReplyCommand::findRepliesTo(const std::shared_ptr<ZMessage> &message)
{
    QString messageID;
    std::shared_ptr<ZMailAccount> own, addressed;
    std::shared_ptr<ZFolder> folder;
    try {
        // These reads share one try: if the message is removed during any of them, only this
        // message is skipped and doInvoke goes on to the next.
        messageID = message->messageID();
        own = ostrel::mailAccountUsingAddress(message, false);
        addressed = ostrel::mailAccountUsingAddress(message, true);
        folder = message->folder();
    } catch (const ZException &e) {
        if (zb::isName(e, ZMessageRemovedException))
            return;
        throw;
    }
    // Without a Message-ID no In-Reply-To can name this message, so there is nothing to search
    // for.
    if (messageID.isEmpty())
        return;
    const std::shared_ptr<ZSearchTerm> term = ZInReplyToTerm::termWithPattern(messageID);
    // When both lookups give the same account, clearing one keeps its Outbox from being searched
    // twice and its addresses from entering the From term twice.
    if (addressed == own)
        addressed = nullptr;

    // Where the user's accounts keep what they sent.
    if (own && searchStep(term, true, [&] { return own->localOutboxFolder(); }))
        return;
    if (addressed && searchStep(term, true, [&] { return addressed->localOutboxFolder(); }))
        return;
    const auto manager = ZAccountManager::sharedAccountManager();
    const qint64 count = manager ? manager->numberOfAccounts() : 0;
    for (qint64 i = 0; i < count && !hasAborted(); ++i) {
        const auto other = std::dynamic_pointer_cast<ZMailAccount>(manager->accountAtIndex(i));
        if (!other || other == own || other == addressed)
            continue;
        if (searchStep(term, true, [&] { return other->localOutboxFolder(); }))
            return;
    }

    // A reply kept beside the message counts only when the user sent it.
    if (!folder)
        return;
    QStringList addrSpecs = findReplyAddrSpecs(own);
    addrSpecs << findReplyAddrSpecs(addressed);
    const auto fromUser = findReplyFromUserTerm(term, addrSpecs);
    searchStep(fromUser, false, [&] { return ZFolder::folderWithFolder(*folder); });
}

template <typename FolderOf>
bool ZFindReplyCommand::searchStep(const std::shared_ptr<ZSearchTerm> &term, bool recursively,
                                   const FolderOf &folderOf)
{
    try {
        // The folder is looked up inside the try, which is why callers pass a function: a folder
        // missing at lookup and one that vanishes during the search both end as false.
        const std::shared_ptr<ZFolder> folder = folderOf();
        if (!folder || !(folder->type() & ZFolder::HoldsMessages))
            return false;
        return openRepliesWithTerm(term, folder, recursively);
    } catch (const ZException &e) {
        if (zb::isName(e, ZFolderNotFoundException))
            return false;
        throw;
    }
}

bool ZFindReplyCommand::openRepliesWithTerm(const std::shared_ptr<ZSearchTerm> &term,
                                            const std::shared_ptr<ZFolder> &folder, bool recursively)
{
    if (!term || !folder || hasAborted())
        return false;
    const quint64 type = folder->type();
    if (type & ZFolder::HoldsMessages) {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Finding a reply in \"%@\"..."),
                                        ostrel::fullDisplayName(*folder));
        auto search = std::make_shared<ZMessageLoadCommand>(folder, term, ZMessageLoadCommand::Quiet);
        invokeSubcommand(search);
        const ZMessageList found = search->messages().value_or(ZMessageList());
        // All matches of this folder are handed over before true ends the search, so several
        // replies in one folder are all opened while later folders are not looked at.
        for (const auto &reply : found)
            open(reply);
        if (!found.isEmpty())
            return true;
    }
    if (!recursively || !(type & ZFolder::HoldsFolders))
        return false;
    const ZFolderList subfolders = folder->foldersWithPattern(QStringLiteral("%"));
    // Each subfolder is searched with its subtree before the sibling listed ahead of it: of A, B
    // and C, C and what lies below it come first, then B, then A.
    for (qsizetype i = subfolders.size() - 1; i >= 0 && !hasAborted(); --i)
        if (openRepliesWithTerm(term, subfolders.at(i), true))
            return true;
    return false;
}

void ZFindReplyCommand::open(const std::shared_ptr<ZMessage> &message)
{
    const auto opener = ZMessageOpening::sharedOpener();
    // The caller still counts the reply as found, so without an opener the search ends at the same
    // folder, with only a log line.
    if (!opener) {
        ZLog("%@: no viewer window can show a reply yet", className());
        return;
    }
    zb::askOnMainThread<bool>(
        [opener, message] {
            opener->openMessage(message);
            return true;
        },
        false);
}
