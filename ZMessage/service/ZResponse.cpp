/*
 * Walks a cursor over the bytes of one response. initWithBuffer fixes the usable size, lets the
 * subclass parse the start of the line and stores the position that reset() returns to. The
 * reading and skipping methods share that one cursor, so they must be called in the order of the
 * fields in the line. Byte results point into the buffer itself, except for quoted strings with
 * escapes, which need an unescaped copy.
 */
#include "ZMessage/service/ZResponse.h"

#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"

#include <limits>

Z_DEFINE_CLASS(ZResponse, ZObject, 0) {}

namespace {
constexpr quint8 space = ' ';

QString ascii(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.data(), bytes.size());
}
} // namespace

ZResponse::ZResponse() = default;
ZResponse::~ZResponse() = default;

void ZResponse::initWithBuffer(const QByteArray &buffer, void *context)
{
    m_buffer = buffer;
    m_hasBuffer = !buffer.isNull();
    m_size = m_buffer.size();
    // Only the usable size shrinks; the line end stays in m_buffer, where
    // remainingDataByTrimmingNewline(false) can still return it. "abc\r\n" has 5 bytes and a
    // usable size of 3, "abc\n" has 4 and also gives 3.
    if (m_size >= 2 && m_buffer.endsWith("\r\n"))
        m_size -= 2;
    else if (m_size >= 1 && (m_buffer.back() == '\r' || m_buffer.back() == '\n'))
        m_size -= 1;
    m_index = 0;
    // The size and cursor must be set before this virtual call, because the subclass reads the
    // line with the cursor operations.
    parseWithContext(context);
    m_indexAfterParse = m_index;
}

void ZResponse::initByeResponseWithErrorDescription(const QString &text)
{
    m_buffer = QByteArray();
    m_hasBuffer = false;
    m_size = 0;
    m_index = 0;
    m_indexAfterParse = 0;
    // Replaces the whole type, so the kind bits are 0 and the response is neither tagged,
    // untagged, a continuation nor last.
    m_type = Synthetic | StatusBye;
    m_errorDescription = text;
}

void ZResponse::parseWithContext(void *)
{
    zb::subclassResponsibility(this, zsel("parseWithContext:"));
}

bool ZResponse::getResponseCode(QString *, QString *) const
{
    return false;
}

QString ZResponse::responseString() const
{
    if (!m_hasBuffer)
        return QString();
    if (m_size == 0)
        return QStringLiteral("");
    return ascii(QByteArrayView(data(), m_size));
}

QString ZResponse::description() const
{
    const QString text = isSynthetic() ? m_errorDescription : responseString();
    return text.isNull() ? QStringLiteral("") : text;
}

bool ZResponse::isAtomByte(quint8 b, quint8 additionalDelimiter)
{
    if (b < 0x21 || b > 0x7E)
        return false;
    switch (b) {
    case '\\':
    case '"':
    case '*':
    case '%':
    case '(':
    case ')':
    case '{':
        return false;
    default:
        return additionalDelimiter == 0 || b != additionalDelimiter;
    }
}

void ZResponse::skipSpacesAndByte(quint8 byte)
{
    while (m_index < m_size) {
        const quint8 b = quint8(data()[m_index]);
        if (b != space && (byte == 0 || b != byte))
            break;
        ++m_index;
    }
}

void ZResponse::skipUpToSpaceOrByte(quint8 byte)
{
    while (m_index < m_size) {
        const quint8 b = quint8(data()[m_index]);
        if (b == space || (byte != 0 && b == byte))
            break;
        ++m_index;
    }
}

QString ZResponse::readUpToSpaceOrByte(quint8 byte)
{
    const qint64 start = m_index;
    skipUpToSpaceOrByte(byte);
    if (m_index == start)
        return QString();
    return ascii(QByteArrayView(data() + start, m_index - start));
}

void ZResponse::skipBy(qint64 count)
{
    // Both branches compare with the room left instead of adding first, so a huge count cannot
    // overflow. With the cursor at 5 and a usable size of 12, a count of -8 is below -5 and gives
    // 0, and a count of 10 is above 7 and gives 12.
    if (count < 0)
        m_index = count < -m_index ? 0 : m_index + count;
    else
        m_index = count > m_size - m_index ? m_size : m_index + count;
    if (m_index > m_size)
        m_index = m_size;
}

quint8 ZResponse::peekByte() const
{
    // A zero byte in the data looks the same as the end here; isAtEnd() tells them apart.
    return m_index < m_size ? quint8(data()[m_index]) : 0;
}

quint8 ZResponse::readByte()
{
    if (m_index >= m_size)
        return 0;
    return quint8(data()[m_index++]);
}

QByteArrayView ZResponse::readUpToByte(quint8 byte)
{
    const qint64 start = m_index;
    while (m_index < m_size && quint8(data()[m_index]) != byte)
        ++m_index;
    // When the byte is not found, the cursor stays at the end and the result has no address. When
    // it is found, the cursor rests on it, not after it.
    if (m_index >= m_size)
        return QByteArrayView();
    return QByteArrayView(data() + start, m_index - start);
}

QByteArrayView ZResponse::readAtomBytes(quint8 additionalDelimiter)
{
    if (!m_hasBuffer)
        return QByteArrayView();
    // These spaces stay consumed even when no atom follows.
    skipSpaces();
    const qint64 start = m_index;
    while (m_index < m_size && isAtomByte(quint8(data()[m_index]), additionalDelimiter))
        ++m_index;
    if (m_index == start)
        return QByteArrayView();
    return QByteArrayView(data() + start, m_index - start);
}

QString ZResponse::readAtom(quint8 additionalDelimiter)
{
    const QByteArrayView atom = readAtomBytes(additionalDelimiter);
    return atom.data() ? ascii(atom) : QString();
}

QByteArrayView ZResponse::readStringByParsingAtoms(bool allowAtom, bool allowNil)
{
    if (!m_hasBuffer)
        return QByteArrayView();
    skipSpaces();
    if (m_index >= m_size)
        return QByteArrayView();
    const quint8 first = quint8(data()[m_index]);
    // A literal: in "{5}\r\nhello" the number ends with the cursor on the brace at 2, so the bytes
    // start at 2 + 3 = 5. If fewer bytes are there than announced, the view covers just those.
    if (first == '{') {
        ++m_index;
        const qint32 length = readNumber();
        if (length < 0 || peekByte() != '}')
            return QByteArrayView();
        // The literal line's CR LF follows the brace; skip those two bytes whatever they are.
        const qint64 start = m_index + 3;
        if (start >= m_size) {
            m_index = m_size;
            return QByteArrayView();
        }
        const qint64 available = m_size - start;
        const qint64 count = length < available ? length : available;
        m_index = start + count;
        return QByteArrayView(data() + start, count);
    }
    if (first == '"') {
        const qint64 start = m_index + 1;
        qint64 i = start;
        bool escaped = false;
        // A backslash takes the next byte with it, so an escaped quote does not end the string.
        // After a backslash as the last byte, i is one past the usable size, which is why the end
        // is clamped below. A string without a closing quote runs to the usable end.
        while (i < m_size && data()[i] != '"') {
            if (data()[i] == '\\') {
                escaped = true;
                ++i;
            }
            ++i;
        }
        const qint64 end = i < m_size ? i : m_size;
        m_index = i < m_size ? i + 1 : m_size;
        if (!escaped)
            return QByteArrayView(data() + start, end - start);
        // Drops each escaping backslash and keeps the byte after it: the four bytes a\"b become
        // the three bytes a"b.
        QByteArray copy;
        copy.reserve(end - start);
        for (qint64 k = start; k < end; ++k) {
            if (data()[k] == '\\') {
                if (++k >= end)
                    break; // a backslash as the last byte is dropped
            }
            copy.append(data()[k]);
        }
        m_unescaped.append(std::move(copy));
        const QByteArray &kept = m_unescaped.constLast();
        // An empty value must still have an address, since a null one means failure or NIL.
        return QByteArrayView(kept.isEmpty() ? "" : kept.constData(), kept.size());
    }
    if (allowAtom)
        return readAtomBytes();
    // NIL and failure both return a null address; only for NIL does the cursor move past the three
    // letters.
    if (allowNil && m_index + 3 <= m_size &&
        QByteArrayView(data() + m_index, 3).compare("NIL", Qt::CaseInsensitive) == 0) {
        m_index += 3;
        return QByteArrayView();
    }
    return QByteArrayView();
}

QByteArrayView ZResponse::readDigits()
{
    skipSpaces();
    const qint64 start = m_index;
    while (m_index < m_size && data()[m_index] >= '0' && data()[m_index] <= '9')
        ++m_index;
    if (m_index == start)
        return QByteArrayView();
    return QByteArrayView(data() + start, m_index - start);
}

qint32 ZResponse::readNumber()
{
    // The digits are consumed even when the value is too large and -1 is returned.
    const qint64 v = readLongLongNumber();
    return v < 0 || v > std::numeric_limits<qint32>::max() ? -1 : qint32(v);
}

qint64 ZResponse::readLongLongNumber()
{
    quint64 v = 0;
    if (!readUnsignedLongLongNumber(&v) || v > quint64(std::numeric_limits<qint64>::max()))
        return -1;
    return qint64(v);
}

bool ZResponse::readUnsignedLongLongNumber(quint64 *value)
{
    const QByteArrayView digits = readDigits();
    if (!digits.data())
        return false;
    quint64 v = 0;
    for (char c : digits) {
        const quint64 d = quint64(c - '0');
        // Tests before multiplying whether v * 10 + d still fits. With v = 1844674407370955161, a
        // next digit of 5 gives exactly the largest quint64 and passes, while 6 lowers the limit
        // to 1844674407370955160 and fails.
        if (v > (std::numeric_limits<quint64>::max() - d) / 10)
            return false;
        v = v * 10 + d;
    }
    if (value)
        *value = v;
    return true;
}

QByteArray ZResponse::remainingDataByTrimmingNewline(bool trim) const
{
    const qint64 end = trim ? m_size : m_buffer.size();
    if (m_index >= end)
        return QByteArray();
    return m_buffer.mid(m_index, end - m_index);
}

QString ZResponse::remainingStringByTrimmingNewline(bool trim) const
{
    const QByteArray rest = remainingDataByTrimmingNewline(trim);
    return rest.isNull() ? QString() : QString::fromLatin1(rest);
}
