#pragma once
// ZMessageTreeNode: one row of the message list over one message of a
// folder. It caches the header values the list shows, sorts by and threads
// by, answers each column's value, names the small images of the Status,
// Flagged and Priority columns and gives typed access to the message's
// flags. It draws nothing. How two rows compare is ZMessageRowOrder's, how
// rows are threaded into conversations ZMessageThreader's; the row's
// operations of those names hand over to them. The list's root node is a row
// without message.
//
// Cached values are read on first use and kept until clearCache(); a value
// still at its "unset" state (no Date header, an unknown size, an absent
// header) is asked of the message again on every use. A message removed from
// its folder meanwhile (ZMessageRemovedException) gives the cached value or
// none, never an exception; every other exception passes.
//
// Ownership: a row keeps its message and its folder alive; the message table
// controller owns the root and, through it, every row (ZTreeNode). Rows must
// be made with the factories or std::make_shared. Main thread only; no locks.

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <limits>
#include <memory>
#include <optional>

#include "Ostrel/mainwindow/rows/ZMessageRowImages.h"
#include "Platform/core/ZDate.h"
#include "ZAppKit/tree/ZTreeNode.h"

class ZContentType;
class ZFlags;
class ZFolder;
class ZInetAddress;
class ZMessage;
class ZStore;
using ZInetAddressList = QList<std::shared_ptr<ZInetAddress>>;
using ZMessageList = QList<std::shared_ptr<ZMessage>>;

class ZMessageTreeNode : public ZTreeNode {
    Z_OBJECT(ZMessageTreeNode)
public:
    using Ptr = std::shared_ptr<ZMessageTreeNode>;

    // The sort keys, which are also the tags of the list's columns.
    enum SortKey : qint64 {
        MessageNumber = 0,
        Status = 1,
        Flagged = 2,
        Priority = 3,
        Type = 4,
        Subject = 5,
        ShortSubject = 6,      // without reply and forward prefixes
        ShortShortSubject = 7, // without one leading tag, then without prefixes
        Addresses = 8,         // From
        To = 9,
        Date = 10,
        Size = 11,
        FolderName = 12,
        AccountAndFolder = 13,
        Label = 14,
    };

    static constexpr qint64 unsetNumber = -1;
    static constexpr quint64 unknownSize = quint64(std::numeric_limits<qint64>::max());

    // The list's root: no message, no folder.
    ZMessageTreeNode();
    // Keeps the message and the folder it is in now.
    explicit ZMessageTreeNode(const std::shared_ptr<ZMessage> &message);
    static Ptr treeNodeWithMessage(const std::shared_ptr<ZMessage> &message);
    ~ZMessageTreeNode() override;

    // Forgets every cached value, so that decoded headers are read again
    // (after the user changed a message's charset).
    void clearCache();

    std::shared_ptr<ZFolder> folder() const { return _folder; }
    void setFolder(const std::shared_ptr<ZFolder> &folder) { _folder = folder; }
    std::shared_ptr<ZMessage> message() const { return _message; }
    // The message's 1-based number now (never cached); 0 for the root.
    qint64 messageNumber() const;
    std::shared_ptr<ZStore> store() const;
    // The folder is a POP3 account's server-side folder.
    bool isRemote() const;

    // The Message-ID as text; null without one or when the message was removed.
    QVariant identifier() const override;
    QString messageIDString() const;
    // The same object, or a row of this very class over the same or an
    // equal message; the root compares by identity.
    bool isEqual(const ZObject &other) const override;

    // --- Values. Null or none when absent.
    qint64 xPriority() const; // 3 when the message was removed
    std::shared_ptr<ZContentType> contentType() const;
    QString subject() const;
    QString shortSubject() const;
    QString shortShortSubject() const;
    QString fromAddresses() const;
    QString toAddresses() const;
    // The message's size; unknownSize while it is not known.
    quint64 size() const;
    // The Date header in seconds since 1970; 0 when it is absent or unreadable.
    double sentTimeInterval() const;
    std::optional<ZDate> sentDate() const;
    qint64 labelNumber() const;
    QString labelName() const;
    // The value of a column or sort key; none for 1, 2 and unknown tags.
    QVariant objectValueWithTag(qint64 tag) const;

    // --- Flags. flags() reads the message's flags afresh and keeps them;
    // a removed message answers the flags kept last.
    std::shared_ptr<ZFlags> flags() const;
    bool containsSystemFlags(quint32 flags) const;
    bool containsUserFlag(const QString &name) const;
    // On the message itself; nothing for a removed message.
    void setSystemFlags(quint32 flags, bool add);
    void setUserFlag(const QString &name, bool add);

    bool isAnswered() const;
    bool isDeleted() const;
    bool isDraft() const;
    bool isFlagged() const;
    bool isRecent() const;
    bool isSeen() const;
    bool isForwarded() const;
    bool isRedirected() const;
    bool isTemplate() const;
    bool isReceptionReservation() const;
    bool isDeletionReservation() const;
    bool isReceived() const;
    bool isJunk() const;
    void setAnswered(bool on);
    void setDeleted(bool on);
    void setDraft(bool on);
    void setFlagged(bool on);
    void setRecent(bool on);
    void setSeen(bool on);
    void setForwarded(bool on);
    void setRedirected(bool on);
    void setTemplate(bool on);
    void setReceptionReservation(bool on);
    void setDeletionReservation(bool on);

    // --- Images, by name (ZMessageRowImages); null leaves the cell empty.
    QString statusImage() const;
    QString selectedStatusImage() const;
    QString flaggedImage() const;
    QString priorityImage() const;
    // The Type column's icon (ostrel::smallImage); null for plain text, no
    // type or a removed message. Main thread only.
    QPixmap contentTypeImage() const;

    // --- Ordering (ZMessageRowOrder::compare and comparatorWithTag).
    int compare(const ZMessageTreeNode &other, qint64 tag, bool latest) const;
    static Comparator comparatorWithTag(qint64 tag, bool ascending, bool latest);

    // --- Threading (ZMessageThreader, which says what each does).
    static QList<Ptr> flatNodesWithMessages(const ZMessageList &messages);
    static QList<Ptr> threadNodesWithMessages(const ZMessageList &messages);
    static QList<Ptr> threadNodesWithNodes(const QList<ZTreeNode::Ptr> &nodes);
    bool addThreadChildIfPossible(const Ptr &row);
    bool addThreadChild(const Ptr &row);

    // The first bracketed token of Message-ID and In-Reply-To, and every
    // bracketed token of References in order (an empty list when the header
    // holds none); null or none when the header is absent.
    QByteArray messageID() const;
    QByteArray inReplyTo() const;
    std::optional<QList<QByteArray>> references() const;

    // The largest message number and the latest Date of the subtree; cached
    // until clearLatestCache() (ZMessageThreader).
    qint64 latestMessageNumber() const;
    double latestSentTimeInterval() const;
    // Forgets them on this row and every ancestor row.
    void clearLatestCache();

private:
    // They read the cached values in place and keep the latest values.
    friend class ZMessageRowOrder;
    friend class ZMessageThreader;

    QString statusImage(bool selected) const;
    // The cached texts, read when unset; a null text when there is none.
    const QString &subjectRef() const
    {
        if (_subject.isNull() && _message) readSubject();
        return _subject;
    }
    void readSubject() const;
    // The subject without prefixes, and without one tag then prefixes, as
    // views into the cached subject: both are tails of it, so sorting by
    // them copies nothing.
    QStringView shortSubjectView() const;
    QStringView shortShortSubjectView() const;
    const QString &fromAddressesRef() const;
    const QString &toAddressesRef() const;

    std::shared_ptr<ZMessage> _message;
    mutable qint64 _latestMessageNumber = unsetNumber;
    mutable qint64 _xPriority = unsetNumber;
    mutable std::shared_ptr<ZFlags> _flags;
    mutable std::shared_ptr<ZContentType> _contentType;
    mutable QString _subject;
    // Where the two shorter subjects start in _subject; set with it.
    mutable qsizetype _shortSubjectStart = 0;
    mutable qsizetype _shortShortSubjectStart = 0;
    mutable QString _fromAddresses;
    mutable QString _toAddresses;
    mutable double _sentTimeInterval = 0.0;
    mutable double _latestSentTimeInterval = 0.0;
    mutable quint64 _size = unknownSize;
    mutable QByteArray _messageID;
    mutable QByteArray _inReplyTo;
    mutable std::optional<QList<QByteArray>> _references;
    std::shared_ptr<ZFolder> _folder;
};

// The addresses joined with ", ": each one's display name, else its
// addr-spec; addresses with neither and null entries left out; empty for an
// empty list.
QString ZMessageTreeNodeAddressString(const ZInetAddressList &addresses);
