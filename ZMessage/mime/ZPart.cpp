/*
 * Holds one MIME part as a header block and the raw bytes of its body. The header block is the
 * only store for the fields: getters parse a field anew at each call, and setters write the
 * changed field back as a header. Two things are derived and kept beside it, the transfer encoding
 * the body bytes came with and the content handler, so raw headers and raw content are replaced
 * through their own setters, which keep these in step.
 */
#include "ZMessage/mime/ZPart.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/codecs/ZHeaderParser.h"
#include "ZMessage/codecs/ZTransferEncodings.h"
#include "ZMessage/mime/ZApplefileExtensions.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentHandler.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMessageContext.h"
#include "ZMessage/mime/ZPartContent.h"
#include "ZMessage/service/ZMessagingExceptions.h"

Z_DEFINE_CLASS(ZPart, ZObject, 0) {}

namespace {

// Keeps a missing header (null text) apart from one that is there but empty.
QString asciiTextInPart(const QByteArray &bytes)
{
    return bytes.isNull() ? QString() : zStringFromBytes(bytes, NSASCIIStringEncoding);
}

// The MIME tspecials of the header tokenizer.
constexpr auto kMimeDelimiters = ZHeaderParser::Delimiters::MIME;

// Makes a malformed field read like an absent one: a null value gives null without parsing, and a
// ZParseException gives null too. Other exceptions pass through. Setters that start from the
// parsed field therefore replace a malformed one with a new one.
template <typename Parse>
auto parsedField(const QByteArray &unfolded, Parse parse) -> decltype(parse(unfolded))
{
    if (unfolded.isNull()) return nullptr;
    try {
        return parse(unfolded);
    } catch (const ZException &e) {
        if (e.name() != ZParseException) throw;
        return nullptr;
    }
}

// The bytes from `from` to the end, in the data's own buffer: a message read
// from bytes holds them once instead of twice. Only a tail is shared, so the
// body ends where the data does and stays NUL-terminated like every array.
QByteArray sharedTail(const QByteArray &data, qsizetype from)
{
    // The copy shares the buffer, and moving its begin forward hides the headers: for 100 bytes
    // and a body at 40, the tail starts at byte 40 with size 60. The whole buffer, headers
    // included, stays in memory as long as the tail does. The offset must lie within the data.
    QByteArray tail = data;
    if (!tail.data_ptr().d_ptr()) return data.mid(from); // raw data: a copy of its own
    tail.data_ptr().setBegin(tail.data_ptr().data() + from);
    tail.data_ptr().size -= from;
    return tail;
}

} // namespace

ZPart::ZPart(const QByteArray &messageData)
{
    setRawMessageData(messageData);
}

void ZPart::setRawMessageData(const QByteArray &messageData)
{
    // Null data leaves the part with no header block and a null body, unlike a message whose body
    // is merely empty.
    if (messageData.isNull()) {
        setRawHeaders(nullptr);
        setRawContent(QByteArray());
        return;
    }
    ZRange bodyRange;
    setRawHeaders(ZHeaders::headersWithData(messageData, &bodyRange));
    // The range filled in by the header parser decides how the body is kept. With 100 bytes, a
    // range of 40 and 60 reaches the end and shares the buffer, 40 and 58 is copied out, and a
    // start at 100 gives an empty body that is not null.
    const auto bodyStart = qsizetype(bodyRange.location);
    if (bodyStart >= messageData.size())
        setRawContent(QByteArray(""));
    else if (bodyStart + qsizetype(bodyRange.length) == messageData.size())
        setRawContent(sharedTail(messageData, bodyStart));
    else
        setRawContent(messageData.mid(bodyStart, qsizetype(bodyRange.length)));
}

void ZPart::setRawHeaders(const std::shared_ptr<ZHeaders> &headers)
{
    // Keeps the very block it is given, so later header changes through this part show in it. The
    // body encoding is read here once, because the header may be changed afterwards while the
    // bytes stay as they are.
    _headers = headers;
    _bodyEncoding = _headers ? zm::transferEncodingFromValue(zm::unfoldedData(
                                   _headers->headerForName(ZStrContentTransferEncoding)))
                             : QString();
}

void ZPart::setRawContent(const QByteArray &content)
{
    _content = content;
    // A handler made from the old body would be stale; one not marked as the part's own body does
    // not depend on these bytes and stays.
    if (_handlerIsOwnBody) flushContentHandler();
}

void ZPart::flushContentHandler()
{
    _handler.reset();
    _handlerIsOwnBody = false;
}

// Works on a copy of the header block, where setRawHeaders keeps the caller's.
ZPart::ZPart(const std::shared_ptr<ZHeaders> &headers, const QByteArray &content)
    : _headers(headers ? headers->copy() : nullptr), _content(content)
{
    if (_headers)
        _bodyEncoding = zm::transferEncodingFromValue(
            zm::unfoldedData(_headers->headerForName(ZStrContentTransferEncoding)));
}

ZPart::~ZPart() = default;

std::shared_ptr<ZPart> ZPart::partWithMessageData(const QByteArray &messageData)
{
    return std::make_shared<ZPart>(messageData);
}

// Copies by way of bytes: the other part is written out and parsed again, so its handler is not
// carried over.
std::shared_ptr<ZPart> ZPart::partWithPart(ZPart &other)
{
    return std::make_shared<ZPart>(other.data());
}

std::shared_ptr<ZHeaders> ZPart::headers()
{
    return _headers;
}

QByteArray ZPart::content()
{
    return _content;
}

qint64 ZPart::headerSize()
{
    qint64 total = 0;
    const auto lines = allHeaderLinesEnumerator();
    // Adds 2 for the CR LF of each line: lines of 10 and 20 bytes give 34. Ends at a null line,
    // not at an empty one, and gives 0 without a header block.
    for (QByteArray line; lines && !(line = lines->nextLine()).isNull();)
        total += line.size() + 2;
    return total;
}

qint64 ZPart::size()
{
    return content().size();
}

QList<QByteArray> ZPart::headersForName(const QString &name)
{
    const auto block = headers();
    return block ? block->headersForName(name) : QList<QByteArray>();
}

// Unfolds the value, so the field parsers never see line breaks from folding. Null without a
// header block.
QByteArray ZPart::headerForName(const QString &name, const QString &delimiter)
{
    const auto block = headers();
    return block ? zm::unfoldedData(block->headerForName(name, delimiter)) : QByteArray();
}

// Makes the block on first need, so that setting a header works on a part that has none. Removing
// a header does not go through here, since it has no use for a new block.
std::shared_ptr<ZHeaders> ZPart::headersForChange()
{
    auto block = headers();
    if (!block) {
        _headers = std::make_shared<ZHeaders>();
        block = _headers;
    }
    return block;
}

void ZPart::setHeader(const QByteArray &value, const QString &name, ZHeaderFolding folding)
{
    const auto block = headersForChange();
    // The first line already carries the header name, so its prefix length is counted before
    // folding. A null value is handed on as it is, because there is nothing to fold.
    if (!value.isNull() && folding == ZHeaderFolding::Fold)
        block->setHeader(zm::foldedDataWithUsedLength(value, ZHeaderPrefixLength(name)), name);
    else
        block->setHeader(value, name);
}

void ZPart::addHeader(const QByteArray &value, const QString &name, ZHeaderFolding folding)
{
    const auto block = headersForChange();
    if (!value.isNull() && folding == ZHeaderFolding::Fold)
        block->addHeader(zm::foldedDataWithUsedLength(value, ZHeaderPrefixLength(name)), name);
    else
        block->addHeader(value, name);
}

void ZPart::removeHeaderForName(const QString &name)
{
    if (const auto block = headers()) block->removeHeaderForName(name);
}

void ZPart::addHeaderLine(const QByteArray &line)
{
    headersForChange()->addHeaderLine(line);
}

// Null when the part has no header block, as with the other enumerators below; callers must test
// for it before asking for a line.
std::shared_ptr<hdrEnum> ZPart::allHeadersEnumerator()
{
    const auto block = headers();
    return block ? block->allHeadersEnumerator() : nullptr;
}

std::shared_ptr<hdrEnum> ZPart::matchingHeadersEnumeratorForNames(const QStringList &names)
{
    const auto block = headers();
    return block ? block->matchingHeadersEnumeratorForNames(names) : nullptr;
}

std::shared_ptr<hdrEnum> ZPart::nonMatchingHeadersEnumeratorForNames(const QStringList &names)
{
    const auto block = headers();
    return block ? block->nonMatchingHeadersEnumeratorForNames(names) : nullptr;
}

std::shared_ptr<hdrEnum> ZPart::allHeaderLinesEnumerator()
{
    const auto block = headers();
    return block ? block->allHeaderLinesEnumerator() : nullptr;
}

std::shared_ptr<hdrEnum> ZPart::matchingHeaderLinesEnumeratorForNames(const QStringList &names)
{
    const auto block = headers();
    return block ? block->matchingHeaderLinesEnumeratorForNames(names) : nullptr;
}

std::shared_ptr<hdrEnum> ZPart::nonMatchingHeaderLinesEnumeratorForNames(const QStringList &names)
{
    const auto block = headers();
    return block ? block->nonMatchingHeaderLinesEnumeratorForNames(names) : nullptr;
}

// Gives a freshly parsed object on each call. Changing it does not change the part until its data
// is written back with setHeader, as setFileName does.
std::shared_ptr<ZContentType> ZPart::contentType()
{
    return parsedField(headerForName(ZStrContentType), &ZContentType::contentTypeWithData);
}

// Null when the part belongs to no message; otherwise the message's corrected charset, used to
// read text in this part's headers.
QString ZPart::enclosingCorrectedCharset()
{
    const auto self = std::static_pointer_cast<ZPart>(sharedSelf());
    const auto message = ZMessageContext::messageWithPart(self);
    return message ? message->correctedCharset() : QString();
}

QString ZPart::fileName()
{
    const QString charset = enclosingCorrectedCharset();
    if (const auto disposition = contentDisposition()) {
        // The Content-Disposition name wins over the Content-Type one: with filename a.pdf and
        // name b.pdf the result is a.pdf. The test is for null, so an empty filename still wins.
        const QString name = disposition->parameterForName(ZStrFilename, charset);
        if (!name.isNull()) return name;
    }
    const auto type = contentType();
    return type ? type->parameterForName(ZStrName, charset) : QString();
}

void ZPart::setFileName(const QString &fileName)
{
    auto disposition = contentDisposition();
    if (!disposition) disposition = ZContentDisposition::contentDisposition();
    if (fileName.isNull())
        disposition->removeParameterForName(ZStrFilename);
    else
        disposition->setParameter(fileName, ZStrFilename);
    setHeader(disposition->data(), ZStrContentDisposition);
    // The second copy of the name has to follow, because fileName falls back to it: left alone, a
    // removed name would come back from here. A missing Content-Type is not added, while
    // Content-Disposition is written in either case.
    if (const auto type = contentType()) {
        if (fileName.isNull())
            type->removeParameterForName(ZStrName);
        else
            type->setParameter(fileName, ZStrName, ZParameterEncoding::EncodedWords);
        setHeader(type->data(), ZStrContentType);
    }
}

QString ZPart::encoding()
{
    return headerEncoding();
}

QString ZPart::headerEncoding()
{
    return zm::transferEncodingFromValue(headerForName(ZStrContentTransferEncoding));
}

// Changes the header alone. The encoding noted for the stored body stays, as the bytes are not
// converted here.
void ZPart::setEncoding(const QString &encoding)
{
    if (encoding.isNull())
        removeHeaderForName(ZStrContentTransferEncoding);
    else
        setHeader(zm::lossyASCIIData(encoding), ZStrContentTransferEncoding, ZHeaderFolding::Fold);
}

QString ZPart::contentDescription()
{
    const QByteArray value = headerForName(ZStrContentDescription);
    return zm::stringByDecodingTextOrAsIs(value, enclosingCorrectedCharset(), "-[ZPart description]");
}

void ZPart::setContentDescription(const QString &description, const QString &mimeCharset)
{
    if (description.isNull()) {
        removeHeaderForName(ZStrContentDescription);
        return;
    }
    QByteArray bytes;
    try {
        bytes = zm::dataByEncodingTextWithMimeCharset(description, mimeCharset, 0);
    } catch (const ZException &e) {
        if (e.name() != ZCharsetNotFoundException) throw;
        // Callers see one exception type, with the original attached as its cause. The reason goes
        // in as an argument, so a percent sign in it is not read as a format. The raise comes
        // before setHeader, so the old description stays in place.
        zb::raise(ZMessagingException, &e, "%@", e.reason());
    }
    setHeader(bytes, ZStrContentDescription, ZHeaderFolding::Fold);
}

std::shared_ptr<ZContentDisposition> ZPart::contentDisposition()
{
    return parsedField(headerForName(ZStrContentDisposition),
                       &ZContentDisposition::contentDispositionWithData);
}

QString ZPart::disposition()
{
    const auto found = contentDisposition();
    return found ? found->disposition() : QString();
}

void ZPart::setDisposition(const QString &disposition)
{
    if (disposition.isNull()) {
        removeHeaderForName(ZStrContentDisposition);
        return;
    }
    // Starts from the present field so that its parameters, such as the file name, are carried
    // over when only the disposition changes.
    auto found = contentDisposition();
    if (!found) found = ZContentDisposition::contentDisposition();
    found->setDisposition(disposition);
    setHeader(found->data(), ZStrContentDisposition);
}

// Gives the header's text without stripping angle brackets, so an ID to compare it with needs them
// too.
QString ZPart::contentID()
{
    return asciiTextInPart(headerForName(ZStrContentID));
}

void ZPart::setContentID(const QString &contentID)
{
    if (contentID.isNull())
        removeHeaderForName(ZStrContentID);
    else
        setHeader(zm::lossyASCIIData(contentID), ZStrContentID, ZHeaderFolding::Fold);
}

QString ZPart::contentMD5()
{
    return asciiTextInPart(headerForName(ZStrContentMD5));
}

void ZPart::setContentMD5(const QString &contentMD5)
{
    if (contentMD5.isNull())
        removeHeaderForName(ZStrContentMD5);
    else
        setHeader(zm::lossyASCIIData(contentMD5), ZStrContentMD5, ZHeaderFolding::Fold);
}

// A missing header gives nullopt, a header without usable tags an empty list. For "en, de" the
// atoms are en and de; the comma is a delimiter token and is skipped, like anything else that is
// not an atom.
std::optional<QStringList> ZPart::contentLanguage()
{
    const QByteArray value = headerForName(ZStrContentLanguage);
    if (value.isNull()) return std::nullopt;
    QStringList languages;
    ZHeaderParser parser(value, kMimeDelimiters);
    for (auto token = parser.next(); token->type() != ZToken::End; token = parser.next()) {
        if (token->type() != ZToken::Atom) continue;
        const QString tag = asciiTextInPart(token->value());
        if (!tag.isNull()) languages.append(tag);
    }
    return languages;
}

void ZPart::setContentLanguage(const std::optional<QStringList> &languages)
{
    // No value removes the header; a list of en and de is written as "en, de", which
    // contentLanguage reads back as the same two tags.
    if (!languages)
        removeHeaderForName(ZStrContentLanguage);
    else
        setHeader(zm::lossyASCIIData(languages->join(QStringLiteral(", "))), ZStrContentLanguage,
                  ZHeaderFolding::Fold);
}

// This and the fork, name, comment and Finder helpers below only forward to the zm functions and
// use nothing of the part, so changes to how the data is read belong there.
bool ZPart::isValidASData(const QByteArray &data)
{
    return zm::isValidASData(data);
}

QByteArray ZPart::dataForkWithASData(const QByteArray &data)
{
    return zm::dataForkWithASData(data);
}

QByteArray ZPart::resourceForkWithASData(const QByteArray &data)
{
    return zm::resourceForkWithASData(data);
}

QByteArray ZPart::realnameWithASData(const QByteArray &data)
{
    return zm::realnameWithASData(data);
}

QByteArray ZPart::commentWithASData(const QByteArray &data)
{
    return zm::commentWithASData(data);
}

QByteArray ZPart::finderInfoWithASData(const QByteArray &data)
{
    return zm::finderInfoWithASData(data);
}
