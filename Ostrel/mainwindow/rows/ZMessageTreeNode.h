#pragma once
// ZMessageTreeNode: one row of the message list over one message of a
// folder. It caches the header values the list shows and sorts by, answers
// each column's value, names the small images of the Status, Flagged and
// Priority columns, gives typed access to the message's flags, orders two
// rows under one of fifteen sort keys, and threads rows into conversations
// by Message-ID, In-Reply-To and References. It draws nothing. The list's
// root node is a row without message.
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
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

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

// Image names of the list's columns (Resources/).
extern const QString ZImageFlagged;                         // "Flagged"
extern const QString ZImageHighestPriority;                 // "HighestPriority"
extern const QString ZImageHighPriority;                    // "HighPriority"
extern const QString ZImageLowPriority;                     // "LowPriority"
extern const QString ZImageLowestPriority;                  // "LowestPriority"
extern const QString ZImageDelete;                          // "Delete"
extern const QString ZImageReceptionAndDeletionReservation; // "ReceptionAndDeletionReservation"
extern const QString ZImageReceptionReservation;            // "ReceptionReservation"
extern const QString ZImageReceived;                        // "Received"
extern const QString ZImageReceivedSelected;                // "ReceivedSelected"
extern const QString ZImageJunkSmall;                       // "JunkSmall"
extern const QString ZImageTemplate;                        // "Template"
extern const QString ZImageDraft;                           // "Draft"
extern const QString ZImageUnread;                          // "Unread"
extern const QString ZImageReplied;                         // "Replied"
extern const QString ZImageRepliedSelected;                 // "RepliedSelected"
extern const QString ZImageForwarded;                       // "Forwarded"
extern const QString ZImageForwardedSelected;               // "ForwardedSelected"
extern const QString ZImageRedirected;                      // "Redirected"
extern const QString ZImageRedirectedSelected;              // "RedirectedSelected"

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

    // --- Images, by name; null leaves the cell empty (ostrel::listImage
    // turns a name into the image).
    QString statusImage() const;
    QString selectedStatusImage() const;
    QString flaggedImage() const;
    QString priorityImage() const;
    // The Type column's icon (ostrel::smallImage); null for plain text, no
    // type or a removed message. Main thread only.
    QPixmap contentTypeImage() const;
    // The status image of flags (null: a removed message), in a remote
    // folder or not, for a selected row or not.
    static QString statusImageForFlags(const ZFlags *flags, bool removed, bool remote,
                                       bool selected);
    static QString priorityImageForPriority(qint64 xPriority);

    // --- Ordering. -1, 0 or +1 for ascending order under the tag; ties are
    // broken by message number (with latest, by the latest message number of
    // the subtree). A strict weak order for every tag.
    int compare(const ZMessageTreeNode &other, qint64 tag, bool latest) const;
    // For ZTreeNode's sorts: descending order swaps the operands, so that
    // the tie-break runs downward too.
    static Comparator comparatorWithTag(qint64 tag, bool ascending, bool latest);

    // --- Threading.
    // One new row per message, in input order; empty for an empty input.
    static QList<Ptr> flatNodesWithMessages(const ZMessageList &messages);
    // New rows for all messages, threaded: the roots, each message's row
    // once in the forest; every row that is no root is a child of another.
    // A message removed meanwhile has no row. Roots come in input order,
    // first those that can take children, then rows without usable
    // Message-ID and rows whose Message-ID came earlier.
    static QList<Ptr> threadNodesWithMessages(const ZMessageList &messages);
    // The same forest from rows already made (a flat list's rows, or the
    // rows of an earlier threading), so that switching the list to threads
    // reads no message value twice: each row keeps its cached values, is
    // taken from its parent and loses its children first (children not
    // given are dropped), and its latest values are forgotten, as are
    // those of the rows it leaves and their ancestors. Nodes that
    // are not rows, rows without message, repeats and rows whose message
    // was removed meanwhile are left out. Rows come in the order given.
    static QList<Ptr> threadNodesWithNodes(const QList<ZTreeNode::Ptr> &nodes);
    // Attaches the new row under the best matching row of this row's subtree
    // (a direct answer to a row before a deeper match, before a match on an
    // older reference) and answers true; false leaves it unattached. Sent
    // to the list's root, whose direct rows are the threads.
    bool addThreadChildIfPossible(const Ptr &row);
    // For the list's root: attaches the new row as addThreadChildIfPossible
    // does, or appends it to the root; then moves under it the root's rows
    // that answer it, so that a message arriving after its replies gathers
    // them. Answers whether the row went below a thread.
    bool addThreadChild(const Ptr &row);

    // The first bracketed token of Message-ID and In-Reply-To, and every
    // bracketed token of References in order (an empty list when the header
    // holds none); null or none when the header is absent.
    QByteArray messageID() const;
    QByteArray inReplyTo() const;
    std::optional<QList<QByteArray>> references() const;

    // The largest message number and the latest Date of the subtree; cached
    // until clearLatestCache().
    qint64 latestMessageNumber() const;
    double latestSentTimeInterval() const;
    // Forgets them on this row and every ancestor row.
    void clearLatestCache();

private:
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
    static int keyOrder(const ZMessageTreeNode &a, const ZMessageTreeNode &b, qint64 tag,
                        bool latest);
    friend int ZMessageTreeNodeCompareWithTag(const ZMessageTreeNode *a, const ZMessageTreeNode *b,
                                              qint64 tag, bool latest);
    // The bulk threading of fresh or detached rows, in input order.
    static QList<Ptr> threadRows(std::vector<Ptr> rows);
    // The parent hint of bulk threading: In-Reply-To, else the last reference.
    QByteArray parentHint() const;
    bool matchesAsDirectAnswer(const ZMessageTreeNode &row, const QByteArray &id) const;
    void attachThreadChild(const Ptr &row);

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

// The ordering of two rows as ZMessageTreeNode::compare; a null row raises
// NSInvalidArgumentException "ZMessageTreeNodeCompareWithTag with nil".
int ZMessageTreeNodeCompareWithTag(const ZMessageTreeNode *a, const ZMessageTreeNode *b, qint64 tag,
                                   bool latest);
// The addresses joined with ", ": each one's display name, else its
// addr-spec; addresses with neither and null entries left out; empty for an
// empty list.
QString ZMessageTreeNodeAddressString(const ZInetAddressList &addresses);
// The first "<...>" of the bytes, brackets included; null when there is no
// "<" with a ">" after it.
QByteArray ZMessageTreeNodeCopyBracketedID(const QByteArray &bytes);
// Every "<...>" token in order; stops at a "<" without a ">" after it.
QList<QByteArray> ZMessageTreeNodeBracketedIDs(const QByteArray &bytes);

namespace ostrel {
// The image of a list image name, from the icon theme or the program's
// resources; null for a null name. Main thread only.
QIcon listImage(const QString &name);
} // namespace ostrel
