/*
 * Wraps one message as a list row and turns its headers, size, date and flags into column values,
 * sort values and image names. A getter looks at its mutable cache member first; while that still
 * holds its unset value the message is asked, and the answer is stored. Reads that have to survive
 * removal go through rowReadUnlessRemoved(), which swaps the removal exception for a fallback.
 * Flags work differently: each query reads them from the message, and the member merely holds the
 * last set for a message that has since gone. Comparing and threading are passed to two friend
 * classes that share these cache members.
 */
#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/core/ZLabelsProperty.h"
#include "Ostrel/mainwindow/rows/ZContentTypeIcons.h"
#include "Ostrel/mainwindow/rows/ZMessageRowImages.h"
#include "Ostrel/mainwindow/rows/ZMessageRowOrder.h"
#include "Ostrel/mainwindow/rows/ZMessageThreader.h"
#include "Ostrel/messagetext/text/ZSubjectPrefixes.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZMessageTreeNode, ZTreeNode, 0) {}

namespace {

// The name of the folder's account; null for a folder of no account.
QString rowFolderAccountName(const ZFolder &folder)
{
    const auto owner = ostrel::account(folder);
    return owner ? owner->name() : QString();
}

// Exceptions share the one type ZException, so the kind of failure is told by its name.
bool isRemovedMessage(const ZException &e)
{
    return zb::isName(e, ZMessageRemovedException);
}

// The value the read gives, or the fallback when the message was removed.
template <typename Read> auto rowReadUnlessRemoved(Read read, decltype(read()) removed)
{
    // The fallback's type is taken from what the read returns, so a lambda must return the exact
    // type wanted, as in qint64(3). A read returning void does not fit; the flag setters return a
    // dummy true for that reason.
    try {
        return read();
    } catch (const ZException &e) {
        // The bare throw passes the original exception on, so failures other than removal still
        // reach the caller.
        if (!isRemovedMessage(e)) throw;
        return removed;
    }
}

QString rowNonNull(const QString &text)
{
    // Null means "no subject" to callers, so an empty remainder must not come out as null. A
    // subject that is nothing but prefixes gives an empty short subject here.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

} // namespace

ZMessageTreeNode::ZMessageTreeNode() = default;

ZMessageTreeNode::ZMessageTreeNode(const std::shared_ptr<ZMessage> &message)
    : _message(message), _folder(message ? message->folder() : nullptr)
{
}

ZMessageTreeNode::Ptr
ZMessageTreeNode::treeNodeWithMessage(const std::shared_ptr<ZMessage> &message)
{
    return std::make_shared<ZMessageTreeNode>(message);
}

ZMessageTreeNode::~ZMessageTreeNode()
{
    // The folder is released ahead of the message, the same order in which the member declarations
    // would release them.
    _folder.reset();
    _message.reset();
}

void ZMessageTreeNode::clearCache()
{
    // These are the initial values from the class definition; a new cache member needs a line here
    // too. The message and the folder stay. The two latest values are dropped for this row alone,
    // while clearLatestCache() is the one that also reaches the ancestors.
    _latestMessageNumber = unsetNumber;
    _xPriority = unsetNumber;
    // Once these are gone, a message that has been removed answers null flags, because there is no
    // last set to fall back on.
    _flags.reset();
    _contentType.reset();
    _subject = QString();
    // The offsets must go back to 0 together with the subject. If the next read finds the message
    // removed, the subject stays null, and slicing an empty view at an old offset such as 4 would
    // be out of range.
    _shortSubjectStart = 0;
    _shortShortSubjectStart = 0;
    _fromAddresses = QString();
    _toAddresses = QString();
    _sentTimeInterval = 0.0;
    _latestSentTimeInterval = 0.0;
    _size = unknownSize;
    _messageID = QByteArray();
    _inReplyTo = QByteArray();
    _references.reset();
}

qint64 ZMessageTreeNode::messageNumber() const
{
    return _message ? _message->messageNumber() : 0;
}

std::shared_ptr<ZStore> ZMessageTreeNode::store() const
{
    return _folder ? _folder->store() : nullptr;
}

bool ZMessageTreeNode::isRemote() const
{
    return _folder && ostrel::isRemote(*_folder);
}

QVariant ZMessageTreeNode::identifier() const
{
    const QString id = messageIDString();
    // A missing ID becomes an invalid QVariant, not a valid one holding a null string, so
    // isValid() tells the two cases apart.
    return id.isNull() ? QVariant() : QVariant(id);
}

QString ZMessageTreeNode::messageIDString() const
{
    // The guard sits here because messageID() reads the header directly. An ID already cached is
    // returned without touching the message.
    const QByteArray id = rowReadUnlessRemoved([this] { return messageID(); }, QByteArray());
    return id.isNull() ? QString() : QString::fromLatin1(id);
}

bool ZMessageTreeNode::isEqual(const ZObject &other) const
{
    if (&other == this) return true;
    // The exact class check comes before the static_cast below and is what makes that cast valid.
    // A row without message leaves the decision to the base class.
    if (!_message || !other.isMemberOfClass(staticClass())) return ZTreeNode::isEqual(other);
    const auto &row = static_cast<const ZMessageTreeNode &>(other);
    if (!row._message) return false;
    // The pointer comparison settles the common case of a shared message before the messages are
    // compared by value.
    return row._message == _message || row._message->isEqual(*_message);
}

// --- Values.

qint64 ZMessageTreeNode::xPriority() const
{
    if (_xPriority != unsetNumber || !_message) return _xPriority;
    // The fallback 3 is stored like a real value, so a removed message is not asked again until
    // clearCache().
    _xPriority = rowReadUnlessRemoved([this] { return _message->xPriority(); }, qint64(3));
    return _xPriority;
}

std::shared_ptr<ZContentType> ZMessageTreeNode::contentType() const
{
    if (_contentType || !_message) return _contentType;
    // The null fallback equals the unset state, so after a removal the next call asks the message
    // again.
    _contentType = rowReadUnlessRemoved([this] { return _message->contentType(); },
                                        std::shared_ptr<ZContentType>());
    return _contentType;
}

// The cached texts are null while unset; a text read is never null, so an
// empty subject stays cached.
void ZMessageTreeNode::readSubject() const
{
    const QString subject = rowReadUnlessRemoved([this] { return _message->subject(); }, QString());
    // Null comes from the removal fallback. Returning here leaves subject and offsets unset
    // together, so they cannot disagree.
    if (subject.isNull()) return;
    _subject = subject;
    _shortSubjectStart = ostrel::subjectPrefixLength(_subject);
    const qsizetype tag = ostrel::topBracketsLength(_subject);
    // The second prefix length is counted from the end of the tag, so the tag's length is added to
    // get an offset into the whole subject. For "[dev] Re: Hi", a tag length of 6 and a prefix
    // length of 4 give 10, where "Hi" starts.
    _shortShortSubjectStart = tag + ostrel::subjectPrefixLength(QStringView(_subject).sliced(tag));
}

QStringView ZMessageTreeNode::shortSubjectView() const
{
    // subjectRef() may fill the offset as well as the text. The object expression is evaluated
    // before the argument, so the offset read here belongs to the subject just loaded. The view
    // points into _subject and is valid until that member changes, for example in clearCache().
    return QStringView(subjectRef()).sliced(_shortSubjectStart);
}

QStringView ZMessageTreeNode::shortShortSubjectView() const
{
    return QStringView(subjectRef()).sliced(_shortShortSubjectStart);
}

const QString &ZMessageTreeNode::fromAddressesRef() const
{
    // A message without senders yields an empty, non-null text, so that answer is cached too; null
    // remains just for a removed message.
    if (_fromAddresses.isNull() && _message)
        _fromAddresses = rowReadUnlessRemoved(
            [this] { return ZMessageTreeNodeAddressString(_message->fromAddresses()); }, QString());
    return _fromAddresses;
}

const QString &ZMessageTreeNode::toAddressesRef() const
{
    if (_toAddresses.isNull() && _message)
        _toAddresses = rowReadUnlessRemoved(
            [this] {
                return ZMessageTreeNodeAddressString(_message->recipientsForType(ZMessage::To));
            },
            QString());
    return _toAddresses;
}

QString ZMessageTreeNode::subject() const
{
    return subjectRef();
}

QString ZMessageTreeNode::shortSubject() const
{
    // Null is tested first because rowNonNull() would otherwise turn a missing subject into an
    // empty one.
    return subjectRef().isNull() ? QString() : rowNonNull(shortSubjectView().toString());
}

QString ZMessageTreeNode::shortShortSubject() const
{
    return subjectRef().isNull() ? QString() : rowNonNull(shortShortSubjectView().toString());
}

QString ZMessageTreeNode::fromAddresses() const
{
    return fromAddressesRef();
}

QString ZMessageTreeNode::toAddresses() const
{
    return toAddressesRef();
}

quint64 ZMessageTreeNode::size() const
{
    if (_size != unknownSize || !_message) return _size;
    // The -1 stands for a removed message. Negative sizes are not stored, so _size stays at
    // unknownSize and the next call asks again.
    const qint64 size = rowReadUnlessRemoved([this] { return _message->size(); }, qint64(-1));
    if (size >= 0) _size = quint64(size);
    return _size;
}

double ZMessageTreeNode::sentTimeInterval() const
{
    // 0.0 doubles as the unset mark, so a Date of exactly 1970-01-01 00:00:00 UTC is read from the
    // message on each call.
    if (_sentTimeInterval != 0.0 || !_message) return _sentTimeInterval;
    double seconds = 0.0;
    const bool known = rowReadUnlessRemoved(
        [this, &seconds] { return _message->getSentTimeIntervalSince1970(&seconds, nullptr); },
        false);
    // The seconds count only when the read reported success; otherwise whatever was left in the
    // local is dropped.
    if (known) _sentTimeInterval = seconds;
    return _sentTimeInterval;
}

std::optional<ZDate> ZMessageTreeNode::sentDate() const
{
    const double seconds = sentTimeInterval();
    if (seconds != 0.0) return ZDate::withTimeIntervalSince1970(seconds);
    if (!_message) return std::nullopt;
    // An interval of 0 does not say whether the date is missing or is the epoch itself, so the
    // message is asked for the date object.
    return rowReadUnlessRemoved([this] { return _message->sentDate(); }, std::optional<ZDate>());
}

qint64 ZMessageTreeNode::labelNumber() const
{
    // The temporary shared pointer lives until the end of the full expression, so the raw pointer
    // holds for the call. It is null for the root.
    return ostrel::labelNumber(flags().get());
}

QString ZMessageTreeNode::labelName() const
{
    return ZLabelsProperty::sharedProperty()->nameForNumber(qint16(labelNumber()));
}

QVariant ZMessageTreeNode::objectValueWithTag(qint64 tag) const
{
    // Status and Flagged have no case and reach the default, giving an invalid QVariant; their
    // cells come from the image methods. The text cases return a valid QVariant even when the
    // string in it is null.
    switch (tag) {
    case MessageNumber:
        return QVariant(messageNumber());
    case Priority:
        return QVariant(xPriority());
    case Type:
        return zVariant(contentType());
    case Subject:
        return subject();
    case ShortSubject:
        return shortSubject();
    case ShortShortSubject:
        return shortShortSubject();
    case Addresses:
        return fromAddresses();
    case To:
        return toAddresses();
    case Date: {
        const auto date = sentDate();
        return date ? QVariant::fromValue(*date) : QVariant();
    }
    case Size:
        // The first call stores a known size, so the second one is answered from the cache.
        return size() == unknownSize ? QVariant() : QVariant(size());
    case FolderName:
        return _folder ? ostrel::displayName(*_folder) : QString();
    case AccountAndFolder:
        return _folder ? zb::stringByAppendingPathComponent(rowFolderAccountName(*_folder),
                                                            ostrel::fullDisplayName(*_folder))
                       : QString();
    case Label:
        return labelName();
    default:
        return QVariant();
    }
}

QString ZMessageTreeNodeAddressString(const ZInetAddressList &addresses)
{
    QStringList texts;
    for (const auto &address : addresses) {
        if (!address) continue;
        QString text = address->displayName();
        if (text.isEmpty()) text = address->addrSpec();
        // Blank entries are left out before joining, so the result has no doubled or dangling
        // separators.
        if (!text.isEmpty()) texts << text;
    }
    if (texts.isEmpty())
        return QString(QLatin1String("")); // empty, never null: "no addresses" is a value
    return texts.join(QStringLiteral(", "));
}

// --- Flags.

std::shared_ptr<ZFlags> ZMessageTreeNode::flags() const
{
    if (!_message) return _flags;
    try {
        // The member is assigned only after the read has succeeded, so a removal exception leaves
        // the previous flags in place for the return below.
        _flags = _message->flags();
    } catch (const ZException &e) {
        if (!isRemovedMessage(e)) throw;
    }
    return _flags;
}

bool ZMessageTreeNode::containsSystemFlags(quint32 systemFlags) const
{
    // The local shared pointer keeps the flags alive during the test; null flags count as "not
    // set".
    const auto flags = this->flags();
    return flags && flags->containsSystemFlags(systemFlags);
}

bool ZMessageTreeNode::containsUserFlag(const QString &name) const
{
    const auto flags = this->flags();
    return flags && flags->containsUserFlag(name);
}

void ZMessageTreeNode::setSystemFlags(quint32 systemFlags, bool add)
{
    if (!_message) return;
    // This changes the message and not _flags; the next flags() call picks the change up. The
    // guard's result is ignored, so a removed message makes this a silent no-op.
    rowReadUnlessRemoved(
        [&] {
            add ? _message->addSystemFlags(systemFlags) : _message->removeSystemFlags(systemFlags);
            return true;
        },
        false);
}

void ZMessageTreeNode::setUserFlag(const QString &name, bool add)
{
    if (!_message) return;
    rowReadUnlessRemoved(
        [&] {
            add ? _message->addUserFlag(name) : _message->removeUserFlag(name);
            return true;
        },
        false);
}

// The queries from here to isJunk() each read the message's flags afresh. The first six test a
// system flag bit, the others look up a user flag by name.
bool ZMessageTreeNode::isAnswered() const
{
    return containsSystemFlags(ZFlags::Answered);
}
bool ZMessageTreeNode::isDeleted() const
{
    return containsSystemFlags(ZFlags::Deleted);
}
bool ZMessageTreeNode::isDraft() const
{
    return containsSystemFlags(ZFlags::Draft);
}
bool ZMessageTreeNode::isFlagged() const
{
    return containsSystemFlags(ZFlags::Flagged);
}
bool ZMessageTreeNode::isRecent() const
{
    return containsSystemFlags(ZFlags::Recent);
}
bool ZMessageTreeNode::isSeen() const
{
    return containsSystemFlags(ZFlags::Seen);
}
bool ZMessageTreeNode::isForwarded() const
{
    return containsUserFlag(ZUserFlagForwarded);
}
bool ZMessageTreeNode::isRedirected() const
{
    return containsUserFlag(ZUserFlagRedirected);
}
bool ZMessageTreeNode::isTemplate() const
{
    return containsUserFlag(ZUserFlagTemplate);
}
bool ZMessageTreeNode::isReceptionReservation() const
{
    return containsUserFlag(ZUserFlagReceptionReservation);
}
bool ZMessageTreeNode::isDeletionReservation() const
{
    return containsUserFlag(ZUserFlagDeletionReservation);
}
// This flag and junk can be queried but have no setter of their own on the row; setUserFlag()
// takes any name.
bool ZMessageTreeNode::isReceived() const
{
    return containsUserFlag(ZUserFlagReceived);
}
bool ZMessageTreeNode::isJunk() const
{
    return containsUserFlag(ZUserFlagJunk);
}

// The setters mirror the queries: system bits first, then named user flags. With false they remove
// the flag.
void ZMessageTreeNode::setAnswered(bool on)
{
    setSystemFlags(ZFlags::Answered, on);
}
void ZMessageTreeNode::setDeleted(bool on)
{
    setSystemFlags(ZFlags::Deleted, on);
}
void ZMessageTreeNode::setDraft(bool on)
{
    setSystemFlags(ZFlags::Draft, on);
}
void ZMessageTreeNode::setFlagged(bool on)
{
    setSystemFlags(ZFlags::Flagged, on);
}
void ZMessageTreeNode::setRecent(bool on)
{
    setSystemFlags(ZFlags::Recent, on);
}
void ZMessageTreeNode::setSeen(bool on)
{
    setSystemFlags(ZFlags::Seen, on);
}
void ZMessageTreeNode::setForwarded(bool on)
{
    setUserFlag(ZUserFlagForwarded, on);
}
void ZMessageTreeNode::setRedirected(bool on)
{
    setUserFlag(ZUserFlagRedirected, on);
}
void ZMessageTreeNode::setTemplate(bool on)
{
    setUserFlag(ZUserFlagTemplate, on);
}
void ZMessageTreeNode::setReceptionReservation(bool on)
{
    setUserFlag(ZUserFlagReceptionReservation, on);
}
void ZMessageTreeNode::setDeletionReservation(bool on)
{
    setUserFlag(ZUserFlagDeletionReservation, on);
}

// --- Images.

QString ZMessageTreeNode::statusImage() const
{
    return statusImage(false);
}

QString ZMessageTreeNode::selectedStatusImage() const
{
    return statusImage(true);
}

QString ZMessageTreeNode::statusImage(bool selected) const
{
    if (!_message) return QString();
    try {
        // flags() is not used because it hides a removal, and here a removal selects a different
        // image. The flags are still stored, so later flag queries fall back on this set.
        _flags = _message->flags();
    } catch (const ZException &e) {
        if (!isRemovedMessage(e)) throw;
        // For a removed message neither its old flags nor the remote state of its folder enter
        // into the choice.
        return ZMessageRowImages::statusImageForFlags(nullptr, true, false, selected);
    }
    return ZMessageRowImages::statusImageForFlags(_flags.get(), false, isRemote(), selected);
}

QString ZMessageTreeNode::flaggedImage() const
{
    return isFlagged() ? ZImageFlagged : QString();
}

QString ZMessageTreeNode::priorityImage() const
{
    if (!_message) return QString();
    // Reads the priority from the message without using or filling _xPriority; a removed message
    // counts as 3.
    return ZMessageRowImages::priorityImageForPriority(
        rowReadUnlessRemoved([this] { return _message->xPriority(); }, qint64(3)));
}

QPixmap ZMessageTreeNode::contentTypeImage() const
{
    return ostrel::smallImage(contentType().get());
}

// --- Identifiers. Absent headers are asked again on the next use.

QByteArray ZMessageTreeNode::messageID() const
{
    // A null result leaves the member unset, so a message without the header is asked again next
    // time.
    if (_messageID.isNull() && _message)
        _messageID = ZMessageTreeNodeCopyBracketedID(_message->messageIDHeaderCString());
    return _messageID;
}

QByteArray ZMessageTreeNode::inReplyTo() const
{
    if (_inReplyTo.isNull() && _message)
        _inReplyTo = ZMessageTreeNodeCopyBracketedID(_message->inReplyToHeaderCString());
    return _inReplyTo;
}

std::optional<QList<QByteArray>> ZMessageTreeNode::references() const
{
    if (!_references && _message) {
        const QByteArray header = _message->referencesHeaderCString();
        // A header without bracketed tokens is stored as an empty list and not read again. An
        // absent header leaves the optional empty, so callers can tell the two apart.
        if (!header.isNull()) _references = ZMessageTreeNodeBracketedIDs(header);
    }
    return _references;
}

// --- Ordering and threading: the row's operations of those names.

int ZMessageTreeNode::compare(const ZMessageTreeNode &other, qint64 tag, bool latest) const
{
    // The order class takes pointers to both rows and, as a friend, can compare cached texts
    // without copying them.
    return ZMessageRowOrder::compare(this, &other, tag, latest);
}

ZTreeNode::Comparator ZMessageTreeNode::comparatorWithTag(qint64 tag, bool ascending, bool latest)
{
    return ZMessageRowOrder::comparatorWithTag(tag, ascending, latest);
}

QList<ZMessageTreeNode::Ptr> ZMessageTreeNode::flatNodesWithMessages(const ZMessageList &messages)
{
    return ZMessageThreader::flatNodesWithMessages(messages);
}

QList<ZMessageTreeNode::Ptr> ZMessageTreeNode::threadNodesWithMessages(const ZMessageList &messages)
{
    return ZMessageThreader::threadNodesWithMessages(messages);
}

QList<ZMessageTreeNode::Ptr>
ZMessageTreeNode::threadNodesWithNodes(const QList<ZTreeNode::Ptr> &nodes)
{
    return ZMessageThreader::threadNodesWithNodes(nodes);
}

bool ZMessageTreeNode::addThreadChildIfPossible(const Ptr &row)
{
    // This row is the prospective parent and the argument the child.
    return ZMessageThreader::addThreadChildIfPossible(*this, row);
}

bool ZMessageTreeNode::addThreadChild(const Ptr &row)
{
    return ZMessageThreader::addThreadChild(*this, row);
}

qint64 ZMessageTreeNode::latestMessageNumber() const
{
    // The result is kept in this row's mutable member, which is why a const method can hand over
    // to the threader.
    return ZMessageThreader::latestMessageNumber(*this);
}

double ZMessageTreeNode::latestSentTimeInterval() const
{
    return ZMessageThreader::latestSentTimeInterval(*this);
}

void ZMessageTreeNode::clearLatestCache()
{
    ZMessageThreader::clearLatestCache(*this);
}
