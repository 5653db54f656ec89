#pragma once
// ZResponse: one server response held as a byte buffer with a read cursor.
// Protocol response classes derive from it and read the start of their line
// in parseWithContext; everyone else reads the rest with the cursor
// operations, which never read past the usable size and never raise. A
// synthetic BYE response stands for a local failure and has no buffer.
// Belongs to the thread that read it; nothing is locked.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QList>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZResponse : public ZObject {
    Z_OBJECT(ZResponse)
public:
    enum TypeBits : qint64 {
        KindMask = 0x7,
        KindContinuation = 1,
        KindTagged = 2,
        KindUntagged = 3,
        KindLast = 4,
        StatusMask = 0x70,
        StatusOK = 0x10,
        StatusError = 0x20,
        StatusBad = 0x30,
        StatusBye = 0x40,
        Synthetic = 0x80,
    };

    ZResponse();
    ~ZResponse() override;

    // Copies the buffer, sets the usable size (without a final CR LF, or a
    // single final CR or LF), parses the start and remembers that position.
    void initWithBuffer(const QByteArray &buffer, void *context = nullptr);
    // Makes this a synthetic BYE (no buffer) holding the text.
    void initByeResponseWithErrorDescription(const QString &text);
    template <typename T = ZResponse>
    static std::shared_ptr<T> byeResponseWithErrorDescription(const QString &text)
    {
        auto r = std::make_shared<T>();
        r->initByeResponseWithErrorDescription(text);
        return r;
    }

    bool isOK() const { return (m_type & StatusMask) == StatusOK; }
    bool isError() const { return (m_type & StatusMask) == StatusError; }
    bool isBad() const { return (m_type & StatusMask) == StatusBad; }
    bool isBye() const { return (m_type & StatusMask) == StatusBye; }
    bool isSynthetic() const { return (m_type & Synthetic) != 0; }
    bool isContinuation() const { return (m_type & KindMask) == KindContinuation; }
    bool isTagged() const { return (m_type & KindMask) == KindTagged; }
    bool isUntagged() const { return (m_type & KindMask) == KindUntagged; }
    bool isLast() const { return (m_type & KindMask) == KindLast; }
    qint64 type() const { return m_type; }

    // Refined by subclasses: the reply code (-1), the tag (null), and the
    // response code and message texts (false, outputs untouched).
    virtual qint64 code() const { return -1; }
    virtual QString tag() const { return QString(); }
    virtual bool getResponseCode(QString *responseCode, QString *message) const;

    // Null without buffer; empty when the usable size is 0.
    QString responseString() const;
    QString errorDescription() const { return m_errorDescription; }
    QString description() const override;
    const QByteArray &buffer() const { return m_buffer; }
    qint64 size() const { return m_size; }
    qint64 index() const { return m_index; }

    // Cursor operations. Byte results are views into the response (valid as
    // long as the response lives); a view whose data() is null stands for "no
    // address" (failure or NIL), an empty view with an address is an empty value.
    void skipSpaces() { skipSpacesAndByte(0); }
    void skipSpacesAndByte(quint8 byte);
    void skipUpToSpace() { skipUpToSpaceOrByte(0); }
    void skipUpToSpaceOrByte(quint8 byte);
    QString readUpToSpace() { return readUpToSpaceOrByte(0); }
    QString readUpToSpaceOrByte(quint8 byte);
    void skipBy(qint64 count);
    quint8 peekByte() const;
    quint8 readByte();
    QByteArrayView readUpToByte(quint8 byte);
    QByteArrayView readAtomBytes(quint8 additionalDelimiter = 0);
    QString readAtom(quint8 additionalDelimiter = 0);
    QByteArrayView readStringBytes() { return readStringByParsingAtoms(false, false); }
    QByteArrayView readNStringBytes() { return readStringByParsingAtoms(false, true); }
    QByteArrayView readAStringBytes() { return readStringByParsingAtoms(true, false); }
    QByteArrayView readDigits();
    // -1 without digits or when the value is 2147483648 or more.
    qint32 readNumber();
    // -1 without digits or when the value does not fit.
    qint64 readIntegerNumber() { return readLongLongNumber(); }
    qint64 readLongLongNumber();
    // False (value untouched) without digits or when the value does not fit.
    bool readUnsignedIntegerNumber(quint64 *value) { return readUnsignedLongLongNumber(value); }
    bool readUnsignedLongLongNumber(quint64 *value);
    // From the cursor to the usable size (trimming) or to the buffer's end;
    // null when the cursor is already there.
    QByteArray remainingDataByTrimmingNewline(bool trim) const;
    QString remainingStringByTrimmingNewline(bool trim) const;
    bool isAtEnd() const { return m_index >= m_size; }
    void reset() { m_index = m_indexAfterParse; }

    // Atom bytes: 0x21-0x7E except \ " * % ( ) { and the extra delimiter.
    static bool isAtomByte(quint8 byte, quint8 additionalDelimiter = 0);

protected:
    // Reads the start of the line and sets the kind and status bits; the
    // base raises (a plain response cannot parse itself).
    virtual void parseWithContext(void *context);
    void setType(qint64 type) { m_type = type; }

private:
    QByteArrayView readStringByParsingAtoms(bool allowAtom, bool allowNil);
    const char *data() const { return m_buffer.constData(); }

    QByteArray m_buffer;
    qint64 m_index = 0;
    qint64 m_indexAfterParse = 0;
    qint64 m_size = 0;
    qint64 m_type = 0;
    QString m_errorDescription;
    bool m_hasBuffer = false;
    // Quoted strings with escapes, kept as long as the response. A list that
    // allocates nothing while empty (a deque takes over 500 bytes for every
    // response); views point into the copies' bytes, which stay where they
    // are when the list grows.
    QList<QByteArray> m_unescaped;
};
