/*
 * Finds the UIDs of messages in one folder by message ID, by received date or by both. The
 * server's search narrows the folder down with a date window that is wider than asked for; where
 * that may leave wrong matches, the internal dates are fetched and compared exactly. The UIDs and
 * the folder's UIDVALIDITY are stored together as the last step, so a search that raises leaves
 * the earlier results in place.
 */
#include "Ostrel/accountcommands/imap/ZIMAPUIDSearchCommand.h"

#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accountcommands/imap/ZIMAPMessageCommandArguments.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZIMAPUIDSearchCommand, ZIMAPAccountCommand, 0) {}

using namespace ZIMAPMessageCommandArguments;

namespace {

constexpr double secondsPerDay = 86400.0;
// The comparison types of a date term: at or after, before.
constexpr qint64 onOrAfterType = 5;
constexpr qint64 beforeType = 1;

// For a date of 10 May 12:00 the window runs from 9 May 12:00 to before 12 May 12:00. Compared by
// day, that covers 9, 10 and 11 May; with only one day added, the end would be 11 May and that day
// would be left out. When neither a date nor a message ID is given, the term is null.
std::shared_ptr<ZSearchTerm> searchTermFor(const QString &messageID, const std::optional<ZDate> &date)
{
    ZSearchTermList terms;
    if (date) {
        // A day either side at least: servers compare dates in their own
        // time zone, and by day.
        terms << ZAndTerm::termWithTerm(
            ZReceivedDateTerm::termWithType(onOrAfterType, date->addingTimeInterval(-secondsPerDay)),
            ZReceivedDateTerm::termWithType(beforeType, date->addingTimeInterval(2 * secondsPerDay)));
    }
    if (!messageID.isEmpty())
        terms << ZMessageIDTerm::termWithPattern(messageID);
    return terms.isEmpty() ? nullptr : ZAndTerm::termWithTerms(terms);
}

} // namespace

ZIMAPUIDSearchCommand::ZIMAPUIDSearchCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                                             const std::shared_ptr<const ZSequenceSet> &UIDs,
                                             const QString &messageID, const std::optional<ZDate> &date)
    : ZIMAPAccountCommand(std::move(account)),
      _fullName(folderName),
      _UIDSet(copyOfSet(UIDs)),
      _messageID(messageID),
      _date(date)
{
}

QString ZIMAPUIDSearchCommand::errorTitle() const
{
    const auto account = IMAPAccount();
    return zFormat(ZLocalizedString("Command", "Error occurred while searching for messages in the folder \"%@\"."),
                   account ? account->displayNameForFolderNamed(_fullName) : _fullName);
}

bool ZIMAPUIDSearchCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *search = dynamic_cast<const ZIMAPUIDSearchCommand *>(&other);
    return search && search->_fullName == _fullName && sameSet(search->_UIDSet, _UIDSet)
           && search->_messageID == _messageID && search->_date == _date;
}

void ZIMAPUIDSearchCommand::doInvoke()
{
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this](ZIMAPCommandFrame &frame) {
        const std::shared_ptr<ZIMAPFolder> server = frame.serverFolderForUIDs(_fullName);
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Searching for messages..."));
        QList<qint64> matched = server->UIDsMatchingSearchTerm(searchTermFor(_messageID, _date), _UIDSet);
        // The exact check is skipped only when a message ID was given and at most one message
        // matched. Two matches for an ID are told apart by date, and a date on its own is checked
        // even for a single match, because the window spans several days.
        if (_date && !(matched.size() <= 1 && !_messageID.isEmpty())) {
            const auto candidates = ZMutableSequenceSet::sequenceSet();
            for (const qint64 uid : matched)
                candidates->addNumber(quint64(uid));
            // No look-up is made for an empty result; the loop below then has nothing to visit and
            // matched stays empty.
            const ZMessageList messages = matched.isEmpty() ? ZMessageList() : server->messagesWithUIDSet(candidates);
            ZFetchProfile profile;
            // The internal dates of all candidates are asked for in one fetch, before the loop
            // reads them one by one.
            profile.setItems({ZFetchProfileItemInternalDate});
            if (!messages.isEmpty())
                server->fetchItemsInProfile(profile, messages);
            matched.clear();
            for (const auto &message : messages) {
                const auto onServer = std::dynamic_pointer_cast<ZIMAPMessage>(message);
                if (!onServer)
                    continue;
                try {
                    // The comparison is exact: a message received on the same day but at another
                    // time is dropped.
                    if (onServer->receivedDate() == _date)
                        matched << onServer->UID();
                } catch (const ZException &e) {
                    // A message removed from the folder in the meantime is left out, and the
                    // remaining ones are still checked.
                    if (!zb::isName(e, ZMessageRemovedException))
                        throw;
                }
            }
        }
        // In IMAP a UID identifies a message only together with its folder's UIDVALIDITY, so the
        // two are recorded side by side from the same open folder.
        _UIDValidity = server->UIDValidity();
        _matchedUIDs = matched;
    });
}
