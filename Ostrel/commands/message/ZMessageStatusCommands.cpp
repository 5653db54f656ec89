/*
 * Changes flags, labels, junk marks and the reading charset of messages, run by run.
 * statusForEachRun cuts the list by folder, tests the abort and hands each run to the work with
 * the command's own folder, or with null when the run lies outside the command's folders; then
 * statusEachMessage changes the messages singly. Flag changes meant for a folder pass through
 * statusChangeFlags, which picks the IMAP road or the folder itself. The junk command walks its
 * runs itself, because it loads, teaches or judges each message before marking it.
 */
#include "Ostrel/commands/message/ZMessageStatusCommands.h"

#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/commands/message/ZJunkJudging.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

#include <mutex>

Z_DEFINE_CLASS(ZMessageFlagsChangeCommand, ZMessageCommand, 0) {}
Z_DEFINE_CLASS(ZMessageLabelChangeCommand, ZMessageFlagsChangeCommand, 0) {}
Z_DEFINE_CLASS(ZJunkCommand, ZMessageCommand, 0) {}
Z_DEFINE_CLASS(ZMessageCharsetChangeCommand, ZMessageCommand, 0) {}

namespace {

// The junk manager of the program as a judge.
class ZJunkSortManagerJudge : public ZJunkJudging {
public:
    bool isAvailable() override { return ZJunkSortManager::sharedJunkSortManager()->isAvailable(); }
    bool isJunkSortingEnabled() override { return ZJunkSortProperty::sharedProperty()->isJunkSortingEnabled(); }
    void markMessageAsJunk(const std::shared_ptr<ZMessage> &message) override
    {
        ZJunkSortManager::sharedJunkSortManager()->markMessageAsJunk(message);
    }
    void markMessageAsNotJunk(const std::shared_ptr<ZMessage> &message) override
    {
        ZJunkSortManager::sharedJunkSortManager()->markMessageAsNotJunk(message);
    }
    bool isJunkMessage(const std::shared_ptr<ZMessage> &message, bool recheck) override
    {
        return ZJunkSortManager::sharedJunkSortManager()->isJunkMessage(message, recheck ? ZJunkRecheck::Yes
                                                                                          : ZJunkRecheck::No);
    }
};

std::mutex s_judgeMutex;
std::shared_ptr<ZJunkJudging> s_judge; // guarded by s_judgeMutex

bool statusSameFlags(const std::shared_ptr<ZFlags> &a, const std::shared_ptr<ZFlags> &b)
{
    return a == b || (a && b && a->isEqualToFlags(b.get()));
}

// Each message on its own (outside the command's folders): one that left
// its folder meanwhile is skipped.
template <typename Change>
void statusEachMessage(const ZCommand &command, const ZMessageList &run, const Change &change)
{
    for (const auto &message : run) {
        if (command.hasAborted())
            return;
        try {
            change(*message);
        } catch (const ZException &e) {
            // Only the removed-message exception is swallowed; any other ends the loop and reaches
            // statusForEachRun, which may still take it for a vanished folder.
            if (!zb::isName(e, ZMessageRemovedException))
                throw;
        }
    }
}

// Each run with its own folder, the abort tested before each; a run whose
// folder went meanwhile is skipped.
template <typename Work> void statusForEachRun(ZMessageCommand &command, const Work &work)
{
    for (const ZMessageList &run : command.messageChunks()) {
        if (command.hasAborted())
            return;
        // A run is never empty, since messageChunks starts one only to put a message in it, so
        // first() has a message to give.
        const std::shared_ptr<ZFolder> folder = command.folderForFolder(run.first()->folder());
        try {
            work(run, folder);
        } catch (const ZException &e) {
            if (!ZMessageCommand::isFolderNotFound(e, folder))
                throw;
        }
    }
}

void statusChangeFlags(ZCommand &command, const std::shared_ptr<ZFlags> &add, const std::shared_ptr<ZFlags> &remove,
                       const ZMessageList &messages, const std::shared_ptr<ZFolder> &folder)
{
    // The road gets both sets in one call. For other folders removal comes first, so a flag named
    // in both sets ends up set.
    if (const auto imap = ZMessageCommand::IMAPAccountOfFolder(folder)) {
        ZIMAPRoad::addFlags(command, add, remove, messages, folder, imap);
        return;
    }
    if (remove)
        folder->removeFlags(remove, messages);
    if (add)
        folder->addFlags(add, messages);
}

const QString junkFlagName = QStringLiteral("Junk");
const QString notJunkFlagName = QStringLiteral("NotJunk");

} // namespace

ZJunkJudging::~ZJunkJudging() = default;

std::shared_ptr<ZJunkJudging> ZJunkJudging::sharedJudge()
{
    // Made under the lock, so two threads asking first get the same judge. After
    // setSharedJudge(nullptr) the next call makes a fresh one.
    std::lock_guard guard(s_judgeMutex);
    if (!s_judge)
        s_judge = std::make_shared<ZJunkSortManagerJudge>();
    return s_judge;
}

void ZJunkJudging::setSharedJudge(std::shared_ptr<ZJunkJudging> judge)
{
    std::lock_guard guard(s_judgeMutex);
    s_judge = std::move(judge);
}

// --- Flags and labels

ZMessageFlagsChangeCommand::ZMessageFlagsChangeCommand(const ZMessageList &messages, const ZFolderList &folders,
                                                       const std::shared_ptr<ZFlags> &flagsToAdd,
                                                       const std::shared_ptr<ZFlags> &flagsToRemove)
    : ZMessageCommand(messages, folders),
      _flagsToAdd(flagsToAdd ? ZFlags::flagsWithFlags(flagsToAdd.get()) : nullptr),
      _flagsToRemove(flagsToRemove ? ZFlags::flagsWithFlags(flagsToRemove.get()) : nullptr)
{
}

QString ZMessageFlagsChangeCommand::statusMessage() const
{
    return ZLocalizedString("Command", "Updating message status...");
}

QString ZMessageFlagsChangeCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while updating message status.");
}

bool ZMessageFlagsChangeCommand::isEqual(const ZObject &other) const
{
    if (!ZMessageCommand::isEqual(other))
        return false;
    const auto *command = dynamic_cast<const ZMessageFlagsChangeCommand *>(&other);
    return command && statusSameFlags(command->_flagsToAdd, _flagsToAdd) &&
           statusSameFlags(command->_flagsToRemove, _flagsToRemove);
}

void ZMessageFlagsChangeCommand::doInvoke()
{
    if (messages().isEmpty())
        return;
    notifyStatusDidChangeWithFormat(statusMessage());
    statusForEachRun(*this, [this](const ZMessageList &run, const std::shared_ptr<ZFolder> &folder) {
        if (folder) {
            statusChangeFlags(*this, _flagsToAdd, _flagsToRemove, run, folder);
            return;
        }
        statusEachMessage(*this, run, [this](ZMessage &message) {
            // A run outside the command's folders: remove before add, the same order
            // statusChangeFlags uses for a folder without an IMAP account.
            if (_flagsToRemove)
                message.removeFlags(_flagsToRemove);
            if (_flagsToAdd)
                message.addFlags(_flagsToAdd);
        });
    });
}

namespace {
std::shared_ptr<ZFlags> labelFlagsToAdd(qint64 number)
{
    // 3 gives the user flag Label3; 0 or 8 gives null, which the flags change reads as nothing to
    // add.
    return number >= 1 && number <= 7 ? ZFlags::flagsWithUserFlag(QStringLiteral("Label%1").arg(number)) : nullptr;
}
std::shared_ptr<ZFlags> labelFlagsToRemove(qint64 number)
{
    QStringList names;
    // For 3 this names Label1, Label2 and Label4 to Label7, so the message is left with one label;
    // for 0 no n matches and all seven are named.
    for (qint64 n = 1; n <= 7; ++n)
        if (n != number)
            names << QStringLiteral("Label%1").arg(n);
    return ZFlags::flagsWithSystemFlags(0, names);
}
} // namespace

// The number itself is not kept: it lives on as the two flag sets, and the inherited isEqual
// compares those. Commands for 0 and for 9 on equal messages are therefore equal, both adding
// nothing and removing all seven labels.
ZMessageLabelChangeCommand::ZMessageLabelChangeCommand(const ZMessageList &messages, const ZFolderList &folders,
                                                       qint64 labelNumber)
    : ZMessageFlagsChangeCommand(messages, folders, labelFlagsToAdd(labelNumber), labelFlagsToRemove(labelNumber))
{
}

QString ZMessageLabelChangeCommand::statusMessage() const
{
    return ZLocalizedString("Command", "Updating labels...");
}

QString ZMessageLabelChangeCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while updating labels.");
}

// --- Junk

ZJunkCommand::ZJunkCommand(const ZMessageList &messages, const ZFolderList &folders, quint64 action)
    : ZMessageCommand(messages, folders), _action(action)
{
}

QString ZJunkCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while updating junk status.");
}

bool ZJunkCommand::isEqual(const ZObject &other) const
{
    if (!ZMessageCommand::isEqual(other))
        return false;
    const auto *command = dynamic_cast<const ZJunkCommand *>(&other);
    return command && command->_action == _action;
}

void ZJunkCommand::doInvoke()
{
    const QList<ZMessageList> runs = messageChunks();
    if (runs.isEmpty())
        return;
    const quint64 total = quint64(messages().size());
    const std::shared_ptr<ZJunkJudging> judge = ZJunkJudging::sharedJudge();
    // When the engine is unavailable or sorting is off, nothing is taught or asked and the Junk
    // bit alone decides the mark.
    const bool usable = judge->isAvailable() && judge->isJunkSortingEnabled();
    // Masking with 3 leaves the Teach and Junk bits: markAsNotJunk gives 1 and teaches good,
    // markAsJunk gives 3 and teaches junk, checkAgain (4) gives 0 and teaches neither. Junk
    // without Teach gives 2, which changes the flags only.
    const bool teachGood = usable && (_action & 3) == Teach;
    const bool teachJunk = usable && (_action & 3) == (Teach | Junk);
    const bool recheck = usable && (_action & Recheck);
    const QString format = usable && _action == Recheck
                               ? ZLocalizedString("Command", "Checking junk status (%lu/%lu)...")
                               : ZLocalizedString("Command", "Updating junk status (%lu/%lu)...");
    quint64 k = 1;
    const auto junkFlag = ZFlags::flagsWithUserFlag(junkFlagName);
    for (const ZMessageList &run : runs) {
        if (hasAborted())
            return;
        const std::shared_ptr<ZFolder> folder = folderForFolder(run.first()->folder());
        try {
            for (const auto &message : run) {
                if (hasAborted())
                    return;
                notifyStatusDidChangeWithFormat(format, k, total);
                ++k;
                try {
                    // The body is fetched before the engine is taught or asked about the message.
                    // An abort cancels this download through the base class; an offline account
                    // raises, and the inner handler passes that on since it is no removed message.
                    loadMessages({message});
                    if (teachGood)
                        judge->markMessageAsNotJunk(message);
                    if (teachJunk)
                        judge->markMessageAsJunk(message);
                    // A verdict asked again overrides the Junk bit. Teaching comes first, so with
                    // both bits set the engine answers after having been taught the message.
                    const bool junk = recheck ? judge->isJunkMessage(message, true) : (_action & Junk) != 0;
                    // Flags are touched only where the mark differs, which spares an IMAP account
                    // needless changes. A message without Junk that is found good stays as it is
                    // and gets no NotJunk.
                    if (junk != message->flags()->containsFlags(junkFlag.get()))
                        changeJunkMark(junk, message, folder);
                } catch (const ZException &e) {
                    if (!zb::isName(e, ZMessageRemovedException))
                        throw;
                }
            }
        } catch (const ZException &e) {
            // Gives up the rest of this run and goes on with the next; the inner handler keeps a
            // single removed message from costing its neighbours their turn.
            if (!isFolderNotFound(e, folder))
                throw;
        }
    }
}

void ZJunkCommand::changeJunkMark(bool junk, const std::shared_ptr<ZMessage> &message,
                                  const std::shared_ptr<ZFolder> &folder)
{
    // The two flags exclude each other: junk adds Junk and removes NotJunk, not junk does the
    // reverse, so the change does not leave a message with both.
    const auto add = ZFlags::flagsWithUserFlag(junk ? junkFlagName : notJunkFlagName);
    const auto remove = ZFlags::flagsWithUserFlag(junk ? notJunkFlagName : junkFlagName);
    if (!folder) {
        // Outside the command's folders the message itself changes, as the
        // flags change does.
        message->removeFlags(remove);
        message->addFlags(add);
        return;
    }
    statusChangeFlags(*this, add, remove, {message}, folder);
}

// --- Charset

ZMessageCharsetChangeCommand::ZMessageCharsetChangeCommand(const ZMessageList &messages, const ZFolderList &folders,
                                                           const QString &charset)
    : ZMessageCommand(messages, folders), _charset(charset)
{
}

QString ZMessageCharsetChangeCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while updating text encodings.");
}

bool ZMessageCharsetChangeCommand::isEqual(const ZObject &other) const
{
    if (!ZMessageCommand::isEqual(other))
        return false;
    const auto *command = dynamic_cast<const ZMessageCharsetChangeCommand *>(&other);
    // QString's == takes a null and an empty string as equal, but null has the meaning of clearing
    // the charset here, so nullness is compared separately.
    return command && command->_charset.isNull() == _charset.isNull() && command->_charset == _charset;
}

void ZMessageCharsetChangeCommand::doInvoke()
{
    statusForEachRun(*this, [this](const ZMessageList &run, const std::shared_ptr<ZFolder> &folder) {
        if (folder) {
            // The whole run goes to the folder in one call, whatever its account; no IMAP road is
            // taken as it is for flags.
            folder->setCorrectedCharset(_charset, run);
            return;
        }
        statusEachMessage(*this, run, [this](ZMessage &message) { message.setCorrectedCharset(_charset); });
    });
}
