/*
 * Parses one POP3 line, either as a status line or as a line of a multi-line body, and reads time
 * stamps and UIDs from it. The context pointer given to parseWithContext picks the form;
 * initMultilineWithBuffer passes the body marker, and any other context means a status line.
 * Parsing sets the type and leaves the cursor where the data starts, so the read methods must come
 * after it and in the order of the fields. A small scanner checks separately whether a time stamp
 * has msg-id form.
 */
#include "ZPOP/protocol/ZPOP3Response.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZPOP3Response, ZResponse, 0) {}

namespace {
// Marks a parse in body form; only its address is used.
int bodyLineContext = 0;

bool isPrintableASCII(quint8 b)
{
    // The range leaves out space, control bytes, DEL and everything above ASCII, so a UID read
    // with it ends at a blank or at the line end.
    return b >= 0x21 && b <= 0x7E;
}

// RFC 5322 atext.
bool isAtext(quint8 b)
{
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))
        return true;
    switch (b) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '/': case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}':
    case '~':
        return true;
    default:
        return false;
    }
}

// A walk over the inside of a msg-id; each step answers whether it consumed a
// well-formed piece, moving the position only then.
class ZMsgIDScanner {
public:
    explicit ZMsgIDScanner(QByteArrayView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    bool consume(char c)
    {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }
    bool atom()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && isAtext(quint8(m_text[m_pos])))
            ++m_pos;
        return m_pos > start;
    }
    // DQUOTE *(qtext / quoted-pair) DQUOTE, printable ASCII only.
    bool quotedString()
    {
        // Works on a local position and stores it only at the closing quote, so an unfinished
        // string consumes nothing.
        qsizetype pos = m_pos;
        if (pos >= m_text.size() || m_text[pos] != '"')
            return false;
        for (++pos; pos < m_text.size(); ++pos) {
            const quint8 b = quint8(m_text[pos]);
            if (b == '"') {
                m_pos = pos + 1;
                return true;
            }
            if (b == '\\') {
                // A backslash takes the next byte with it, so an escaped quote does not close the
                // string; a backslash at the very end fails.
                if (++pos >= m_text.size() || !isPrintableASCII(quint8(m_text[pos])))
                    return false;
            } else if (!isPrintableASCII(b)) {
                return false;
            }
        }
        return false;
    }
    bool word() { return atom() || quotedString(); }
    // word *("." word)
    bool localPart()
    {
        if (!word())
            return false;
        while (consume('.'))
            if (!word())
                return false;
        return true;
    }
    // atom *("." atom)
    bool dotAtom()
    {
        if (!atom())
            return false;
        while (consume('.'))
            if (!atom())
                return false;
        return true;
    }
    // "[" *dtext "]", dtext printable ASCII except "[", "]" and "\".
    bool domainLiteral()
    {
        if (!consume('['))
            return false;
        while (!atEnd()) {
            const quint8 b = quint8(m_text[m_pos]);
            // Tested before any dtext is required, so an empty "[]" is accepted.
            if (b == ']') {
                ++m_pos;
                return true;
            }
            if (!isPrintableASCII(b) || b == '[' || b == '\\')
                return false;
            ++m_pos;
        }
        return false;
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};
} // namespace

ZPOP3Response::ZPOP3Response() = default;
ZPOP3Response::~ZPOP3Response() = default;

void ZPOP3Response::initMultilineWithBuffer(const QByteArray &buffer)
{
    initWithBuffer(buffer, &bodyLineContext);
}

void ZPOP3Response::parseWithContext(void *context)
{
    // Type and cursor are reset first, so the result does not depend on an earlier parse. Type 0
    // is what an ordinary body line keeps.
    setType(0);
    skipBy(-index());
    if (context == &bodyLineContext)
        parseBodyLine();
    else
        parseStatusLine();
}

void ZPOP3Response::parseStatusLine()
{
    // The whole first word must match, in any letter case: "+ok" counts as success, "+OKAY" does
    // not.
    const QString word = readUpToSpace();
    if (word.compare(QLatin1String("+OK"), Qt::CaseInsensitive) == 0) {
        setType(KindLast | StatusOK);
    } else if (word.compare(QLatin1String("-ERR"), Qt::CaseInsensitive) == 0) {
        setType(KindLast | StatusError);
    } else {
        // Not a status line: the engine reads on until one arrives.
        skipBy(-index());
    }
}

void ZPOP3Response::parseBodyLine()
{
    // An ordinary line keeps its cursor at 0 and is data in full. A stuffed line "..", CR LF gets
    // cursor 1, so its data is ".", CR LF.
    if (peekByte() != '.')
        return;
    // Only "." CR LF ends the body (RFC 1939): after a dot that a bare LF
    // or CR ends, the server is still sending the message.
    if (buffer() == QByteArrayView(".\r\n"))
        setType(KindLast);
    else
        skipBy(1); // dot-stuffed: the first dot is not data
}

QByteArrayView ZPOP3Response::readTimestampData()
{
    skipSpaces();
    const QByteArrayView rest(buffer().constData() + index(), size() - index());
    const qsizetype open = rest.indexOf('<');
    if (open < 0)
        return QByteArrayView();
    // The search starts at the opening bracket, so a stray ">" earlier in the greeting is ignored.
    const qsizetype close = rest.indexOf('>', open);
    if (close < 0)
        return QByteArrayView();
    // close counts from the old cursor, so this puts the cursor just behind the ">". The view
    // returned next still points into the buffer and includes both brackets.
    skipBy(close + 1);
    return rest.sliced(open, close - open + 1);
}

QString ZPOP3Response::readTimestampString()
{
    const QByteArrayView stamp = readTimestampData();
    return stamp.data() ? QString::fromLatin1(stamp.data(), stamp.size()) : QString();
}

QByteArrayView ZPOP3Response::readUIDData()
{
    skipSpaces();
    const qint64 start = index();
    while (isPrintableASCII(peekByte()))
        readByte();
    // No printable byte gives a view with null data, which readUIDString turns into a null string;
    // ZPOP3UIDInfo relies on that to notice a missing UID.
    if (index() == start)
        return QByteArrayView();
    return QByteArrayView(buffer().constData() + start, index() - start);
}

QString ZPOP3Response::readUIDString()
{
    const QByteArrayView uid = readUIDData();
    return uid.data() ? QString::fromLatin1(uid.data(), uid.size()) : QString();
}

bool ZPOP3Response::isWellFormedTimestamp(QByteArrayView stamp)
{
    // The size test must come first, because front() and back() need a non-empty view.
    if (stamp.size() < 2 || stamp.front() != '<' || stamp.back() != '>')
        return false;
    ZMsgIDScanner scanner(stamp.sliced(1, stamp.size() - 2));
    // Every part must match and nothing may be left over. Inside the brackets a.b@c passes, a..b@c
    // fails for want of a word between the dots, and "a@b c" fails at atEnd().
    return scanner.localPart() && scanner.consume('@') &&
           (scanner.dotAtom() || scanner.domainLiteral()) && scanner.atEnd();
}
