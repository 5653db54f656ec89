/*
 * Keeps a header block as an ordered list of records, each a name plus its raw line, and finds,
 * edits and enumerates them. Parsing walks the data up to the first empty line; a line that begins
 * with a blank is joined to the record before it. A record with a null line is a placeholder:
 * lookups and enumerators pass over it, while setHeader and addHeader use its name to find a
 * position. Both check name and value before changing anything. Enumerators go over the records
 * once and give ZHeader objects or raw lines.
 */
#include "ZMessage/mime/ZHeaders.h"

#include <algorithm>
#include <cstring>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZHeader.h"

Z_DEFINE_CLASS(ZHeaders, ZObject, 0) {}

namespace {

// Marks, in a seeded block, where headers of any other name go.
constexpr char kOtherHeadersMarker[] = ":";
constexpr qsizetype kSeededCapacity = 32;

bool isBlankInHeaders(char c) { return c == ' ' || c == '\t'; }

// One line of the bytes: [start, contentsEnd) is its text, end follows its
// line end (CR, LF or CR LF; the last line may have none).
struct Line {
    qint64 start;
    qint64 contentsEnd;
    qint64 end;
};

Line lineAt(const QByteArray &data, qint64 start)
{
    const char *bytes = data.constData();
    const qint64 length = data.size();
    qint64 i = start;
    while (i < length && bytes[i] != '\r' && bytes[i] != '\n')
        ++i;
    qint64 end = i;
    // CR LF counts as one line end, and so does a lone CR or LF. The end lies past the start
    // whenever start is inside the data, which lets the callers' loops finish.
    if (end < length)
        end += (bytes[end] == '\r' && end + 1 < length && bytes[end + 1] == '\n') ? 2 : 1;
    return {start, i, end};
}

// Calls addLine for every line before the first empty one and answers the
// body range. Data without an empty line is all header.
template <typename AddLine> ZRange walkHeaderLines(const QByteArray &data, AddLine addLine)
{
    qint64 position = 0;
    while (position < data.size()) {
        const Line line = lineAt(data, position);
        // The empty line belongs to neither part. For "A: 1", CR LF, CR LF, "Body" the lines start
        // at 0 and 6, and the body range is location 8, length 4.
        if (line.start == line.contentsEnd)
            return ZRange(line.end, data.size() - line.end);
        addLine(line);
        position = line.end;
    }
    return ZRange(data.size(), 0);
}

QByteArray asciiBytes(const QString &name) { return name.toLatin1(); }

// Printable ASCII without a colon; anything else could end the name early or
// smuggle a line into the block.
bool isValidHeaderName(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E || c == u':')
            return false;
    }
    return true;
}

// A CR or LF is allowed only as folding: CR LF followed by a blank.
bool isFoldedValue(const QByteArray &value)
{
    const qsizetype length = value.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char c = value.at(i);
        if (c == '\n')
            return false;
        if (c == '\r') {
            // Two more bytes must follow the CR, so a value that ends in CR LF is refused: no
            // blank comes after it to make it folding.
            if (i + 2 >= length || value.at(i + 1) != '\n' || !isBlankInHeaders(value.at(i + 2)))
                return false;
            ++i;
        }
    }
    return true;
}

void checkHeader(const char *operation, const QByteArray &value, const QString &name)
{
    if (!isValidHeaderName(name))
        ZException::raise(NSInvalidArgumentException, "%s: illegal header name '%@'", operation,
                          name);
    if (!isFoldedValue(value))
        ZException::raise(NSInvalidArgumentException,
                          "%s: the value of '%@' holds a line break that is not folding",
                          operation, name);
}

} // namespace

// Records

hdr::hdr(const QByteArray &line) : m_line(line)
{
    if (line.isNull())
        return;
    // Only the first colon splits the line, so later ones stay in the value. Blanks around the
    // name are dropped from m_name but kept in m_line: "Subject : hi" is found as "Subject", and
    // its line stays as received.
    const qsizetype colon = line.indexOf(':');
    QByteArrayView name(line.constData(), colon < 0 ? line.size() : colon);
    while (!name.isEmpty() && isBlankInHeaders(name.front()))
        name = name.sliced(1);
    while (!name.isEmpty() && isBlankInHeaders(name.back()))
        name.chop(1);
    // A line without a colon is no real header: its name is never pooled.
    m_name = ZHeaderName(name, colon < 0 ? ZHeaderName::Interning::Never
                                         : ZHeaderName::Interning::IfShort);
}

hdr::hdr(const QByteArray &value, QByteArrayView name) : m_name(name)
{
    setValue(value);
}

void hdr::addBytes(QByteArrayView bytes)
{
    if (m_line.isNull()) {
        m_line = bytes.toByteArray();
        return;
    }
    // Whatever line end the continuation had in the data, it is joined with CR LF; its leading
    // blank is part of the bytes, so the line remains folded.
    m_line.reserve(m_line.size() + 2 + bytes.size());
    m_line.append("\r\n", 2);
    m_line.append(bytes);
}

QByteArray hdr::value() const
{
    if (m_line.isNull())
        return QByteArray();
    const qsizetype colon = m_line.indexOf(':');
    if (colon < 0)
        return m_line;
    // Line ends are skipped too, for a value that starts on the continuation line: "Subject:", CR
    // LF, " hi" gives "hi".
    qsizetype start = colon + 1;
    while (start < m_line.size() &&
           (isBlankInHeaders(m_line.at(start)) || m_line.at(start) == '\r' || m_line.at(start) == '\n'))
        ++start;
    // A header that is present but has nothing after its colon gives a non-null array, to set it
    // apart from the null of a record without a line.
    return start == m_line.size() ? QByteArray("") : m_line.mid(start);
}

void hdr::setValue(const QByteArray &value)
{
    if (value.isNull()) {
        m_line = QByteArray();
        return;
    }
    // The line is rebuilt from the stored name, so spacing before the colon of a parsed line is
    // lost: "Subject : a" set to "b" becomes "Subject: b".
    const QByteArrayView name = m_name.bytes();
    QByteArray line;
    line.reserve(name.size() + 2 + value.size());
    line.append(name).append(": ", 2).append(value);
    m_line = line;
}

QString hdr::description() const
{
    if (!m_line.isNull())
        return QString::fromLatin1(m_line);
    if (m_name.isEmpty())
        return QStringLiteral(":");
    return m_name.toString() + QStringLiteral(": ");
}

// The block

ZHeaders::ZHeaders()
{
    // Seeding gives these headers their order, whatever the order of the calls that fill them.
    // Content-Length and Status come after the marker, so headers of other names go in before
    // them.
    static const char *const seeded[] = {
        "Return-Path", "Received", "Resent-Date", "Resent-From", "Resent-Sender", "Resent-To",
        "Resent-Cc", "Resent-Bcc", "Resent-Message-ID", "Date", "From", "Sender", "Reply-To",
        "To", "Cc", "Bcc", "Message-ID", "In-Reply-To", "References", "Subject", "MIME-Version",
        "Content-Type", "Content-Transfer-Encoding", "Content-Disposition", "Content-MD5",
        kOtherHeadersMarker, "Content-Length", "Status"};
    QList<hdr> &list = m_headers.emplace();
    list.reserve(kSeededCapacity);
    for (const char *name : seeded)
        list.append(hdr(QByteArray(), QByteArrayView(name)));
}

std::shared_ptr<ZHeaders> ZHeaders::headers() { return std::make_shared<ZHeaders>(); }

ZHeaders::ZHeaders(const QByteArray &data, ZRange *bodyRange)
{
    loadHeadersFromData(data, bodyRange);
}

std::shared_ptr<ZHeaders> ZHeaders::headersWithData(const QByteArray &data, ZRange *bodyRange)
{
    return std::make_shared<ZHeaders>(data, bodyRange);
}

ZHeaders::ZHeaders(const ZHeaders &other) : ZObject(), m_headers(other.m_headers)
{
    // Records are values and their lines implicitly shared byte arrays, so
    // the copy is independent of the original from here on.
}

std::shared_ptr<ZHeaders> ZHeaders::copy() const { return std::make_shared<ZHeaders>(*this); }

QList<hdr> &ZHeaders::records()
{
    if (!m_headers)
        m_headers.emplace();
    return *m_headers;
}

void ZHeaders::getHeaderRange(ZRange *headerRange, ZRange *bodyRange, const QByteArray &data)
{
    ZRange header = ZRange::notFound(), body = ZRange::notFound();
    if (!data.isNull()) {
        // Ends up just past the last header line, its line break included, so in the example at
        // walkHeaderLines the header is location 0, length 6. It stays 0 when the data begins with
        // an empty line.
        qint64 headerEnd = 0;
        body = walkHeaderLines(data, [&](const Line &line) { headerEnd = line.end; });
        header = ZRange(0, headerEnd);
    }
    if (headerRange)
        *headerRange = header;
    if (bodyRange)
        *bodyRange = body;
}

void ZHeaders::loadHeadersFromData(const QByteArray &data, ZRange *bodyRange)
{
    ZRange body = ZRange::notFound();
    if (!data.isNull()) {
        // Records are added after those already held; nothing is cleared first. Data without an
        // empty line gives an empty body range at its end, not notFound, which is kept for null
        // data.
        body = walkHeaderLines(data, [&](const Line &line) {
            addHeaderLineWithData(data, ZRange(line.start, line.contentsEnd - line.start));
        });
    }
    if (bodyRange)
        *bodyRange = body;
}

void ZHeaders::addHeaderLine(const QByteArray &line)
{
    // A buffer may hold several lines; splitting them here keeps a stray
    // line end from hiding a second header inside one record's line.
    qint64 position = 0;
    // Unlike the walk over a whole message, an empty line does not stop this loop;
    // addHeaderLineWithData ignores its zero length.
    while (position < line.size()) {
        const Line next = lineAt(line, position);
        addHeaderLineWithData(line, ZRange(next.start, next.contentsEnd - next.start));
        position = next.end;
    }
}

void ZHeaders::addHeaderLineWithData(const QByteArray &data, ZRange range)
{
    if (data.isNull() || range.length <= 0)
        return;
    const QByteArrayView bytes(data.constData() + range.location, range.length);
    // A leading blank marks a continuation of the last record, so lines must arrive in their
    // original order. With no record before it, the line is logged and kept as a record of its
    // own.
    if (isBlankInHeaders(bytes.front())) {
        if (m_headers && !m_headers->isEmpty()) {
            m_headers->last().addBytes(bytes);
            return;
        }
        ZLog("Forward header of \"%s\" not found", bytes.toByteArray());
    }
    // When the range covers the whole array, the array itself is passed on and its bytes are
    // shared; a part of a larger buffer is copied, so the record does not depend on that buffer.
    records().append(hdr(range.location == 0 && range.length == data.size()
                             ? data
                             : bytes.toByteArray()));
}

namespace {

// The name as the bytes records are matched against. Header names are
// ASCII: those are narrowed on the stack; anything else takes the UTF-8 copy.
class HeaderNameBytes {
public:
    // The view may point into this object's own m_ascii, so an instance must not be copied and
    // must outlive each use of view().
    explicit HeaderNameBytes(const QString &name)
    {
        const qsizetype size = name.size();
        if (size <= qsizetype(sizeof(m_ascii))) {
            const QChar *units = name.constData();
            qsizetype i = 0;
            for (; i < size && units[i].unicode() < 0x80; ++i)
                m_ascii[i] = char(units[i].unicode());
            // True only when all units were ASCII. A single other unit sends the full name to
            // UTF-8, which can still match raw 8-bit names in parsed lines.
            if (i == size) {
                m_view = QByteArrayView(m_ascii, size);
                return;
            }
        }
        m_utf8 = name.toUtf8();
        m_view = QByteArrayView(m_utf8);
    }
    QByteArrayView view() const { return m_view; }

private:
    char m_ascii[64];
    QByteArray m_utf8;
    QByteArrayView m_view;
};

} // namespace

QList<QByteArray> ZHeaders::headersForName(const QString &name) const
{
    QList<QByteArray> values;
    if (name.isEmpty() || !m_headers)
        return values;
    const HeaderNameBytes wanted(name);
    for (const hdr &record : *m_headers) {
        if (!record.isPlaceholder() && record.headerName().isEqualCaseInsensitive(wanted.view()))
            values.append(record.value());
    }
    return values;
}

QByteArray ZHeaders::headerForName(const QString &name, const QString &delimiter) const
{
    if (name.isEmpty() || !m_headers)
        return QByteArray();
    // The common case, a single record, is answered without building a list.
    const HeaderNameBytes wanted(name);
    const auto matches = [&wanted](const hdr &record) {
        return !record.isPlaceholder() && record.headerName().isEqualCaseInsensitive(wanted.view());
    };
    const auto end = m_headers->cend();
    const auto first = std::find_if(m_headers->cbegin(), end, matches);
    if (first == end)
        return QByteArray();
    // A null delimiter asks for the first value alone; an empty but non-null one joins the values
    // directly.
    if (delimiter.isNull())
        return first->value();
    if (std::find_if(first + 1, end, matches) == end)
        return first->value();
    const QByteArray separator = delimiter.toUtf8();
    QByteArray joined("");
    for (auto it = first; it != end; it = std::find_if(it + 1, end, matches)) {
        const QByteArray value = it->value();
        // An empty value adds no separator either: "a", "", "b" with the delimiter ", " gives "a,
        // b".
        if (value.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += separator;
        joined += value;
    }
    return joined;
}

void ZHeaders::setHeader(const QByteArray &value, const QString &name)
{
    if (name.isEmpty())
        return;
    checkHeader("-[ZHeaders setHeader:forName:]", value, name);
    const QByteArray wanted = asciiBytes(name);
    QList<hdr> &list = records();
    // The first match, placeholder or not, takes the value and keeps its position and the spelling
    // of its name; later matches are removed. A null value turns that first record into a
    // placeholder.
    qsizetype first = -1;
    for (qsizetype i = 0; i < list.size();) {
        if (!list[i].headerName().isEqualCaseInsensitive(wanted)) {
            ++i;
        } else if (first < 0) {
            first = i;
            list[i].setValue(value);
            ++i;
        } else {
            list.removeAt(i);
        }
    }
    if (first < 0)
        addHeader(value, name);
}

void ZHeaders::addHeader(const QByteArray &value, const QString &name)
{
    if (name.isEmpty())
        return;
    checkHeader("-[ZHeaders addHeader:forName:]", value, name);
    const QByteArray wanted = asciiBytes(name);
    QList<hdr> &list = records();
    qsizetype at = -1;
    // Searching from the end puts a repeated header after the last of its name. Placeholders count
    // too, so on a freshly seeded block an added Subject goes in right behind the Subject
    // placeholder.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list[i].headerName().isEqualCaseInsensitive(wanted)) {
            at = i + 1;
            break;
        }
    }
    if (at < 0) {
        at = list.size();
        for (qsizetype i = 0; i < list.size(); ++i) {
            // No header can be mistaken for the marker, as checkHeader refuses a colon and parsing
            // cuts a name at its first colon. A block made from data has no marker, so there the
            // new record goes to the end.
            if (std::strcmp(list[i].name(), kOtherHeadersMarker) == 0) {
                at = i;
                break;
            }
        }
    }
    list.insert(at, hdr(value, wanted));
}

void ZHeaders::prependHeaders(const QList<QByteArray> &values, const QStringList &names)
{
    static const char operation[] = "-[ZHeaders prependHeaders:forNames:]";
    if (values.size() != names.size())
        ZException::raise(NSInvalidArgumentException, "%s: values and names of different sizes",
                          operation);
    // All checks run before the first insertion, so an exception leaves the block as it was.
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!names[i].isEmpty())
            checkHeader(operation, values[i], names[i]);
    }
    QList<hdr> &list = records();
    // Inserting at i, not at 0, keeps the given order: names A and B end up at indexes 0 and 1,
    // before the old records.
    for (qsizetype i = 0; i < names.size(); ++i)
        list.insert(i, hdr(values[i], asciiBytes(names[i])));
}

void ZHeaders::removeHeaderForName(const QString &name)
{
    if (name.isEmpty() || !m_headers)
        return;
    const QByteArray wanted = name.toUtf8();
    for (hdr &record : *m_headers) {
        // Matching records lose their line but stay in the list, so the positions of the others do
        // not shift.
        if (record.headerName().isEqualCaseInsensitive(wanted))
            record.setLine(QByteArray());
    }
}

void ZHeaders::removeAllHeaders()
{
    if (!m_headers)
        return;
    for (hdr &record : *m_headers)
        record.setLine(QByteArray());
}

std::shared_ptr<hdrEnum> ZHeaders::enumerator(const QStringList &names, ZHeaderMatch match,
                                              ZHeaderYield yield) const
{
    if (!m_headers)
        return nullptr;
    return hdrEnum::hdrEnumWithHeaders(*m_headers, names, match, yield);
}

std::shared_ptr<hdrEnum> ZHeaders::allHeadersEnumerator() const
{
    // With no names to match, NonMatching lets each named header through.
    return enumerator({}, ZHeaderMatch::NonMatching, ZHeaderYield::Headers);
}

std::shared_ptr<hdrEnum> ZHeaders::matchingHeadersEnumeratorForNames(const QStringList &names) const
{
    return enumerator(names, ZHeaderMatch::Matching, ZHeaderYield::Headers);
}

std::shared_ptr<hdrEnum>
ZHeaders::nonMatchingHeadersEnumeratorForNames(const QStringList &names) const
{
    return enumerator(names, ZHeaderMatch::NonMatching, ZHeaderYield::Headers);
}

std::shared_ptr<hdrEnum> ZHeaders::allHeaderLinesEnumerator() const
{
    return enumerator({}, ZHeaderMatch::NonMatching, ZHeaderYield::Lines);
}

std::shared_ptr<hdrEnum>
ZHeaders::matchingHeaderLinesEnumeratorForNames(const QStringList &names) const
{
    return enumerator(names, ZHeaderMatch::Matching, ZHeaderYield::Lines);
}

std::shared_ptr<hdrEnum>
ZHeaders::nonMatchingHeaderLinesEnumeratorForNames(const QStringList &names) const
{
    return enumerator(names, ZHeaderMatch::NonMatching, ZHeaderYield::Lines);
}

QString ZHeaders::description() const
{
    if (!m_headers)
        return QString(QLatin1String(""));
    QStringList lines;
    for (const hdr &record : *m_headers)
        lines.append(record.description());
    return QStringLiteral("(\n    ") + lines.join(QStringLiteral(",\n    ")) +
           QStringLiteral("\n)");
}

// Enumerators

Z_DEFINE_CLASS(hdrEnum, ZObject, 0) {}

hdrEnum::hdrEnum(const QList<hdr> &records, const QStringList &names, ZHeaderMatch match,
                 ZHeaderYield yield)
    : m_records(records), m_match(match), m_yield(yield)
{
    // Record names are compared as ASCII; a name outside ASCII equals none.
    for (const QString &name : names) {
        // A name dropped here selects nothing when matching and excludes nothing when
        // non-matching.
        if (isValidHeaderName(name))
            m_names.append(name.toLatin1());
    }
}

std::shared_ptr<hdrEnum> hdrEnum::hdrEnumWithHeaders(const QList<hdr> &records,
                                                     const QStringList &names,
                                                     ZHeaderMatch match, ZHeaderYield yield)
{
    return std::make_shared<hdrEnum>(records, names, match, yield);
}

std::optional<hdr> hdrEnum::nextHdr()
{
    while (m_index < m_records.size()) {
        // The index moves on even for a skipped record and is shared by nextHeader, nextLine and
        // nextObject, so calls to them take turns on one sequence.
        const hdr &record = m_records.at(m_index++);
        if (record.isPlaceholder() || record.headerName().isEmpty())
            continue;
        bool named = false;
        for (const QByteArray &name : std::as_const(m_names)) {
            if (record.headerName().isEqualCaseInsensitive(name)) {
                named = true;
                break;
            }
        }
        // With the single name To, a To record has named true and is returned for Matching; a
        // Subject record has named false and is returned for NonMatching.
        if (named == (m_match == ZHeaderMatch::Matching))
            return record;
    }
    return std::nullopt;
}

std::shared_ptr<ZHeader> hdrEnum::nextHeader()
{
    const std::optional<hdr> record = nextHdr();
    if (!record)
        return nullptr;
    return ZHeader::headerWithValue(record->value(), record->headerName());
}

QByteArray hdrEnum::nextLine()
{
    const std::optional<hdr> record = nextHdr();
    return record ? record->line() : QByteArray();
}

QVariant hdrEnum::nextObject()
{
    if (m_yield == ZHeaderYield::Lines) {
        const QByteArray line = nextLine();
        return line.isNull() ? QVariant() : QVariant(line);
    }
    return zVariant(nextHeader());
}

QVariantList hdrEnum::allObjects()
{
    QVariantList objects;
    // Takes what is left from the current index; the enumerator is used up afterwards, and a
    // second call gives an empty list.
    for (QVariant object = nextObject(); object.isValid(); object = nextObject())
        objects.append(object);
    return objects;
}
