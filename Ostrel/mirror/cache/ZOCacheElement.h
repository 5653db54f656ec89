#pragma once
// ZOCacheElement: the summary of one message of a folder of an IMAP
// account's offline mirror: its UID or temporary UID, the name and time of
// its file, its sizes, flags, sent and received times, corrected charset and
// the raw values of the thirteen headers a message list shows. A folder's
// message cache keeps one element per message (ZOMessageCache) and writes it
// as one big-endian record of its "MessageCache" file (ZOMessageCacheFile).
//
// The UID pair decides what an element is: no file name and a UID of 0 or
// more (a message known by its IMAP UID, its file named by the UID); a file
// name and -1 (a message without UID); a file name and a temporary UID of 0
// or more (a message appended offline); neither (only an element being
// built, or a lookup probe).
//
// Strings are byte strings as the message has them (unfolded, not
// decoded): null for none, possibly empty, never holding a NUL (a setter
// keeps the bytes before the first NUL). They are kept together in one
// buffer, so that a large folder loads with one allocation per element.
//
// No lock: an element in a cache changes only under that cache's lock, and
// an element being built or read belongs to one thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZBulkArena;
class ZFetchProfile;
class ZFlags;
class ZMessage;
class ZOCacheRecordReader;

class ZOCacheElement : public ZObject {
    Z_OBJECT(ZOCacheElement)
public:
    using Ref = std::shared_ptr<ZOCacheElement>;

    // A header size that is not known.
    static constexpr quint32 unknownHeaderSize = 0x7fffffff;
    // A sent or received time that is not known (bit pattern
    // 0xC22D63C0DC000000).
    static constexpr double unknownTime = -63113817600.0;

    // The byte strings, in the order of the record's string fields after the
    // POP3 UID and the file name.
    enum class Field : quint8 {
        POP3UID,
        FileName,
        CorrectedCharset,
        Date,
        Subject,
        From,
        Sender,
        ReplyTo,
        To,
        Cc,
        Bcc,
        ContentType,
        MessageID,
        InReplyTo,
        References,
        XPriority,
    };
    static constexpr int fieldCount = 16;
    static constexpr int firstHeaderField = int(Field::Date);
    static constexpr int headerFieldCount = 13;

    // No message: UID -1, unknown header size and times, size 0, every string
    // null, no flags.
    ZOCacheElement();
    ZOCacheElement(const ZOCacheElement &other);
    ZOCacheElement &operator=(const ZOCacheElement &) = delete;
    ~ZOCacheElement() override;
    Ref copy() const { return std::make_shared<ZOCacheElement>(*this); }

    // The element of a message of any store (ZOCacheElementBuilding.cpp); an
    // empty element for null. An IMAP message first has what
    // fetchProfileForMessage names fetched by its folder; then only what it
    // holds is read. What reading the message raises passes (a message
    // removed from its folder, a failed fetch). The UID pair stays -1: the
    // cache sets it.
    static Ref elementWithMessage(const std::shared_ptr<ZMessage> &message);
    // The element of a message file: the message it holds, its name, time
    // and size, its header block measured on its bytes. Null when the file
    // cannot be read.
    static Ref elementWithContentsOfFile(const QString &path);
    // What an IMAP message must have fetched before an element can be made
    // of it: null for a message that is no IMAP message, or lacks nothing;
    // every item and the thirteen headers for null.
    static std::shared_ptr<ZFetchProfile> fetchProfileForMessage(const std::shared_ptr<ZMessage> &message);

    // --- The record (ZOCacheElementCoding.cpp). Appends the 25 fields.
    void encode(QByteArray &out) const;
    // Reads one record; raises NSInternalInconsistencyException "*** End of
    // data encountered prematurely" when the bytes end inside it (the fields
    // before stay read). The element version plays no part. With an arena
    // (the one the element itself was made in, which lives as long as it
    // does) the strings are kept there.
    void decode(ZOCacheRecordReader &reader, ZBulkArena *arena = nullptr);

    // --- The UID pair.
    // The UID when there is no file name, else -1.
    qint64 uid() const { return hasString(Field::FileName) ? -1 : _uid; }
    // Logs "Cannot set uid" and changes nothing for an element with a file name.
    void setUid(qint64 uid);
    // The temporary UID when there is a file name, else -1.
    qint64 temporaryUid() const { return hasString(Field::FileName) ? _uid : -1; }
    // Logs "Cannot set temporary uid (uid: %lld)" and changes nothing for an
    // element without file name.
    void setTemporaryUid(qint64 uid);
    void resetTemporaryUid() { setTemporaryUid(-1); }
    // The raw field, whatever the kind (for the record and equality).
    qint64 rawUid() const { return _uid; }

    // --- Strings. Null for none; a copy.
    QByteArray string(Field field) const;
    // Valid until the field or another string changes; null for none.
    const char *cString(Field field) const;
    bool hasString(Field field) const { return _offsets[size_t(field)] >= 0; }
    // Keeps the bytes before the first NUL; null removes the string. The
    // Date also sets the sent time (unknown when it does not parse).
    void setString(Field field, const QByteArray &bytes);

    QByteArray pop3uid() const { return string(Field::POP3UID); }
    QByteArray fileName() const { return string(Field::FileName); }
    void setFileName(const QByteArray &name) { setString(Field::FileName, name); }
    // The name of the message's file in its cache's directory: the UID in
    // decimal, or the file name when it is one plain component; null when
    // neither.
    QString messageFileName() const;
    QByteArray correctedCharset() const { return string(Field::CorrectedCharset); }
    void setCorrectedCharset(const QByteArray &charset) { setString(Field::CorrectedCharset, charset); }
    QByteArray date() const { return string(Field::Date); }
    void setDate(const QByteArray &date) { setString(Field::Date, date); }

    double lastModifiedTimeInterval() const { return _lastModifiedTimeInterval; }
    void setLastModifiedTimeInterval(double seconds) { _lastModifiedTimeInterval = seconds; }
    quint32 headerSize() const { return _headerSize; }
    void setHeaderSize(quint32 size) { _headerSize = size; }
    quint32 size() const { return _size; }
    void setSize(quint32 size) { _size = size; }
    // Null when the element has none.
    const std::shared_ptr<ZFlags> &flags() const { return _flags; }
    // Keeps an immutable copy; null removes the flags.
    void setFlags(const std::shared_ptr<ZFlags> &flags);
    // The system flags, 0 without flags.
    quint32 systemFlags() const;

    // The sent time (no offset asked: the stored time; else the Date parsed
    // again) and the received time with the local zone's offset now. False
    // when unknown. Either pointer may be null.
    bool getSentTimeIntervalSince1970(double *seconds, qint64 *offset) const;
    bool getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset) const;
    void setReceivedTimeInterval(double seconds) { _receivedTimeInterval = seconds; }

    // The field of one of the thirteen headers (the exported name constants
    // are found by identity first, any other spelling without regard to
    // case); false for a null or other name.
    static bool headerFieldForName(const QString &name, Field *field);
    // True when the name is one of the thirteen, with the value (possibly
    // null) through value when given.
    bool getHeaderCString(QByteArray *value, const QString &name) const;

    // Identity of a message within one folder: by UID or temporary UID
    // when 0 or more, else by file name, else by object.
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    QString description() const override;

private:
    // Replaces the string buffer: each field's bytes, or none where the
    // view is null; in the arena when one is given and has room.
    void setStrings(const std::array<QByteArrayView, fieldCount> &fields, ZBulkArena *arena = nullptr);
    QByteArrayView view(Field field) const;
    // Reads the parts of a message other than its UID pair.
    void takeFromMessage(ZMessage &message);

    qint64 _uid = -1;
    double _lastModifiedTimeInterval = 0;
    double _sentTimeInterval = unknownTime;
    double _receivedTimeInterval = unknownTime;
    std::shared_ptr<ZFlags> _flags;
    quint32 _headerSize = unknownHeaderSize;
    quint32 _size = 0;
    // Every present string followed by a NUL.
    QByteArray _strings;
    // _strings lies in the arena the element was made in (not owned): a copy
    // of the element takes the bytes.
    bool _stringsInArena = false;
    // Where each field starts in _strings; -1 for none.
    std::array<qint32, fieldCount> _offsets;
};
