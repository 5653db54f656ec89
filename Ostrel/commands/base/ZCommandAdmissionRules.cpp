#include "Ostrel/commands/base/ZCommandAdmissionRules.h"

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/core/ZConnectionProperty.h"
#include "Platform/runtime/ZObject.h"

#include <algorithm>

namespace {

using Scopes = QList<ZCommandScope>;

bool in(const ZCommandScope &command, quint32 families)
{
    return (command.family & families) != 0;
}

bool ofSameAccount(const ZCommandScope &a, const ZCommandScope &b)
{
    return a.account && b.account && a.account->isEqual(*b.account);
}

bool ofSameOutgoingServer(const ZCommandScope &a, const ZCommandScope &b)
{
    const ZCommandAccount *one = ostrel::commandAccount(a.account.get());
    const ZCommandAccount *other = ostrel::commandAccount(b.account.get());
    const std::shared_ptr<ZObject> server = one ? one->outgoingServer() : nullptr;
    const std::shared_ptr<ZObject> otherServer = other ? other->outgoingServer() : nullptr;
    return server && otherServer && server->isEqual(*otherServer);
}

template <typename Test> bool any(const Scopes &scopes, Test test)
{
    return std::any_of(scopes.cbegin(), scopes.cend(), test);
}

bool atConnectionLimit(const Scopes &running)
{
    const auto limit = qint64(ZConnectionProperty::sharedProperty()->maxNumberOfConnections());
    const auto busy = std::count_if(running.cbegin(), running.cend(), [](const ZCommandScope &t) {
        return in(t, ZCommandFamily::MailAccount);
    });
    return qint64(busy) >= limit;
}

} // namespace

bool ZCommandAdmissionRules::shouldAdd(const ZJobRoster &roster) const
{
    using namespace ZCommandFamily;
    const ZCommandScope &c = roster.command;
    if (in(c, SendMessages | POP3Account))
        return !roster.equalJobListed;
    if (!in(c, IMAPAccount))
        return true;
    if (roster.equalJobListed)
        return false;
    // While an account is being synchronized no other IMAP command of it is
    // taken: the synchronization does their work.
    const auto synchronizesTheAccount = [&c](const ZCommandScope &t) {
        return in(t, IMAPSynchronize) && ofSameAccount(t, c);
    };
    if (any(roster.waiting, synchronizesTheAccount) || any(roster.running, synchronizesTheAccount))
        return false;
    if (!in(c, IMAPUpdateSubfolders))
        return true;
    const auto coversIt = [&c](const ZCommandScope &t) {
        return in(t, IMAPUpdateSubfolders) && ostrel::coversFolderList(t, c);
    };
    return !any(roster.waiting, coversIt) && !any(roster.running, coversIt);
}

bool ZCommandAdmissionRules::shouldExecute(const ZJobRoster &roster) const
{
    using namespace ZCommandFamily;
    const ZCommandScope &c = roster.command;
    const Scopes &running = roster.running;
    const auto runningOfTheAccount = [&](quint32 family) {
        return any(running, [&](const ZCommandScope &t) { return in(t, family) && ofSameAccount(t, c); });
    };

    if (in(c, SendMessages)) {
        if (atConnectionLimit(running))
            return false;
        // One send per account and per outgoing server; no send while the
        // account receives.
        return !any(running, [&c](const ZCommandScope &t) {
            if (in(t, SendMessages))
                return ofSameAccount(t, c) || ofSameOutgoingServer(t, c);
            return in(t, POP3Account | IMAPCheckMail | IMAPSynchronize) && ofSameAccount(t, c);
        });
    }
    if (in(c, POP3Account))
        return !atConnectionLimit(running) && !runningOfTheAccount(SendMessages) &&
               !runningOfTheAccount(POP3Account);
    if (in(c, IMAPCheckMail | IMAPSynchronize))
        return !atConnectionLimit(running) && !runningOfTheAccount(SendMessages);
    if (in(c, IMAPAccount))
        return !atConnectionLimit(running);
    if (in(c, ManualRule))
        return !any(running, [](const ZCommandScope &t) { return in(t, ManualRule); });
    return true;
}

ZJobAdmissionRules::FailureReport ZCommandAdmissionRules::failureReport(const ZCommandScope &command) const
{
    using namespace ZCommandFamily;
    if (!in(command, Account))
        return FailureReport::Alert;
    // A failed check does not stop the work: the account's floating alert.
    if (in(command, POP3CheckMail | IMAPCheckMail))
        return FailureReport::AccountNonModalAlert;
    return FailureReport::AccountAlert;
}
