// The XML form of property lists: read with a streaming parser and an
// explicit stack (the input decides the nesting, so no recursion on it), and
// written by hand so that every value keeps its exact type and text.

#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "Platform/core/ZException.h"
#include "Platform/core/ZCivilDate.h"
#include "Platform/plist/ZPropertyList.h"
#include "Platform/plist/ZPropertyListCodecs.h"

namespace zplatform::plist {

namespace {

constexpr qint64 secondsPerDay = 86400;

// Years beyond this are refused; they have no meaning in a stored setting and
// keep the arithmetic far from overflow.
constexpr qint64 maxDateYear = 1000000;

// The sign is taken off first and the digits are read as an unsigned magnitude, so that one parse
// covers the whole signed and unsigned 64-bit range. Signs work with hex too: "-0x10" gives -16. A
// second sign, as in "+-5", is refused because from_chars takes no minus for an unsigned type.
QVariant parseInteger(const QString &text)
{
    const QByteArray s = text.trimmed().toLatin1();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int base = 10;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    quint64 magnitude = 0;
    const char *first = s.constData() + i;
    const char *last = s.constData() + s.size();
    const auto [end, ec] = std::from_chars(first, last, magnitude, base);
    // The shape is judged before the range: from_chars runs past every digit even on overflow, so
    // twenty nines reach the range message below, while the same digits followed by "x" are
    // reported as not an integer. The first == last test catches empty text, a lone sign and a
    // bare "0x".
    if (first == last || end != last || ec == std::errc::invalid_argument)
        raiseMalformed(zFormat("\"%@\" is not an integer", text));
    if (ec == std::errc::result_out_of_range)
        raiseMalformed(zFormat("integer %@ is out of range", text));
    constexpr quint64 signedMax = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        // The negative side reaches one further than the positive: 9223372036854775808 is allowed
        // here and becomes the minimum directly, since negating it as a qint64 would overflow.
        if (magnitude > signedMax + 1) raiseMalformed(zFormat("integer %@ is out of range", text));
        return QVariant(magnitude == signedMax + 1 ? std::numeric_limits<qint64>::min()
                                                   : -qint64(magnitude));
    }
    // Only magnitudes too large for qint64 come back as quint64, so 5 is a signed value and
    // 18446744073709551615 an unsigned one.
    if (magnitude > signedMax) return QVariant(magnitude);
    return QVariant(qint64(magnitude));
}

QVariant parseReal(const QString &text)
{
    // Lower case lets the special words below match in any casing, such as "NaN" or "+Infinity".
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("nan")) return QVariant(std::numeric_limits<double>::quiet_NaN());
    for (const char *inf : {"inf", "+inf", "infinity", "+infinity"}) {
        if (t == QLatin1String(inf)) return QVariant(std::numeric_limits<double>::infinity());
    }
    if (t == QLatin1String("-inf") || t == QLatin1String("-infinity"))
        return QVariant(-std::numeric_limits<double>::infinity());
    QByteArray s = t.toLatin1();
    // from_chars does not accept a leading plus, so "+1.5" has to lose it first.
    if (s.startsWith('+')) s.remove(0, 1);
    double value = 0;
    const char *first = s.constData();
    const char *last = first + s.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // An out-of-range text reads as the nearest value rather than failing,
    // as other readers of this form do.
    if (first == last || end != last || ec == std::errc::invalid_argument)
        raiseMalformed(zFormat("\"%@\" is not a real number", text));
    return QVariant(value);
}

// "2024-03-14T09:26:53Z", with an optional fraction of the second.
QVariant parseDate(const QString &text)
{
    const QByteArray s = text.trimmed().toLatin1();
    auto fail = [&]() { raiseMalformed(zFormat("\"%@\" is not a date", text)); };
    qsizetype i = 0;
    // Reads greedily up to maxDigits and fails below minDigits. The upper limit also bounds v, so
    // the multiplication cannot overflow whatever the input holds.
    auto number = [&](int minDigits, int maxDigits) {
        qint64 v = 0;
        int n = 0;
        while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + (s[i++] - '0');
            ++n;
        }
        if (n < minDigits) fail();
        return v;
    };
    auto expect = [&](char c) {
        if (i >= s.size() || s[i] != c) fail();
        ++i;
    };
    // A leading minus is the sign of the year, not a separator: "-0044-03-15T00:00:00Z" gives year
    // -44, and expect() then consumes the next dash.
    const bool negativeYear = i < s.size() && s[i] == '-';
    if (negativeYear) ++i;
    // Seven digits are needed to spell the largest permitted year, 1000000; larger seven-digit
    // values are turned away by the range test further down.
    qint64 year = number(4, 7);
    if (negativeYear) year = -year;
    expect('-');
    const qint64 month = number(2, 2);
    expect('-');
    const qint64 day = number(2, 2);
    expect('T');
    const qint64 hour = number(2, 2);
    expect(':');
    const qint64 minute = number(2, 2);
    expect(':');
    const qint64 second = number(2, 2);
    double fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        double scale = 0.1;
        const qsizetype start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            fraction += (s[i++] - '0') * scale;
            scale /= 10;
        }
        // A dot must be followed by at least one digit, so "53.Z" is refused.
        if (i == start) fail();
    }
    expect('Z');
    // The position test refuses anything after the Z. Second 60 is let through for leap seconds
    // and simply runs on in the sum below, so 23:59:60 equals 00:00:00 of the next day.
    if (i != s.size() || year > maxDateYear || year < -maxDateYear || month < 1 || month > 12 ||
        day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        fail();
    const qint64 unix =
        zDaysFromCivil(year, month, day) * secondsPerDay + hour * 3600 + minute * 60 + second;
    // The fraction is added after the whole seconds, which is right before 1970 too:
    // 1969-12-31T23:59:59.5Z is -1 + 0.5 = -0.5.
    return QVariant::fromValue(ZDate::withTimeIntervalSince1970(double(unix) + fraction));
}

// Whitespace is dropped before decoding, because the strict decoder would stop at the line breaks
// and tabs that writeValue() puts into long data. Empty text gives an empty byte array.
QVariant parseData(const QString &text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace()) continue;
        // This must come before the narrowing to char: U+0141 would otherwise be cut to 0x41 and
        // pass as the letter A.
        if (c.unicode() > 127)
            raiseMalformed(QStringLiteral("data holds a character outside Base64"));
        compact.append(char(c.unicode()));
    }
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) raiseMalformed(QStringLiteral("data is not valid Base64"));
    return QVariant(*decoded);
}

// One container whose end tag has not been reached. isDictionary decides which of the two
// collections is filled. hasKey is true between a <key> and the value that belongs to it; the text
// in key counts only during that time.
struct Frame {
    bool isDictionary = false;
    QVariantMap dictionary;
    QVariantList array;
    QString key;
    bool hasKey = false;
};

// Turns the token stream into one value. Scalars are consumed whole in startElement() and go
// straight to add(); a container is pushed on m_stack, filled by its children, and handed to add()
// when its end tag arrives. The state is not reset, so a Reader serves a single read().
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_xml(bytes) {}

    QVariant read()
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                startElement();
                break;
            case QXmlStreamReader::EndElement:
                endElement();
                break;
            case QXmlStreamReader::Characters:
                // Indentation between elements arrives here as whitespace and is skipped. Text of
                // scalars and keys does not pass this way, since text() has already consumed it.
                if (!m_xml.isWhitespace()) fail(QStringLiteral("text outside a value"));
                break;
            case QXmlStreamReader::EntityReference:
                // No break is needed, as fail() does not return.
                fail(QStringLiteral("unknown entity"));
            default:
                break;
            }
        }
        // A parser error makes atEnd() true and so ends the loop quietly. It has to be checked
        // before the missing root, or a broken document would be reported as having no value.
        if (m_xml.hasError()) fail(m_xml.errorString());
        if (!m_haveRoot) fail(QStringLiteral("no value"));
        return m_root;
    }

private:
    // Adds the parser's current position to the message. Errors raised by parseInteger() and the
    // other value parsers do not go through here and carry no position.
    [[noreturn]] void fail(const QString &what)
    {
        raiseMalformed(zFormat("%@ at line %lld, column %lld", what, qint64(m_xml.lineNumber()),
                               qint64(m_xml.columnNumber())));
    }

    // Consumes everything up to and including the end tag of the current element, so endElement()
    // is not called for scalars or keys. A child element, as in <string><b/></string>, is an
    // error. The check afterwards is needed because readElementText() reports failure through the
    // parser state, not its result.
    QString text()
    {
        const QString t = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError()) fail(m_xml.errorString());
        return t;
    }

    // Stores a finished value in its place: as the root when no container is open, otherwise in
    // the innermost one. In a dictionary it uses up the pending key, and a repeated key replaces
    // the earlier value. startElement() has made sure that a key is pending.
    void add(QVariant value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            m_haveRoot = true;
            return;
        }
        Frame &top = m_stack.back();
        if (top.isDictionary) {
            top.dictionary.insert(top.key, std::move(value));
            top.hasKey = false;
        } else {
            top.array.append(std::move(value));
        }
    }

    void startElement()
    {
        const QStringView name = m_xml.name();
        if (name == QLatin1String("plist")) {
            // <plist> is accepted only as the outermost wrapper, before a value has been read. It
            // is not required: a bare <dict> as document element is read as well.
            if (m_inPlist || m_haveRoot || !m_stack.empty())
                fail(QStringLiteral("unexpected <plist>"));
            m_inPlist = true;
            return;
        }
        if (m_stack.empty() && m_haveRoot) fail(QStringLiteral("more than one top-level value"));
        if (name == QLatin1String("key")) {
            // A key needs an open dictionary directly around it and no other key still waiting, so
            // two keys in a row are refused.
            if (m_stack.empty() || !m_stack.back().isDictionary || m_stack.back().hasKey)
                fail(QStringLiteral("<key> outside a dictionary entry"));
            const QString key = text();
            m_stack.back().key = key;
            m_stack.back().hasKey = true;
            return;
        }
        // This stands before the container and scalar branches so that both obey it: in a
        // dictionary, whatever is not a <key> must follow one.
        if (!m_stack.empty() && m_stack.back().isDictionary && !m_stack.back().hasKey)
            fail(QStringLiteral("dictionary value without a <key>"));
        if (name == QLatin1String("dict") || name == QLatin1String("array")) {
            // Tested before the push, so the stack holds at most maxNestingDepth frames.
            // writeValue() applies the same limit, counting the outermost container as depth 0, so
            // the nesting it allows can be read back.
            if (m_stack.size() >= size_t(ZPropertyList::maxNestingDepth))
                fail(QStringLiteral("containers nested too deeply"));
            Frame frame;
            frame.isDictionary = name == QLatin1String("dict");
            // The parent's key stays pending while this frame is open; add() uses it when the
            // finished container is stored.
            m_stack.push_back(std::move(frame));
            return;
        }
        if (name == QLatin1String("string")) {
            add(text());
        } else if (name == QLatin1String("integer")) {
            add(parseInteger(text()));
        } else if (name == QLatin1String("real")) {
            add(parseReal(text()));
        } else if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const bool value = name == QLatin1String("true");
            // Calling text() matters even though a boolean has no content: it consumes the end
            // tag. Left in the stream, the tag of a <true/> inside an array would reach
            // endElement() and close the array.
            if (!text().trimmed().isEmpty()) fail(QStringLiteral("text inside a boolean"));
            add(QVariant(value));
        } else if (name == QLatin1String("date")) {
            add(parseDate(text()));
        } else if (name == QLatin1String("data")) {
            add(parseData(text()));
        } else {
            fail(zFormat("unknown element <%@>", name.toString()));
        }
    }

    void endElement()
    {
        const QStringView name = m_xml.name();
        // The wrapper has no frame of its own, so it must return before the stack is touched.
        if (name == QLatin1String("plist")) {
            m_inPlist = false;
            return;
        }
        // The parser matches end tags to start tags, so this closes the top frame.
        if (m_stack.empty()) fail(QStringLiteral("unexpected end tag"));
        // The frame is taken off before add() runs, because add() stores into whatever is on top,
        // which must by then be the parent, or nothing for the root.
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        if (frame.isDictionary) {
            // Catches a dictionary that ends on a key, such as <dict><key>a</key></dict>.
            if (frame.hasKey) fail(QStringLiteral("<key> without a value"));
            add(QVariant(std::move(frame.dictionary)));
        } else {
            add(QVariant(std::move(frame.array)));
        }
    }

    QXmlStreamReader m_xml;
    std::vector<Frame> m_stack;
    QVariant m_root;
    bool m_haveRoot = false;
    bool m_inPlist = false;
};

// Characters an XML document can carry; anything else cannot be written.
bool isXMLText(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) return false;
        if (c == 0xFFFE || c == 0xFFFF) return false;
        // A high surrogate is valid only with a low one right after it; the pair is stepped over
        // together, so a low surrogate met on its own is always a stray.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode())) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Used for keys and strings, both written as element content, which is why quotes are left alone.
// The check comes first so that a bad character raises an error instead of being altered by the
// UTF-8 conversion. Going byte by byte is sound, since bytes of multi-byte UTF-8 sequences are all
// above 127 and cannot match a case.
void appendEscaped(QByteArray &out, const QString &s)
{
    if (!isXMLText(s))
        raiseInvalidValue(zFormat("the text \"%@\" holds characters an XML property list cannot "
                                  "carry",
                                  s.left(40)));
    for (const char c : s.toUtf8()) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            // A literal CR would come back as LF: XML normalises line ends.
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
}

// Whole seconds, the fraction dropped (rounded down, as the platform's own
// writer does): other readers of this form refuse a fraction. Reading still
// accepts one.
QByteArray formatDate(const ZDate &date)
{
    const double t = date.timeIntervalSince1970();
    // Must precede the cast, as converting NaN, an infinity or a huge double to qint64 is
    // undefined. NaN needs the isfinite test, since it compares false with any limit.
    if (!std::isfinite(t) || std::fabs(t) > double(maxDateYear) * 366 * secondsPerDay)
        raiseInvalidValue(QStringLiteral("a date outside the years a property list can carry"));
    const qint64 seconds = qint64(std::floor(t));
    qint64 days = seconds / secondsPerDay;
    qint64 rest = seconds % secondsPerDay;
    // Integer division truncates towards zero, so times before 1970 need moving into the previous
    // day. For t = -0.5 the floor is -1, giving days 0 and rest -1; this makes them -1 and 86399,
    // written as 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += secondsPerDay;
        --days;
    }
    qint64 y, m, d;
    zCivilFromDays(days, y, m, d);
    // The sign is printed apart from the digits so that the year keeps four of them: -44 becomes
    // "-0044", where %04lld alone would give "-044", which parseDate() refuses.
    return zFormat("%s%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", y < 0 ? "-" : "", qAbs(y), m, d,
                   rest / 3600, rest / 60 % 60, rest % 60)
        .toLatin1();
}

// Gives the fewest digits that read back as the same double, so 0.1 is written as "0.1". The words
// for the special values are among those parseReal() knows.
QByteArray formatReal(double d)
{
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
    return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

// Appends one value with its indentation and line end; depth is the number of containers around
// it. The recursion is bounded by the nesting check in both container cases. An error can leave
// out half filled, which does no harm in writeXML(), where the buffer is local and lost with the
// exception.
void writeValue(QByteArray &out, const QVariant &value, int depth)
{
    const QByteArray indent(depth, '\t');
    out += indent;
    switch (kindOf(value)) {
    case Kind::Dictionary: {
        if (depth >= ZPropertyList::maxNestingDepth)
            raiseInvalidValue(QStringLiteral("containers nested too deeply"));
        const QVariantMap map = dictionaryOf(value);
        if (map.isEmpty()) {
            out += "<dict/>\n";
            return;
        }
        out += "<dict>\n";
        // QVariantMap iterates in key order, so equal dictionaries give the same text however they
        // were built.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out += indent + "\t<key>";
            appendEscaped(out, it.key());
            out += "</key>\n";
            writeValue(out, it.value(), depth + 1);
        }
        out += indent + "</dict>\n";
        return;
    }
    case Kind::Array: {
        if (depth >= ZPropertyList::maxNestingDepth)
            raiseInvalidValue(QStringLiteral("containers nested too deeply"));
        const QVariantList list = arrayOf(value);
        if (list.isEmpty()) {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        for (const QVariant &item : list)
            writeValue(out, item, depth + 1);
        out += indent + "</array>\n";
        return;
    }
    case Kind::String:
        out += "<string>";
        appendEscaped(out, value.toString());
        out += "</string>\n";
        return;
    case Kind::Integer:
        out += "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>\n";
        return;
    case Kind::Unsigned:
        // Kept apart from the signed case because values above the qint64 maximum would turn
        // negative through toLongLong().
        out += "<integer>" + QByteArray::number(value.toULongLong()) + "</integer>\n";
        return;
    case Kind::Real:
        out += "<real>" + formatReal(value.toDouble()) + "</real>\n";
        return;
    case Kind::Bool:
        out += value.toBool() ? "<true/>\n" : "<false/>\n";
        return;
    case Kind::Data: {
        const QByteArray base64 = value.toByteArray().toBase64();
        if (base64.isEmpty()) {
            out += "<data></data>\n";
            return;
        }
        out += "<data>\n";
        // 57 bytes make exactly one full line of 76 characters; 58 bytes encode to 80 and spill 4
        // onto a second line.
        constexpr qsizetype base64LineChars = 76;
        for (qsizetype i = 0; i < base64.size(); i += base64LineChars)
            out += indent + base64.mid(i, base64LineChars) + '\n';
        out += indent + "</data>\n";
        return;
    }
    case Kind::Date:
        out += "<date>" + formatDate(dateOf(value)) + "</date>\n";
        return;
    case Kind::Invalid:
        break;
    }
    // Reached by Kind::Invalid, as the other cases return. Such a value is an error at any depth,
    // so one bad entry stops the whole write.
    raiseInvalidValue(zFormat("%@ is not a property-list value", typeNameOf(value)));
}

} // namespace

QVariant readXML(const QByteArray &bytes)
{
    // Gives blank input a message of its own instead of the parser's complaint about a premature
    // end.
    if (bytes.trimmed().isEmpty()) raiseMalformed(QStringLiteral("the input is empty"));
    return Reader(bytes).read();
}

QByteArray writeXML(const QVariant &plist)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    writeValue(out, plist, 0);
    out += "</plist>\n";
    return out;
}

} // namespace zplatform::plist
