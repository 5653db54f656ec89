// The commands of ZIMAPProtocol that name mailboxes or messages and the ones
// that answer with data.
#include "ZIMAP/protocol/ZIMAPProtocol.h"

#include <QTimeZone>
#include <utility>

#include "Platform/core/ZException.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/mailbox/ZIMAPACL.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/mailbox/ZIMAPListInfo.h"
#include "ZIMAP/mailbox/ZIMAPMailboxInfo.h"
#include "ZIMAP/mailbox/ZIMAPNamespaces.h"
#include "ZIMAP/mailbox/ZIMAPQuota.h"
#include "ZIMAP/mailbox/ZIMAPStatus.h"
#include "ZIMAP/wire/ZIMAPDateTime.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPResponseInputStream.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/service/ZArgument.h"

namespace {
// One SEARCH answer is one line: room for the numbers of a very large mailbox.
constexpr quint64 maxSearchLineBytes = quint64(256) << 20;

ZIMAPResponse &imap(const std::shared_ptr<ZResponse> &response)
{
    return static_cast<ZIMAPResponse &>(*response);
}

// Matches untagged responses alone, so the tagged completion can never be mistaken for data. The
// key is compared exactly unless the caller asks otherwise.
bool hasKey(const ZIMAPResponse &response, const char *key, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return response.isUntagged() && response.key().compare(QLatin1String(key), cs) == 0;
}

// Puts the prefix before the command word: "FETCH" stays as it is for sequence numbers and becomes
// "UID FETCH" for UIDs.
QString withUID(const char *command, ZIMAPNumbering numbering)
{
    const QString word = QLatin1String(command);
    return numbering == ZIMAPNumbering::UID ? QStringLiteral("UID ") + word : word;
}

// Starts an argument whose first part is the mailbox name; callers add further parts behind it in
// the order the command's syntax wants.
std::shared_ptr<ZArgument> mailboxArgument(const QString &mailbox)
{
    auto argument = ZArgument::argument();
    zimap::addMailbox(*argument, mailbox);
    return argument;
}

// Builds a list of its own. Added to another argument with addArgument it goes out in parentheses,
// as STATUS items and SETQUOTA limits need.
std::shared_ptr<ZArgument> atomList(const QStringList &atoms)
{
    auto list = ZArgument::argument();
    for (const QString &atom : atoms)
        list->addAtom(atom);
    return list;
}

// How many messages a set names, "*" standing for the known count; never
// more than a mailbox may hold.
qint64 countOfSet(const QString &set, qint64 knownExists)
{
    const ZSequenceSet::Ref numbers = ZSequenceSet::sequenceSetWithString(set);
    qint64 count = 0;
    for (const ZSequenceSet::Range &range : numbers->ranges()) {
        // A range may be written backwards, "9:3" meaning the same as "3:9", so the ends are put
        // in order before the subtraction.
        quint64 first = qMin(range.first, range.last);
        quint64 last = qMax(range.first, range.last);
        // The largest number stands for "*". With 500 messages known, "5:*" becomes 5 to 500 and
        // counts 496. The lower end is the floor, so "600:*" counts 1 and the unsigned subtraction
        // cannot wrap.
        if (last == ZSequenceSet::maxNumber)
            last = qMax<quint64>(first, quint64(knownExists));
        // Each range is capped before it is added, and the loop goes on only while the sum is
        // below the cap, so the sum stays under twice the cap and cannot overflow. "1:3,7" gives 3
        // + 1 = 4.
        count += qint64(qMin<quint64>(last - first + 1, quint64(ZIMAPMaxMessageCount)));
        if (count >= ZIMAPMaxMessageCount)
            return ZIMAPMaxMessageCount;
    }
    return count;
}

// Sets the engine's reply bounds for one command and puts them back after.
template <typename Set> class ZReplyLimitsScope {
public:
    // Stores the bounds as they were and sets the response bound higher by raise; the byte bound
    // is set to the value it already had. A bound of 1000 with a raise of 500 lets 1500 responses
    // through.
    ZReplyLimitsScope(Set set, qint64 maxResponses, qint64 maxBytes, qint64 raise)
        : m_set(set), m_maxResponses(maxResponses), m_maxBytes(maxBytes)
    {
        m_set(maxResponses + raise, maxBytes);
    }
    // Runs on an exception as well, so a command that fails does not leave its wider bound to the
    // next one.
    ~ZReplyLimitsScope() { m_set(m_maxResponses, m_maxBytes); }
    // A copy would put the old bounds back when it is destroyed, perhaps while the command is
    // still running.
    ZReplyLimitsScope(const ZReplyLimitsScope &) = delete;
    ZReplyLimitsScope &operator=(const ZReplyLimitsScope &) = delete;

private:
    Set m_set;
    qint64 m_maxResponses;
    qint64 m_maxBytes;
};
} // namespace

// With 200 messages known, "1:50" gives 50 and "1:900" gives 200. While no count is known the
// result is 0 and the bound is not raised.
qint64 ZIMAPProtocol::believableCountOfSet(const QString &set) const
{
    // A FETCH or STORE answers once per message of the mailbox at most: a
    // set as wide as the numbers go cannot make the bound wider than that.
    return qMin(countOfSet(set, _knownExists), _knownExists);
}

template <typename Take>
void ZIMAPProtocol::runDataCommand(const QString &command, const std::shared_ptr<ZArgument> &argument,
                                   Take take)
{
    // The completion is not judged yet: data must be taken and the remaining responses handed on
    // before handleResult may raise.
    const ZResponseList responses = responsesForCommand(command, argument);
    noteExists(responses);
    const std::shared_ptr<ZResponse> &last = responses.last();
    ZResponseList rest;
    for (const auto &r : responses) {
        // After a refusal take is not asked at all, so the caller's result stays untouched and
        // every response goes to the handlers. After an OK the completion is offered too; the
        // hasKey tests turn it down because it is tagged.
        if (last->isOK() && take(imap(r)))
            continue;
        // take may have moved the cursor before declining, so it is put back for the handlers to
        // parse from the start.
        r->reset();
        rest << r;
    }
    notifyHandlersOfResponses(rest);
    handleResult(last);
}

// Serves the commands whose whole argument is one mailbox name. The reply is searched for EXISTS
// because a server may report on the selected mailbox during any command.
void ZIMAPProtocol::sendMailboxCommand(const QString &command, const QString &mailbox)
{
    noteExists(sendCommand(command, mailboxArgument(mailbox)));
}

// Parses the whole reply first, then settles the state, then informs the handlers, and judges
// last. The state has to change before handleResult, which raises on a refusal and would otherwise
// leave the old mailbox marked as selected.
std::shared_ptr<ZIMAPMailboxInfo> ZIMAPProtocol::selectOrExamine(const QString &command, const QString &mailbox)
{
    const ZResponseList responses = responsesForCommand(command, mailboxArgument(mailbox));
    ZResponseList remaining;
    std::shared_ptr<ZIMAPMailboxInfo> info = ZIMAPMailboxInfo::initWithResponses(responses, &remaining);
    if (responses.last()->isOK()) {
        enterState(SelectedState);
        // A null name is stored as an empty one, since null here means that no mailbox is
        // selected.
        _selectedMailbox = mailbox.isNull() ? QStringLiteral("") : mailbox;
        // The count is replaced, not raised, as it belongs to the mailbox just opened. The lower
        // limit of 0 covers a negative value from the info object.
        _knownExists = qMax<qint64>(info->EXISTS(), 0);
    } else if (_state == SelectedState) {
        enterState(AuthenticatedState);
    }
    notifyHandlersOfResponses(remaining);
    handleResult(responses.last());
    return info;
}

std::shared_ptr<ZIMAPMailboxInfo> ZIMAPProtocol::select(const QString &mailbox)
{
    return selectOrExamine(QStringLiteral("SELECT"), mailbox);
}

std::shared_ptr<ZIMAPMailboxInfo> ZIMAPProtocol::examine(const QString &mailbox)
{
    return selectOrExamine(QStringLiteral("EXAMINE"), mailbox);
}

void ZIMAPProtocol::create(const QString &mailbox)
{
    sendMailboxCommand(QStringLiteral("CREATE"), mailbox);
}

void ZIMAPProtocol::deleteMailbox(const QString &mailbox)
{
    sendMailboxCommand(QStringLiteral("DELETE"), mailbox);
}

// The order matters: the old name goes first, the new one second.
void ZIMAPProtocol::rename(const QString &oldName, const QString &newName)
{
    auto argument = mailboxArgument(oldName);
    zimap::addMailbox(*argument, newName);
    sendCommand(QStringLiteral("RENAME"), argument);
}

void ZIMAPProtocol::subscribe(const QString &mailbox)
{
    sendMailboxCommand(QStringLiteral("SUBSCRIBE"), mailbox);
}

void ZIMAPProtocol::unsubscribe(const QString &mailbox)
{
    sendMailboxCommand(QStringLiteral("UNSUBSCRIBE"), mailbox);
}

// Shared by LIST and LSUB, whose responses carry the command's own word as key; an LSUB line
// arriving during a LIST therefore goes to the handlers.
QList<std::shared_ptr<ZIMAPListInfo>> ZIMAPProtocol::listCommand(const QString &command, const QString &reference,
                                                                 const QString &pattern)
{
    auto argument = mailboxArgument(reference);
    // The pattern is encoded like a mailbox name. The wildcards "*" and "%" are printable ASCII,
    // which modified UTF-7 leaves as they are.
    zimap::addMailbox(*argument, pattern);
    QList<std::shared_ptr<ZIMAPListInfo>> infos;
    runDataCommand(command, argument, [&](ZIMAPResponse &r) {
        if (!hasKey(r, command.toLatin1().constData(), Qt::CaseInsensitive))
            return false;
        auto info = ZIMAPListInfo::initWithResponse(&r);
        // A line that gives no info object is declined, so runDataCommand rewinds it and passes it
        // to the handlers.
        if (info)
            infos << info;
        return info != nullptr;
    });
    return infos;
}

QList<std::shared_ptr<ZIMAPListInfo>> ZIMAPProtocol::list(const QString &reference, const QString &pattern)
{
    return listCommand(QStringLiteral("LIST"), reference, pattern);
}

QList<std::shared_ptr<ZIMAPListInfo>> ZIMAPProtocol::lsub(const QString &reference, const QString &pattern)
{
    return listCommand(QStringLiteral("LSUB"), reference, pattern);
}

std::shared_ptr<ZIMAPStatus> ZIMAPProtocol::status(const QString &mailbox, const std::optional<QStringList> &items)
{
    auto argument = mailboxArgument(mailbox);
    // The items form a nested list behind the mailbox name. The default items stand in for an
    // absent list alone; an empty list given by the caller is sent as it is.
    argument->addArgument(atomList(items ? *items : ZIMAPStatus::defaultItems()));
    std::shared_ptr<ZIMAPStatus> result;
    runDataCommand(QStringLiteral("STATUS"), argument, [&](ZIMAPResponse &r) {
        if (!hasKey(r, "STATUS"))
            return false;
        // Each STATUS response is read with the result so far at hand, and what comes back
        // replaces it. One that cannot be read leaves the result alone and goes to the handlers.
        auto next = ZIMAPStatus::initWithResponse(&r, result.get());
        if (next)
            result = next;
        return next != nullptr;
    });
    return result;
}

void ZIMAPProtocol::append(const QString &mailbox, const ZIMAPAppendMessage &message,
                           std::shared_ptr<ZIMAPAppendUID> *appendUID)
{
    multiappend(mailbox, {message}, appendUID);
}

void ZIMAPProtocol::multiappend(const QString &mailbox, const QList<ZIMAPAppendMessage> &messages,
                                std::shared_ptr<ZIMAPAppendUID> *appendUID)
{
    auto argument = mailboxArgument(mailbox);
    // Each message adds its optional flags, its optional date and its literal, in this order,
    // which the APPEND syntax fixes. Two messages, the second without flags or date, give:
    // mailbox, flags, date, literal, literal.
    for (const ZIMAPAppendMessage &m : messages) {
        if (!m.flagList.isNull())
            argument->addAtom(m.flagList);
        // The date is written in the system's time zone.
        if (m.date)
            argument->addAString(zimap::IMAPDateTimeDescriptionWithTimeZone(*m.date, QTimeZone::systemTimeZone()));
        // The variant picks the addLiteral overload: bytes held in memory or a shared ZLiteral.
        std::visit([&](const auto &literal) { argument->addLiteral(literal); }, m.literal);
    }
    const ZResponseList responses = sendCommand(QStringLiteral("APPEND"), argument);
    noteExists(responses);
    // The APPENDUID code is looked for in the completion, with the number of messages sent passed
    // along.
    if (appendUID)
        *appendUID = ZIMAPAppendUID::appendUIDWithResponse(imap(responses.last()), quint64(messages.size()));
    // Looks through the whole reply, in any letter case, because this decides whether a further
    // command is sent.
    bool sawExists = false;
    for (const auto &r : responses)
        sawExists = sawExists || hasKey(imap(r), "EXISTS", Qt::CaseInsensitive);
    // Without EXISTS the selected mailbox's count would stay behind.
    if (!sawExists && !_selectedMailbox.isNull() && _selectedMailbox == mailbox)
        noop();
}

// CHARSET and its value have to come before the criteria. A null charset leaves both out, and the
// server then applies its default.
QList<qint64> ZIMAPProtocol::search(const QString &charset, const QString &criteria, ZIMAPNumbering numbering)
{
    auto argument = ZArgument::argument();
    if (!charset.isNull()) {
        argument->addAtom(QStringLiteral("CHARSET"));
        argument->addAString(charset);
    }
    argument->addAtom(criteria);
    return searchWithArgument(argument, numbering);
}

// Raises the stream's line bound for this one command, because a SEARCH answer puts all its
// numbers on a single line however many there are.
QList<qint64> ZIMAPProtocol::searchWithArgument(const std::shared_ptr<ZArgument> &argument, ZIMAPNumbering numbering)
{
    // The cast gives null when the input is not a ZLineInputStream; the search then runs with the
    // bounds unchanged.
    auto *stream = dynamic_cast<ZLineInputStream *>(responseInputStream().get());
    const quint64 lineBound = stream ? stream->maxLineBytes() : 0;
    // 256 shifted left by 20 is 268,435,456 bytes. Taking the larger value keeps a bound that is
    // already wider.
    if (stream)
        stream->setMaxLineBytes(qMax(lineBound, maxSearchLineBytes));
    QList<qint64> numbers;
    try {
        runDataCommand(withUID("SEARCH", numbering), argument, [&](ZIMAPResponse &r) {
            if (!hasKey(r, "SEARCH"))
                return false;
            // The numbers are added to the same list, so an answer split over several SEARCH
            // responses is joined in order of arrival.
            zimap::appendSearchNumbers(r, numbers);
            return true;
        });
    } catch (...) {
        if (stream)
            stream->setMaxLineBytes(lineBound);
        throw;
    }
    if (stream)
        stream->setMaxLineBytes(lineBound);
    return numbers;
}

namespace {
std::shared_ptr<ZArgument> fetchItemsArgument(const QStringList &items)
{
    auto argument = ZArgument::argument();
    // A single item must go without parentheses because it may be a macro such as ALL or FAST,
    // which IMAP does not accept inside a list.
    if (items.size() == 1)
        argument->addAtom(items.first());
    else if (items.isEmpty())
        argument->addAtom(QStringLiteral(""));
    else
        argument->addArgument(atomList(items));
    return argument;
}
} // namespace

QList<std::shared_ptr<ZIMAPFetchData>> ZIMAPProtocol::fetch(const QString &set, const QStringList &items,
                                                            ZIMAPNumbering numbering)
{
    QList<std::shared_ptr<ZIMAPFetchData>> result;
    // The function object made from this lambda lives until the call returns, which is as long as
    // fetchWithItems keeps its address.
    fetchWithItems(set, fetchItemsArgument(items), numbering,
                   [&result](const std::shared_ptr<ZIMAPFetchData> &data) { result << data; });
    return result;
}

QList<std::shared_ptr<ZIMAPFetchData>> ZIMAPProtocol::fetch(const QString &set, const QString &itemText,
                                                            ZIMAPNumbering numbering)
{
    auto argument = ZArgument::argument();
    // The text goes out as one piece, so the caller writes the parentheses where several items
    // need them: "FLAGS" or "(FLAGS UID)".
    argument->addAtom(itemText);
    QList<std::shared_ptr<ZIMAPFetchData>> result;
    fetchWithItems(set, argument, numbering,
                   [&result](const std::shared_ptr<ZIMAPFetchData> &data) { result << data; });
    return result;
}

void ZIMAPProtocol::fetch(const QString &set, const QStringList &items, ZIMAPNumbering numbering,
                          const ZIMAPFetchConsumer &take)
{
    fetchWithItems(set, fetchItemsArgument(items), numbering, take);
}

// All fetch overloads end here. The consumer is put in a member, where the reading side finds it
// while responses arrive; runDataCommand then deals with what is left over.
void ZIMAPProtocol::fetchWithItems(const QString &set, const std::shared_ptr<ZArgument> &items,
                                   ZIMAPNumbering numbering, const ZIMAPFetchConsumer &take)
{
    // There is one consumer slot, and a nested FETCH would overwrite it. The slot stays filled
    // until this function returns, so neither take nor a handler called from runDataCommand can
    // start another fetch. The test stands before any change, leaving the running fetch
    // undisturbed.
    if (_fetchConsumer)
        ZException::raise(NSInternalInconsistencyException,
                          "-[ZIMAPProtocol fetch]: a FETCH was asked while another one is being read");
    auto argument = ZArgument::argument();
    argument->addAtom(set);
    // Joins the items on at the same level, where addArgument would nest them: "1:5 FLAGS" for one
    // item, "1:5 (FLAGS UID)" for two.
    argument->appendArgument(items);
    // A FETCH over a large mailbox answers with a response per message: the
    // bound grows with the messages the set names.
    const auto setLimits = [this](qint64 responses, qint64 bytes) { setReplyLimits(responses, bytes); };
    ZReplyLimitsScope limits(setLimits, maxResponsesPerReply(), maxReplyBytes(), believableCountOfSet(set));
    // Keeps the address and no copy, so take has to outlive this call.
    _fetchConsumer = &take;
    // A failure can be left from an earlier fetch whose command was refused: runDataCommand raised
    // then, and the line that empties the member was not reached.
    _fetchFailure = nullptr;
    // Clears the slot on every way out. Without it an exception would leave a pointer to a dead
    // function object and block each later fetch.
    struct ConsumerScope {
        ZIMAPProtocol &p;
        ~ConsumerScope() { p._fetchConsumer = nullptr; }
    } consumer{*this};
    // Every FETCH with data went to take while it arrived; what is left
    // goes to the handlers.
    runDataCommand(withUID("FETCH", numbering), argument, [](ZIMAPResponse &) { return false; });
    // Empties the member while reading it, then raises the consumer's exception with its original
    // type. Control gets here only after an accepted command, so a refusal takes precedence.
    if (const std::exception_ptr failure = std::exchange(_fetchFailure, nullptr))
        std::rethrow_exception(failure);
}

// Item and value go out as given, so the caller supplies the syntax, such as "+FLAGS" and
// "(\Seen)".
void ZIMAPProtocol::store(const QString &set, const QString &item, const QString &value, ZIMAPNumbering numbering)
{
    auto argument = ZArgument::argument();
    argument->addAtom(set);
    argument->addAtom(item);
    argument->addAtom(value);
    const auto setLimits = [this](qint64 responses, qint64 bytes) { setReplyLimits(responses, bytes); };
    // The server may answer STORE with one FETCH response per message, so the bound grows with the
    // set as it does for fetch.
    ZReplyLimitsScope limits(setLimits, maxResponsesPerReply(), maxReplyBytes(), believableCountOfSet(set));
    noteExists(sendCommand(withUID("STORE", numbering), argument));
}

void ZIMAPProtocol::copy(const QString &set, const QString &mailbox, ZIMAPNumbering numbering,
                         std::shared_ptr<ZIMAPCopyUID> *copyUID)
{
    auto argument = ZArgument::argument();
    argument->addAtom(set);
    zimap::addMailbox(*argument, mailbox);
    const ZResponseList responses = sendCommand(withUID("COPY", numbering), argument);
    noteExists(responses);
    // Without the out parameter the code is not parsed at all. The number of messages the set
    // names goes along with the completion.
    if (copyUID)
        *copyUID = ZIMAPCopyUID::copyUIDWithResponse(imap(responses.last()),
                                                      quint64(countOfSet(set, _knownExists)));
}

void ZIMAPProtocol::move(const QString &set, const QString &mailbox, ZIMAPNumbering numbering,
                         std::shared_ptr<ZIMAPCopyUID> *copyUID)
{
    // Cleared before the command is sent, so the caller finds null when the command raises or when
    // no COPYUID comes.
    if (copyUID)
        copyUID->reset();
    auto argument = ZArgument::argument();
    argument->addAtom(set);
    zimap::addMailbox(*argument, mailbox);
    const ZResponseList responses = sendCommand(withUID("MOVE", numbering), argument);
    noteExists(responses);
    if (!copyUID)
        return;
    // Goes through the OK responses in order of arrival, untagged ones and the completion alike,
    // and stops at the first that yields a COPYUID.
    for (const auto &response : responses) {
        if (!response || !response->isOK())
            continue;
        // The response may have been read already, so its cursor goes back to the start before
        // parsing.
        imap(response).reset();
        if ((*copyUID = ZIMAPCopyUID::copyUIDWithResponse(imap(response), quint64(countOfSet(set, _knownExists)))))
            return;
    }
}

// UID is part of the command's name here, as the set can hold nothing else. By the UIDPLUS
// extension the server removes those named messages that also carry the \Deleted flag.
void ZIMAPProtocol::uidexpunge(const QString &uidSet)
{
    auto argument = ZArgument::argument();
    argument->addAtom(uidSet);
    sendCommand(QStringLiteral("UID EXPUNGE"), argument);
}

// The rights are sent as one string and not checked here. In the ACL extension a leading "+" or
// "-" adds or removes rights, and without one the string replaces them.
void ZIMAPProtocol::setACL(const QString &mailbox, const QString &identifier, const QString &rights)
{
    auto argument = mailboxArgument(mailbox);
    argument->addAString(identifier);
    argument->addAString(rights);
    sendCommand(QStringLiteral("SETACL"), argument);
}

void ZIMAPProtocol::deleteACL(const QString &mailbox, const QString &identifier)
{
    auto argument = mailboxArgument(mailbox);
    argument->addAString(identifier);
    sendCommand(QStringLiteral("DELETEACL"), argument);
}

// Each ACL response that can be read adds an entry; one that cannot goes to the handlers. An
// accepted command without ACL data gives an empty list.
QList<std::shared_ptr<ZIMAPACL>> ZIMAPProtocol::getACL(const QString &mailbox)
{
    QList<std::shared_ptr<ZIMAPACL>> result;
    runDataCommand(QStringLiteral("GETACL"), mailboxArgument(mailbox), [&](ZIMAPResponse &r) {
        if (!hasKey(r, "ACL"))
            return false;
        auto acl = ZIMAPACL::initWithResponse(&r);
        if (acl)
            result << acl;
        return acl != nullptr;
    });
    return result;
}

namespace {
// The first matching response gives the result; later ones are dropped.
template <typename T> auto firstOf(std::shared_ptr<T> &result, bool &answered, const char *key)
{
    // Holds result and answered by reference, so both must outlive the command; the callers keep
    // them as locals around runDataCommand.
    return [&result, &answered, key](ZIMAPResponse &r) {
        if (!hasKey(r, key))
            return false;
        // The flag is kept apart from the result because parsing may give null: an unreadable
        // first answer still counts, and a later one does not take its place.
        if (!answered)
            result = T::initWithResponse(&r);
        answered = true;
        // True for the dropped ones as well, which keeps them from the handlers.
        return true;
    };
}
} // namespace

std::shared_ptr<ZIMAPNamespaces> ZIMAPProtocol::namespaces()
{
    std::shared_ptr<ZIMAPNamespaces> result;
    bool answered = false;
    runDataCommand(QStringLiteral("NAMESPACE"), nullptr, firstOf(result, answered, "NAMESPACE"));
    return result;
}

std::shared_ptr<ZIMAPListRights> ZIMAPProtocol::listRights(const QString &mailbox, const QString &identifier)
{
    // Mailbox first, then the identifier whose rights are asked for.
    auto argument = mailboxArgument(mailbox);
    argument->addAString(identifier);
    std::shared_ptr<ZIMAPListRights> result;
    bool answered = false;
    runDataCommand(QStringLiteral("LISTRIGHTS"), argument, firstOf(result, answered, "LISTRIGHTS"));
    return result;
}

std::shared_ptr<ZIMAPMyRights> ZIMAPProtocol::myRights(const QString &mailbox)
{
    std::shared_ptr<ZIMAPMyRights> result;
    bool answered = false;
    runDataCommand(QStringLiteral("MYRIGHTS"), mailboxArgument(mailbox), firstOf(result, answered, "MYRIGHTS"));
    return result;
}

void ZIMAPProtocol::setQuota(const QString &quotaRoot, const QStringList &limits)
{
    auto argument = ZArgument::argument();
    // A quota root may have the empty name, so null is sent as an empty string and the argument
    // keeps its place.
    argument->addAString(quotaRoot.isNull() ? QStringLiteral("") : quotaRoot);
    argument->addArgument(atomList(limits));
    sendCommand(QStringLiteral("SETQUOTA"), argument);
}

std::shared_ptr<ZIMAPQuota> ZIMAPProtocol::getQuota(const QString &quotaRoot)
{
    auto argument = ZArgument::argument();
    argument->addAString(quotaRoot.isNull() ? QStringLiteral("") : quotaRoot);
    std::shared_ptr<ZIMAPQuota> result;
    bool answered = false;
    // The data comes back under the key QUOTA, not under the name of the command.
    runDataCommand(QStringLiteral("GETQUOTA"), argument, firstOf(result, answered, "QUOTA"));
    return result;
}

// Does not use runDataCommand, because the answer has two kinds of response, QUOTAROOT and QUOTA,
// which are read together from the whole reply. The unused ones go to the handlers before the
// completion is judged, so on a refusal the caller gets the exception and no roots.
std::shared_ptr<ZIMAPQuotaRoots> ZIMAPProtocol::getQuotaRoot(const QString &mailbox)
{
    const ZResponseList responses = responsesForCommand(QStringLiteral("GETQUOTAROOT"), mailboxArgument(mailbox));
    ZResponseList remaining;
    std::shared_ptr<ZIMAPQuotaRoots> roots = ZIMAPQuotaRoots::initWithResponses(responses, &remaining);
    notifyHandlersOfResponses(remaining);
    handleResult(responses.last());
    return roots;
}
