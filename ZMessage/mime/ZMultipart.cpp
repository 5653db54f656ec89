/*
 * Splits a multipart body into body parts at its boundary lines, and writes parts back between
 * such lines. A multipart made from a content is split late, when its parts or preamble are first
 * asked for; one made from a subtype starts without parts and with a content type that names a
 * boundary. Both then work on the same part list, where parsed and inserted parts get this
 * multipart as their parent and removed ones lose it. Parsing and writing take the boundary from
 * the content type held at that moment.
 */
#include "ZMessage/mime/ZMultipart.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZRange.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/streams/ZStream.h"
#include "ZBasic/support/ZByteSearch.h"
#include "ZMessage/mime/ZApplefileExtensions.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContent.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZPartContent.h"

Z_DEFINE_CLASS(ZMultipart, ZObject, 0) {}

namespace {

// Ends in line breaks because writeToStream puts the first delimiter straight after it, and a
// delimiter counts only at the start of a line.
const QByteArray kDefaultPreamble("This is a multi-part message in MIME format.\r\n\r\n");

// The end of the line that starts at `from`: after its CR, LF or CR LF, or
// the end of the data.
qsizetype lineEnd(const char *p, qsizetype size, qsizetype from)
{
    for (qsizetype i = from; i < size; ++i) {
        if (p[i] == '\n') return i + 1;
        // CR LF counts as one line end, so "ab\r\ncd" read from 0 gives 4; a lone CR gives the
        // position just after it.
        if (p[i] == '\r') return i + 1 < size && p[i + 1] == '\n' ? i + 2 : i + 1;
    }
    return size;
}

// RFC 2046 lets blanks follow a delimiter ("transport padding"), and some
// gateways add them.
bool onlyPaddingAndLineEnd(const char *p, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (p[i] != '\r' && p[i] != '\n' && p[i] != ' ' && p[i] != '\t') return false;
    }
    return true;
}

// "--" and the boundary, then "--" too when closing, then nothing but blanks
// and the line end: anything else after the boundary makes an ordinary line.
bool isDelimiterLine(const char *line, qsizetype length, const QByteArray &boundary, bool closing)
{
    const qsizetype n = boundary.size();
    const qsizetype prefix = n + (closing ? 4 : 2);
    // The length test comes first and keeps the byte reads below inside the line. For boundary "b"
    // the prefix is 3 bytes ("--b"), or 5 when closing ("--b--").
    if (length < prefix || line[0] != '-' || line[1] != '-' ||
        (n > 0 && std::memcmp(line + 2, boundary.constData(), size_t(n)) != 0))
        return false;
    if (closing && (line[n + 2] != '-' || line[n + 3] != '-')) return false;
    // A closing line fails the opening test here, since its last "--" is not padding, so no line
    // passes both tests.
    return onlyPaddingAndLineEnd(line + prefix, length - prefix);
}

// The start of the first line at or after from (itself a line start) that
// begins with "--" and the boundary; size when there is none. Only such lines
// can be delimiters, so the library's search skips the lines between them.
qsizetype nextCandidateLine(const char *p, qsizetype size, qsizetype from,
                            const QByteArray &dashBoundary)
{
    for (qsizetype at = from; at < size;) {
        const void *hit = z_memmem(p + at, size_t(size - at), dashBoundary.constData(),
                                   size_t(dashBoundary.size()));
        if (!hit) return size;
        const qsizetype found = static_cast<const char *>(hit) - p;
        // A hit inside a line is skipped: in "x--b\r\n--b" the hit at 1 follows an "x", and the
        // search goes on to the one at 6. Testing found == from first also avoids reading before
        // the data when both are 0.
        if (found == from || p[found - 1] == '\n' || p[found - 1] == '\r') return found;
        at = found + 1;
    }
    return size;
}

} // namespace

ZMultipart::ZMultipart() : ZMultipart(QString(), ZMimeParameters()) {}

ZMultipart::ZMultipart(const QString &subType, const ZMimeParameters &parameters)
    : _contentType(createContentType(subType, parameters))
{
}

// Despite its name, a true _noparse means that the body has still to be parsed; parse clears it.
// Nothing is read from the body here.
ZMultipart::ZMultipart(std::shared_ptr<ZContent> content)
    : _content(std::move(content)), _noparse(true)
{
    if (!_content) return;
    _contentType = _content->contentType();
    // When the content belongs to a body part, that part becomes the parent, and parse takes the
    // nesting level from it.
    if (const auto partContent = std::dynamic_pointer_cast<ZPartContent>(_content)) {
        _contentPart = partContent->part();
        _parent = _contentPart;
    }
}

ZMultipart::~ZMultipart() = default;

std::shared_ptr<ZMultipart> ZMultipart::multipart()
{
    return std::make_shared<ZMultipart>();
}

std::shared_ptr<ZMultipart> ZMultipart::multipartWithSubType(const QString &subType,
                                                             const ZMimeParameters &parameters)
{
    return std::make_shared<ZMultipart>(subType, parameters);
}

std::shared_ptr<ZMultipart> ZMultipart::multipartWithContent(std::shared_ptr<ZContent> content)
{
    return std::make_shared<ZMultipart>(std::move(content));
}

QString ZMultipart::newBoundary()
{
    // The time part only ever grows within the process, so two boundaries
    // made in the same microsecond (a multipart and the one nested in it)
    // still differ.
    static std::atomic<qint64> s_lastMicroseconds{0};
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    qint64 last = s_lastMicroseconds.load();
    qint64 chosen = 0;
    do {
        // If the clock stands still or steps back, the last value plus one is taken: last 500 and
        // now 480 give 501. When another thread stores first, the exchange reloads last and the
        // choice is made again.
        chosen = qMax(now, last + 1);
    } while (!s_lastMicroseconds.compare_exchange_weak(last, chosen));
    const std::time_t seconds = std::time_t(chosen / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The microseconds are padded to six digits, so 5000123 ends in 000123.
    return QString::asprintf("Multipart_%04d%02d%02d%02d%02d%02d%06ld", local.tm_year + 1900,
                             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                             local.tm_sec, long(chosen % 1000000));
}

std::shared_ptr<ZContentType> ZMultipart::createContentType(const QString &subType,
                                                            const ZMimeParameters &parameters)
{
    ZMimeParameters withBoundary = parameters;
    // The map's keys are case-sensitive, so a plain lookup would miss a caller's "Boundary" and a
    // second boundary would be added beside it.
    const bool hasBoundary =
        std::any_of(parameters.keyBegin(), parameters.keyEnd(), [](const QString &name) {
            return name.compare(ZStrBoundary, Qt::CaseInsensitive) == 0;
        });
    if (!hasBoundary) withBoundary.insert(ZStrBoundary, newBoundary());
    return ZContentType::contentTypeWithMediaType(
        ZMediaTypeMultipart, subType.isEmpty() ? ZSubTypeMixed : subType, withBoundary);
}

void ZMultipart::parseIfNeeded()
{
    if (_noparse) parse();
}

QByteArray ZMultipart::boundary() const
{
    const QString text = _contentType ? _contentType->parameterForName(ZStrBoundary) : QString();
    return zm::lossyASCIIData(text);
}

void ZMultipart::parse()
{
    // Cleared before the work, so that accessors do not start the split again, even when the body
    // turns out to be empty and gives no parts.
    _noparse = false;
    const QByteArray body = _content ? _content->content() : QByteArray();
    if (body.isEmpty()) return;
    const QByteArray delimiter = boundary();
    const auto parentPart = _parent.lock();
    // Parts of a multipart without a parent are at level 1; inside a part of level 2 they are at
    // level 3.
    const qint64 level = (parentPart ? parentPart->nestingLevel() : 0) + 1;
    const char *p = body.constData();
    const qsizetype size = body.size();

    const QByteArray dashBoundary = "--" + delimiter;

    qsizetype first = nextCandidateLine(p, size, 0, dashBoundary);
    qsizetype afterFirst = size;
    // A candidate may only begin like the delimiter, as "--b2" does for boundary "b"; the search
    // then goes on after that line. Closing lines are not accepted here, so one that stands before
    // the first delimiter stays in the preamble.
    for (; first < size; first = nextCandidateLine(p, size, afterFirst, dashBoundary)) {
        afterFirst = lineEnd(p, size, first);
        if (isDelimiterLine(p + first, afterFirst - first, delimiter, false)) break;
    }
    // Without any delimiter line the whole body becomes a single part, and the preamble stays
    // null.
    if (first >= size) {
        appendParsedPart(body, 0, size, level);
        return;
    }
    // The preamble keeps its final line break, which writeToStream relies on. When the body starts
    // with the delimiter it stays null, and the default text is written instead.
    if (first > 0) _preamble = body.left(first);
    // A part holds the lines between two delimiter lines; a body that ends
    // with its first delimiter holds no part yet.
    qsizetype partStart = afterFirst;
    // For boundary "b", the body "--b\r\nA\r\n--b--\r\n" has its part start at 5 and its closing
    // line at 8; bytes 5 to 8 are "A\r\n", and appendParsedPart cuts them to "A".
    for (qsizetype at = nextCandidateLine(p, size, afterFirst, dashBoundary); at < size;) {
        const qsizetype next = lineEnd(p, size, at);
        if (isDelimiterLine(p + at, next - at, delimiter, false)) {
            // Two delimiter lines in a row give no part, while a blank line between them gives an
            // empty one.
            if (at > partStart) appendParsedPart(body, partStart, at, level);
            partStart = next;
            // One place is kept for the rest: with a limit of 3, the delimiter that ends the
            // second part makes everything after it the third, later delimiter lines included. The
            // count therefore cannot pass the limit.
            if (_parts.size() >= maxBodyParts - 1) {
                ZLog("A multipart with more than %ld body parts keeps the rest in its last part",
                     maxBodyParts);
                if (partStart < size) appendParsedPart(body, partStart, size, level);
                return;
            }
        } else if (isDelimiterLine(p + at, next - at, delimiter, true)) {
            if (at > partStart) appendParsedPart(body, partStart, at, level);
            // Text after the closing line is not kept.
            return;
        }
        at = nextCandidateLine(p, size, next, dashBoundary);
    }
    // A body cut off before its closing line still yields its last part.
    if (size > partStart) appendParsedPart(body, partStart, size, level);
}

void ZMultipart::appendParsedPart(const QByteArray &body, qsizetype start, qsizetype end,
                                  qint64 level)
{
    const char *p = body.constData();
    // The line break before a delimiter belongs to the delimiter, and writeToStream adds it again.
    // Just one is taken off, so "A\r\n\r\n" keeps "A\r\n".
    if (end - start >= 2 && p[end - 2] == '\r' && p[end - 1] == '\n')
        end -= 2;
    else if (end > start && (p[end - 1] == '\r' || p[end - 1] == '\n'))
        --end;
    std::shared_ptr<ZBodyPart> part;
    if (end == start) {
        part = ZBodyPart::bodyPartWithMessageData(QByteArray(""));
    } else {
        // The split needs no copy; the header block and the body get one each.
        const QByteArray view = QByteArray::fromRawData(p + start, end - start);
        // The view borrows the body's bytes and is used only to find the ranges; the pieces given
        // to the part are copies, so the part does not depend on the body staying alive.
        ZRange headerRange;
        ZRange bodyRange;
        ZHeaders::getHeaderRange(&headerRange, &bodyRange, view);
        // Takes all bytes in front of the body, including any separator between the two ranges,
        // rather than headerRange alone.
        const auto headers =
            ZHeaders::headersWithData(QByteArray(p + start, qsizetype(bodyRange.location)));
        const QByteArray content = bodyRange.length ? QByteArray(p + start + bodyRange.location,
                                                                 qsizetype(bodyRange.length))
                                                    : QByteArray("");
        part = ZBodyPart::bodyPartWithHeaders(headers, content);
    }
    // A multipart opened from this part finds the level through its parent and adds one for its
    // own parts.
    part->setNestingLevel(level);
    adopt(part);
    _parts.append(part);
}

void ZMultipart::adopt(const std::shared_ptr<ZBodyPart> &part)
{
    part->setParent(std::static_pointer_cast<ZMultipart>(sharedSelf()));
}

qint64 ZMultipart::numberOfBodyParts()
{
    parseIfNeeded();
    return _parts.size();
}

std::shared_ptr<ZBodyPart> ZMultipart::bodyPartAtIndex(qint64 index)
{
    parseIfNeeded();
    // The bounds are known only after the parse above; with 3 parts, 0 to 2 are valid.
    if (index < 0 || index >= _parts.size())
        ZException::raise(NSRangeException,
                          "*** -[ZMultipart bodyPartAtIndex:]: index (%ld) beyond bounds (%ld)",
                          index, qint64(_parts.size()));
    return _parts.at(index);
}

std::shared_ptr<ZBodyPart> ZMultipart::bodyPartWithContentID(const QString &contentID)
{
    // A null ID must not match the parts that have no Content-ID. Otherwise the comparison is
    // exact and the first match wins.
    if (contentID.isNull()) return nullptr;
    parseIfNeeded();
    for (const auto &part : _parts) {
        if (part->contentID() == contentID) return part;
    }
    return nullptr;
}

void ZMultipart::addBodyPart(const std::shared_ptr<ZBodyPart> &part)
{
    insertBodyPart(part, numberOfBodyParts());
}

void ZMultipart::insertBodyPart(const std::shared_ptr<ZBodyPart> &part, qint64 index)
{
    // Parsing must come first, because parse appends to the list: parts read later would land
    // behind the inserted one, whatever its index.
    parseIfNeeded();
    if (!part)
        ZException::raise(NSInvalidArgumentException,
                          "*** -[ZMultipart insertBodyPart:atIndex:]: nil body part");
    // An index equal to the count is allowed and appends. Both checks come before any change, so a
    // raise leaves the list as it was.
    if (index < 0 || index > _parts.size())
        ZException::raise(NSRangeException,
                          "*** -[ZMultipart insertBodyPart:atIndex:]: index (%ld) beyond bounds "
                          "(%ld)",
                          index, qint64(_parts.size()));
    _parts.insert(index, part);
    adopt(part);
}

void ZMultipart::removeBodyPart(const std::shared_ptr<ZBodyPart> &part)
{
    if (!part) return;
    // No parse is needed: parts enter the list by parsing or by insertion, which parses first, so
    // an unparsed multipart has none to remove.
    const qsizetype at = _parts.indexOf(part);
    if (at < 0) return;
    part->setParent(std::weak_ptr<ZMultipart>());
    _parts.removeAt(at);
}

void ZMultipart::removeBodyPartAtIndex(qint64 index)
{
    // This call parses and checks the range, so the index is valid for the removal below; the
    // local pointer keeps the part alive meanwhile.
    const auto part = bodyPartAtIndex(index);
    part->setParent(std::weak_ptr<ZMultipart>());
    _parts.removeAt(index);
}

void ZMultipart::setContentType(std::shared_ptr<ZContentType> type)
{
    // A null type is replaced by multipart/mixed with a new boundary, so that there is still one
    // to write with.
    _contentType = type ? std::move(type) : createContentType(QString(), ZMimeParameters());
}

void ZMultipart::setSubType(const QString &subType)
{
    if (_contentType) _contentType->setSubType(subType);
}

QByteArray ZMultipart::preamble()
{
    parseIfNeeded();
    return _preamble;
}

void ZMultipart::detachFromContent()
{
    // The parse reads the body through _content, so it has to happen before the content is let go.
    parseIfNeeded();
    _content.reset();
    _contentPart.reset();
}

void ZMultipart::updateHeaders()
{
    // Asking for the count parses first, so the loop also reaches parts that nobody has opened
    // yet.
    const qint64 count = numberOfBodyParts();
    for (qint64 i = 0; i < count; ++i)
        _parts.at(i)->updateHeaders();
}

void ZMultipart::writeToStream(const std::shared_ptr<ZStream> &stream)
{
    if (!stream) return;
    parseIfNeeded();
    const QByteArray delimiter = QByteArray("--") + boundary();
    // No line break is added after the preamble; it brings its own.
    stream->writeData(_preamble.isNull() ? kDefaultPreamble : _preamble);
    stream->writeData(delimiter);
    // A copy: writing a part must not be disturbed by changes to the list.
    const QList<std::shared_ptr<ZBodyPart>> parts = _parts;
    // Without a part, a lone closing line would read back as a body without
    // delimiters: one part holding that line. An empty part between two
    // delimiter lines reads back as no part at all.
    if (parts.isEmpty()) {
        stream->writeBytes("\r\n", 2);
        stream->writeData(delimiter);
    }
    // Each part stands between a line break and the next delimiter. With boundary "b" and parts A
    // and B, the lines are "--b", A, "--b", B and "--b".
    for (const auto &part : parts) {
        stream->writeBytes("\r\n", 2);
        part->writeToStream(stream);
        stream->writeBytes("\r\n", 2);
        stream->writeData(delimiter);
    }
    // Turns the delimiter written last into the closing line, "--b" becoming "--b--".
    stream->writeBytes("--\r\n", 4);
}

std::shared_ptr<ZBodyPart>
ZMultipart::appleDoublePart(qint64 (*choose)(qint64, const std::function<bool(qint64)> &))
{
    // The chooser sees only a count and this test by index, never the parts themselves. A part
    // without a content type counts as not being an applefile.
    const auto isApplefileAt = [this](qint64 index) {
        const auto type = bodyPartAtIndex(index)->contentType();
        return type && type->isApplefile();
    };
    // Taking the count parses the body before the chooser runs. The two callers below differ only
    // in the chooser they pass, and get null when it finds no index.
    const qint64 at = choose(numberOfBodyParts(), isApplefileAt);
    return at == ZNotFound ? nullptr : bodyPartAtIndex(at);
}

std::shared_ptr<ZBodyPart> ZMultipart::AppleDoubleHeaderPart()
{
    return appleDoublePart(&zm::appleDoubleHeaderPartIndex);
}

std::shared_ptr<ZBodyPart> ZMultipart::AppleDoubleDataForkPart()
{
    return appleDoublePart(&zm::appleDoubleDataForkPartIndex);
}
