/*
 * Sorts a server response into its kind, status, tag, number and key, and reads typed values from
 * the rest. Parsing takes the front of the response and leaves the cursor behind it. The list and
 * string readers move that one shared cursor, so what they find depends on the calls made before
 * them. The lookups of a response code or of fetch items start from the front whatever the cursor
 * says, and the fetch items are decoded once and kept.
 */
#include "ZIMAP/wire/ZIMAPResponse.h"

#include "Platform/runtime/ZClass.h"

#include <limits>

Z_DEFINE_CLASS(ZIMAPResponse, ZResponse, 0) {}

namespace {

// Latin 1 maps each byte to one character, so bytes above 0x7F cannot make the conversion fail.
QString ascii(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.data(), bytes.size());
}

// The leading number of a word as a signed decimal conversion reads it:
// optional sign, then digits (saturating). False without digits.
bool leadingNumber(QByteArrayView word, qint64 &value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        negative = word[i++] == '-';
    if (i >= word.size() || word[i] < '0' || word[i] > '9')
        return false;
    quint64 magnitude = 0;
    constexpr quint64 cap = quint64(std::numeric_limits<qint64>::max());
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        const quint64 digit = quint64(word[i] - '0');
        // The test runs before the multiplication, so nothing wraps. Once at the cap the value
        // stays there whatever digits follow, and the cap can still be negated as a qint64.
        magnitude = magnitude > (cap - digit) / 10 ? cap : magnitude * 10 + digit;
    }
    value = negative ? -qint64(magnitude) : qint64(magnitude);
    return true;
}

} // namespace

ZIMAPResponse::ZIMAPResponse() = default;
ZIMAPResponse::~ZIMAPResponse() = default;

std::shared_ptr<ZIMAPResponse> ZIMAPResponse::responseWithData(const QByteArray &data)
{
    auto response = std::make_shared<ZIMAPResponse>();
    response->initWithBuffer(data);
    return response;
}

void ZIMAPResponse::parseWithContext(void *)
{
    if (peekByte() == '+') {
        readByte();
        setType(KindContinuation);
        _indexAfterParse = index();
        return;
    }
    // Whatever begins with neither "+" nor "*" counts as tagged, and its first atom is the tag.
    qint64 kind = KindTagged;
    if (peekByte() == '*') {
        readByte();
        kind = KindUntagged;
    } else {
        _tag = readAtom();
    }
    const qint64 beforeWord = index();
    const QByteArrayView word = readAtomBytes();
    qint64 status = 0;
    if (word.compare("OK", Qt::CaseInsensitive) == 0)
        status = StatusOK;
    else if (word.compare("NO", Qt::CaseInsensitive) == 0)
        status = StatusError;
    else if (word.compare("BAD", Qt::CaseInsensitive) == 0)
        status = StatusBad;
    else if (word.compare("BYE", Qt::CaseInsensitive) == 0)
        status = StatusBye;
    setType(kind | status);
    // A tagged line without a status word keeps no key. The cursor goes back to just after the
    // tag, so the word can still be read: after "A7 FOO" it stands before FOO.
    if (!status && kind == KindTagged) {
        skipBy(beforeWord - index());
    } else if (!status && word.data()) {
        qint64 n = 0;
        // In "* 12 FETCH" the word is "12", so the number is 12 and the next atom is the key. In
        // "* CAPABILITY" the word itself is the key.
        if (leadingNumber(word, n)) {
            // The saturated value is still above the 32-bit limit, so "* 4294967296 EXISTS" and a
            // number of thirty digits both give -1.
            _number = n < 0 || n > qint64(std::numeric_limits<quint32>::max()) ? -1 : n;
            _key = readAtom();
        } else {
            _key = ascii(word);
        }
    }
    _indexAfterParse = index();
}

bool ZIMAPResponse::getResponseCode(QString *responseCode, QString *message) const
{
    // PREAUTH is not among the status words of the parser, which leaves it in the key, so it has
    // to be admitted here by name.
    const bool preauth = isUntagged() && _key.compare(QLatin1String("PREAUTH"), Qt::CaseInsensitive) == 0;
    if (!(type() & StatusMask) && !preauth)
        return false;
    const char *data = buffer().constData();
    const qint64 n = size();
    // A local index does the scanning, so the cursor of the readers stays where it is.
    qint64 i = _indexAfterParse;
    if (i >= n)
        return false;
    while (i < n && data[i] == ' ')
        ++i;
    QString code;
    QString text = QStringLiteral("");
    if (i < n && data[i] == '[') {
        qint64 close = i + 1;
        while (close < n && data[close] != ']')
            ++close;
        // This return comes before the outputs are written, so the caller's strings keep their old
        // values on failure.
        if (close >= n)
            return false;
        code = ascii(QByteArrayView(data + i + 1, close - i - 1));
        i = close + 1;
        while (i < n && data[i] == ' ')
            ++i;
        // "* OK [UIDVALIDITY 3] done" gives the code "UIDVALIDITY 3" and the text "done". When the
        // response ends at the "]", the text is null rather than empty.
        text = i < n ? ascii(QByteArrayView(data + i, n - i)) : QString();
    } else if (i < n) {
        text = ascii(QByteArrayView(data + i, n - i));
    }
    if (responseCode)
        *responseCode = code;
    if (message)
        *message = text;
    return true;
}

bool ZIMAPResponse::readResponseCodeNamed(QByteArrayView name)
{
    reset();
    if (!readUpToByte('[').data())
        return false;
    readByte();
    // "]" ends the name as well, so "[READ-ONLY]" yields READ-ONLY. An empty name is refused
    // because it would compare equal to an empty word.
    if (readAtomBytes(']').compare(name, Qt::CaseInsensitive) == 0 && !name.isEmpty())
        return true;
    reset();
    return false;
}

std::optional<QStringList> ZIMAPResponse::readSimpleList()
{
    skipSpaces();
    if (peekByte() != '(')
        return std::nullopt;
    readByte();
    QStringList tokens;
    for (;;) {
        skipSpaces();
        if (isAtEnd())
            break;
        if (peekByte() == ')') {
            readByte();
            break;
        }
        // The token stops before ")", which the next turn of the loop consumes as the end of the
        // list.
        const QString token = readUpToSpaceOrByte(')');
        if (!token.isNull())
            tokens.append(token);
    }
    // "()" gives an empty list, which callers can tell from nothing, the answer when no list
    // begins here.
    return tokens;
}

ZFlags::Ref ZIMAPResponse::readFlags(ZIMAPKeywords keywords, qsizetype maxKeywords)
{
    skipSpaces();
    if (peekByte() != '(')
        return nullptr;
    const char *start = buffer().constData() + index();
    qint64 length = 0;
    // The length includes the ")". If the response ends first, the bytes go on without it, and
    // flagsWithBytes answers null.
    while (!isAtEnd()) {
        ++length;
        if (readByte() == ')')
            break;
    }
    return zimap::flagsWithBytes(QByteArrayView(start, length), keywords, maxKeywords);
}

bool ZIMAPResponse::readString(QByteArrayView text, Qt::CaseSensitivity cs)
{
    // With four bytes left a four-byte text is refused, because one more byte has to follow. The
    // same test keeps the view below inside the buffer.
    if (text.isEmpty() || size() - index() <= text.size())
        return false;
    const QByteArrayView here(buffer().constData() + index(), text.size());
    if (here.compare(text, cs) != 0)
        return false;
    skipBy(text.size());
    return true;
}

// The callback turns a view into the response's buffer into an item of its own, so the lists
// outlive the response.
template <typename T, typename Read> std::optional<QList<T>> ZIMAPResponse::readList(Read read)
{
    skipSpaces();
    if (peekByte() != '(')
        return std::nullopt;
    readByte();
    QList<T> items;
    while (!isAtEnd()) {
        if (peekByte() == ')') {
            readByte();
            break;
        }
        const QByteArrayView item = readStringBytes();
        if (item.data())
            items.append(read(item));
        // Skipping one byte after each attempt keeps the loop moving when no string was found. A
        // ")" is left alone so that the test at the top can end the list.
        if (!isAtEnd() && peekByte() != ')')
            readByte();
    }
    return items;
}

std::optional<QStringList> ZIMAPResponse::readStringList()
{
    return readList<QString>([](QByteArrayView item) { return ascii(item); });
}

std::optional<QList<QByteArray>> ZIMAPResponse::readDataList()
{
    return readList<QByteArray>([](QByteArrayView item) { return item.toByteArray(); });
}

const std::optional<ZIMAPFetchItems> &ZIMAPResponse::fetchDataItems()
{
    if (!_fetchDecoded) {
        // Set before decoding, so a response that yields nothing is not tried again.
        _fetchDecoded = true;
        if (_key.compare(QLatin1String("FETCH"), Qt::CaseInsensitive) == 0) {
            const qint64 at = index();
            reset();
            _fetchDataItems = zimap::decodeFetchDataItems(*this);
            // Decoding moves the cursor, and this puts it back: with 20 saved and decoding ended
            // at 90, it skips by -70.
            skipBy(at - index());
        }
    }
    return _fetchDataItems;
}

std::shared_ptr<ZObject> ZIMAPResponse::fetchDataItemOfClass(const ZClass *cls)
{
    const auto &items = fetchDataItems();
    if (!items || !cls)
        return nullptr;
    for (const auto &item : *items)
        if (item && item->isKindOfClass(cls))
            return item;
    return nullptr;
}
