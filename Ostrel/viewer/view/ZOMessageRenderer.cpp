/*
 * Turns a message into a sequence of calls on a message view: either its raw source, or a header
 * block followed by the body. appendPart chooses by content type and recurses through
 * appendMultipart for nested parts. Text ends in appendPlainText or in the view's HTML call, and
 * what cannot be shown that way becomes a file wrapper for appendAttachment. The display
 * attributes decide whether HTML, images and text decoration are used. The depth passed along
 * counts the nesting and bounds the recursion.
 */
#include "Ostrel/viewer/view/ZOMessageRenderer.h"

#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Ostrel/messagetext/text/ZPlainTextInterpretation.h"
#include "Ostrel/messagetext/text/ZQuoting.h"
#include "Ostrel/viewer/html/ZEnrichedTextToHTML.h"
#include "Ostrel/viewer/html/ZMultipartRelatedRep.h"
#include "Ostrel/viewer/html/ZOTextHTMLRep.h"
#include "Ostrel/viewer/text/ZOSplitUUEncodedText.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZLinkDetection.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZBasic/support/ZBByteFormatter.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeader.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/mime/ZPartContent.h"
#include "ZMessage/mime/ZTextReps.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <limits>

using ostrel::ZODisplayAttributes;
using ostrel::ZOTextAttributes;

namespace {

QString withLFLineEnds(QString text)
{
    // The pairs go first; otherwise the "\r" of a pair would become a second line end. "a\r\nb\rc"
    // gives "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

bool isSubType(const std::shared_ptr<ZContentType> &type, const char16_t *subType)
{
    return type && type->isSubType(QString::fromUtf16(subType));
}

// 1 for an HTML-like text part, 2 for a multipart holding one, else 0.
int htmlAlternativeRank(const std::shared_ptr<ZPart> &part, int depth)
{
    const auto type = part ? part->contentType() : nullptr;
    // The limit is the one appendPart uses, so a positive rank also means the part is shallow
    // enough to be opened.
    if (!type || depth > ZOMessageView::maxPartDepth)
        return 0;
    if (type->isMediaType(ZMediaTypeText))
        return isSubType(type, u"html") || isSubType(type, u"htm") || isSubType(type, u"richtext") ||
                       isSubType(type, u"enriched")
                   ? 1
                   : 0;
    if (type->isMediaType(ZMediaTypeMultipart)) {
        const auto multipart = zObject<ZMultipart>(part->contentObject());
        if (!multipart)
            return 0;
        // Any positive rank inside is enough, so HTML in a related part in a mixed part still
        // gives 2 for the outermost one.
        for (qint64 i = 0; i < multipart->numberOfBodyParts(); ++i)
            if (htmlAlternativeRank(multipart->bodyPartAtIndex(i), depth + 1) > 0)
                return 2;
    }
    return 0;
}

// A parameter's integer; none when missing, unreadable or the largest value.
std::optional<qint64> integerParameter(const std::shared_ptr<ZContentType> &type, const QString &name)
{
    bool ok = false;
    const qint64 value = type->parameterForName(name).trimmed().toLongLong(&ok);
    if (!ok || value == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return value;
}

} // namespace

ZOMessageRenderer::ZOMessageRenderer(ZOMessageView &view, const ZODisplayAttributes &attributes)
    : m_view(view), m_attributes(attributes)
{
}

void ZOMessageRenderer::render(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return;
    // The data holds headers and body together, so neither renderHeaders nor appendPart runs in
    // this mode.
    if (m_attributes.showRawSource) {
        // Byte-preserving: 8-bit mail shows as Latin-1, never an error.
        m_view.appendText(withLFLineEnds(QString::fromLatin1(message->data())), m_attributes.plainTextAttributes);
        return;
    }
    renderHeaders(message);
    appendPart(message, 0);
}

// Builds the block in a scratch document and hands it over in one call. With no names, or when no
// header yields any text, the view's header is not touched.
void ZOMessageRenderer::renderHeaders(const std::shared_ptr<ZMessage> &message)
{
    const QStringList &names = m_attributes.headerNames;
    if (names.isEmpty())
        return;
    QList<std::shared_ptr<ZHeader>> headers;
    // Alone, "*" means all headers in the message's order; next to other names it is compared like
    // an ordinary name.
    if (names.size() == 1 && names.constFirst() == u"*") {
        if (const auto all = message->allHeadersEnumerator())
            while (const auto header = all->nextHeader())
                headers.append(header);
    } else {
        QList<std::shared_ptr<ZHeader>> candidates;
        if (const auto matching = message->matchingHeadersEnumeratorForNames(names))
            while (const auto header = matching->nextHeader())
                candidates.append(header);
        // The outer loop runs over the names, so the configured order wins: for the names Subject,
        // From, a message with From first still shows Subject first. Headers of the same name keep
        // the enumerator's order.
        for (const QString &name : names)
            for (const auto &header : std::as_const(candidates))
                if (header->name().compare(name, Qt::CaseInsensitive) == 0)
                    headers.append(header);
    }
    QTextDocument block;
    QTextCursor cursor(&block);
    const QTextCharFormat format = m_attributes.textAttributes.charFormat();
    QTextCharFormat bold = format;
    bold.setFontWeight(QFont::Bold);
    // The weight is set explicitly so that the value stands out from the bold name even when the
    // base font is bold.
    QTextCharFormat unbold = format;
    unbold.setFontWeight(QFont::Normal);
    bool first = true;
    for (const auto &header : std::as_const(headers)) {
        const QString line = withLFLineEnds(header->descriptionUsingMimeCharset(message->correctedCharset()));
        if (line.isEmpty())
            continue;
        // Written before a line rather than after it, so skipped headers leave no gaps and the
        // block does not end in an empty line.
        if (!first)
            cursor.insertText(QStringLiteral("\n"), format);
        first = false;
        const qint64 start = cursor.position();
        // For "Subject: Hi" the colon is at 7: the first 8 characters, "Subject:", become bold and
        // " Hi" follows in normal weight. A line without ": " keeps the base format.
        const qsizetype colon = line.indexOf(u": ");
        if (colon < 0) {
            cursor.insertText(line, format);
        } else {
            cursor.insertText(line.left(colon + 1), bold);
            cursor.insertText(line.mid(colon + 1), unbold);
        }
        // Searches just the line inserted now, so the link limit counts per header line and not
        // for the whole block.
        zak::addURLLinksWithSchemes(&block, ostrel::ZOLinkSchemes(), zak::ZBareLinks::Include, QTextCharFormat(),
                                    ZRange(start, cursor.position() - start), ZOMessageView::maxHeaderLinks);
        // The next line must go after whatever the link pass left in the document.
        cursor.movePosition(QTextCursor::End);
    }
    if (first)
        return;
    // Passes on just the paragraph style and the tab interval; the character formats were given
    // when the lines were inserted.
    ZOTextAttributes{std::nullopt, std::nullopt, m_attributes.textAttributes.paragraphStyle,
                     m_attributes.textAttributes.tabInterval}
        .applyTo(&block);
    m_view.setHeaderText(&block);
    m_view.setShowsHeader(true);
}

void ZOMessageRenderer::appendPartAsAttachment(const std::shared_ptr<ZPart> &part)
{
    appendAttachment(ostrel::fileWrapper(part));
}

void ZOMessageRenderer::appendPart(const std::shared_ptr<ZPart> &part, int depth)
{
    if (!part)
        return;
    // A part nested too deeply is still reachable, as an attachment, instead of being dropped.
    if (depth > ZOMessageView::maxPartDepth) {
        appendPartAsAttachment(part);
        return;
    }
    const auto type = part->contentType();
    auto *message = dynamic_cast<ZMessage *>(part.get());
    if (!type) {
        const QVariant object = part->contentObject();
        if (object.metaType() == QMetaType::fromType<QString>()) {
            // Without a content type, text in a body part or a MIME message is plain text. A
            // message that is not MIME may carry uuencoded files in its text, so it goes on to be
            // split.
            if (!message || message->isMIMEMessage()) {
                appendPlainText(object.toString(), nullptr);
                return;
            }
            const auto runs = ostrel::ZOSplitUUEncodedText(object.toString());
            // When the split gives nothing, the whole message is offered as an attachment so that
            // its content is not lost.
            if (!runs || runs->isEmpty()) {
                appendPartAsAttachment(part);
                return;
            }
            for (const ostrel::ZOTextRun &run : *runs) {
                if (const auto *text = std::get_if<QString>(&run))
                    appendPlainText(*text, nullptr);
                else
                    appendAttachment(std::get<std::shared_ptr<ZFileWrapper>>(run));
            }
        } else if (!part->content().isEmpty()) {
            // Content that is not a string is kept as an attachment; an empty part adds nothing.
            appendPartAsAttachment(part);
        }
        return;
    }
    if (type->isMediaType(ZMediaTypeMultipart)) {
        appendMultipart(part, type, depth);
        return;
    }
    if (type->isMediaType(ZMediaTypeMessage)) {
        if (isSubType(type, u"delivery-status") || isSubType(type, u"disposition-notification")) {
            // Reports are taken from the bytes. Latin-1 maps every byte to a character, so no
            // charset error can hide one.
            const QByteArray raw = part->content();
            if (raw.isEmpty())
                appendPartAsAttachment(part);
            else
                appendPlainText(withLFLineEnds(QString::fromLatin1(raw)), nullptr);
        } else if (isSubType(type, u"partial")) {
            const auto number = integerParameter(type, QStringLiteral("number"));
            const auto total = integerParameter(type, QStringLiteral("total"));
            // number=2 with total=5 gives "2/5", and without a total "2". A missing or unreadable
            // number gives an empty text, and the parentheses in the sentence stay empty.
            const QString which = !number ? QString()
                                  : total ? QStringLiteral("%1/%2").arg(*number).arg(*total)
                                          : QString::number(*number);
            // The view's translation context: the text is the view's own.
            appendPlainText(QCoreApplication::translate(
                                "ZOMessageView",
                                "This is a partial message (%1).\nTo read this message, select all of the parts "
                                "of this message in the Message List, and choose \"Combine Partial Messages\" "
                                "from the Message menu.")
                                .arg(which),
                            nullptr);
        } else {
            appendPartAsAttachment(part);
        }
        return;
    }
    // Images take this way too; appendAttachment decides whether to show their contents.
    if (!type->isMediaType(ZMediaTypeText)) {
        appendPartAsAttachment(part);
        return;
    }
    const QString fileName = part->fileName();
    // A name alone does not make an attachment here: plain text and HTML with a name but another
    // disposition are still shown. The branches further down are stricter and attach named
    // enriched text and named parts of other subtypes.
    if (!fileName.isEmpty() && part->disposition().compare(u"attachment", Qt::CaseInsensitive) == 0) {
        appendPartAsAttachment(part);
        return;
    }
    if (isSubType(type, u"plain")) {
        const QVariant object = part->contentObject();
        if (object.metaType() == QMetaType::fromType<QString>())
            appendPlainText(object.toString(), type);
        else if (!part->content().isEmpty())
            appendPartAsAttachment(part);
    } else if (isSubType(type, u"rfc822-headers")) {
        appendPartAsAttachment(part);
    } else if (isSubType(type, u"html") || isSubType(type, u"htm")) {
        // With HTML off the content is not even requested, and the null result leads to the
        // attachment branch.
        const auto html = m_attributes.showHTML ? zObject<ZOHTMLContent>(part->contentObject()) : nullptr;
        if (html)
            m_view.addHTMLWithData(html->htmlData(), html->textEncodingName(), QString());
        else
            appendPartAsAttachment(part);
    } else if (isSubType(type, u"richtext") || isSubType(type, u"enriched")) {
        // An invalid QVariant stands for "do not show": a file name or HTML being off sends the
        // part to the attachment branch.
        const QVariant object = !fileName.isEmpty() || !m_attributes.showHTML ? QVariant() : part->contentObject();
        if (object.metaType() == QMetaType::fromType<QString>())
            m_view.addHTMLWithData(ostrel::ZEnrichedTextToHTML(object.toString()), QString(), QString());
        else
            appendPartAsAttachment(part);
    } else if (isSubType(type, u"calendar") || !fileName.isEmpty()) {
        appendPartAsAttachment(part);
    } else {
        // Other unnamed text subtypes, such as text/csv, are decoded by the plain text rep,
        // because contentObject may give something else for them.
        const QVariant object = ZTextPlainRep().objectWithContent(ZPartContent::contentWithPart(part));
        if (object.metaType() == QMetaType::fromType<QString>())
            appendPlainText(object.toString(), type);
        else if (!part->content().isEmpty())
            appendPartAsAttachment(part);
    }
}

void ZOMessageRenderer::appendMultipart(const std::shared_ptr<ZPart> &part, const std::shared_ptr<ZContentType> &type,
                                        int depth)
{
    if (!type || !type->isMediaType(ZMediaTypeMultipart))
        return;
    // Kept whole: an appledouble's two parts are the halves of one file and would be of little use
    // apart.
    if (isSubType(type, u"appledouble") || isSubType(type, u"x-folder")) {
        appendPartAsAttachment(part);
        return;
    }
    const auto multipart = zObject<ZMultipart>(part->contentObject());
    if (!multipart) {
        // Nested too deeply to be opened: its body stays bytes.
        if (!part->content().isEmpty())
            appendPartAsAttachment(part);
        return;
    }
    const qint64 count = multipart->numberOfBodyParts();
    if (isSubType(type, u"digest")) {
        for (qint64 i = 0; i < count; ++i) {
            const std::shared_ptr<ZPart> body = multipart->bodyPartAtIndex(i);
            const auto bodyType = body->contentType();
            if (bodyType && bodyType->isMediaType(ZMediaTypeMessage) && isSubType(bodyType, u"rfc822")) {
                // Messages in a digest are listed as attachments and not opened in place, so a
                // long digest stays an overview.
                appendPartAsAttachment(body);
            } else if (body->disposition().compare(ZDispositionTypeInline, Qt::CaseInsensitive) == 0) {
                appendPart(body, depth + 1);
            } else {
                // A digest entry that is neither typed as a message nor inline is wrapped as one,
                // from its own headers and body, so that it appears as a message file like its
                // neighbours.
                const auto message = std::make_shared<ZMessage>(nullptr, body->headers(), body->content());
                appendAttachment(ostrel::initMessageFileWithMessage(message));
            }
            m_view.appendText(QStringLiteral("\n"), m_attributes.plainTextAttributes);
        }
        return;
    }
    if (m_attributes.showHTML && isSubType(type, u"alternative")) {
        // Runs from the end because the alternatives are ordered from plainest to richest. For
        // plain, HTML, calendar, the calendar ranks 0 and the HTML 1, so just the HTML is
        // appended. When nothing ranks, the loop at the end appends all the choices.
        for (qint64 i = count - 1; i >= 0; --i) {
            const std::shared_ptr<ZPart> body = multipart->bodyPartAtIndex(i);
            const int rank = htmlAlternativeRank(body, depth + 1);
            if (rank == 2) {
                // Skips appendPart and its depth test; rank 2 is given only within the limit, so
                // the test has been made.
                appendMultipart(body, body->contentType(), depth + 1);
                return;
            }
            if (rank == 1) {
                appendPart(body, depth + 1);
                return;
            }
        }
    } else if (m_attributes.showHTML && isSubType(type, u"related")) {
        ZMultipartRelatedRep related;
        const auto html = zObject<ZOHTMLContent>(related.objectWithContent(ZPartContent::contentWithPart(part)));
        // Handed over before the HTML that refers to it, and also when no HTML came out and the
        // parts are appended one by one below.
        if (!related.directory().isEmpty())
            m_view.addRelatedDirectory(related.directory());
        if (html) {
            m_view.addHTMLWithData(html->htmlData(), html->textEncodingName(), related.directory());
            return;
        }
    }
    // Reached by mixed and unknown subtypes, and by alternative and related parts with HTML off or
    // without usable HTML. With HTML off, an alternative of plain text and HTML thus gives the
    // text followed by an attachment.
    for (qint64 i = 0; i < count; ++i)
        appendPart(multipart->bodyPartAtIndex(i), depth + 1);
}

void ZOMessageRenderer::appendPlainText(const QString &text, const std::shared_ptr<ZContentType> &type)
{
    // Tests for null, not for empty: an empty text goes on.
    if (text.isNull())
        return;
    // Undecorated mode: no interpretation of quotes or flowed lines and no links, just the text
    // with normalized line ends.
    if (!m_attributes.addAttributes) {
        m_view.startOnNewLine();
        m_view.appendText(withLFLineEnds(text), m_attributes.plainTextAttributes);
        return;
    }
    QVariantMap parameters;
    const auto view = ZViewProperty::sharedProperty();
    const auto viewer = view ? view->messageViewerProperty() : nullptr;
    const QString quoteMarks = viewer ? viewer->quoteCharacters() : QString();
    const QString format = type ? type->parameterForName(QStringLiteral("format")) : QString();
    // Flowed text marks quotes by its own rule, so the user's quote characters are passed on only
    // for other text. format=flowed with delsp=yes sets the format and delsp keys; format=fixed
    // sets the format and, if there are any, the quote marks. type cannot be null inside this
    // branch, since the format came from it.
    if (!format.isNull() && format.compare(u"flowed", Qt::CaseInsensitive) == 0) {
        parameters.insert(ostrel::ZPlainTextFormatKey, format);
        const QString delSp = type->parameterForName(QStringLiteral("delsp"));
        if (!delSp.isNull())
            parameters.insert(ostrel::ZPlainTextDelSpKey, delSp);
    } else {
        if (!format.isNull())
            parameters.insert(ostrel::ZPlainTextFormatKey, format);
        if (!quoteMarks.isEmpty())
            parameters.insert(ostrel::ZPlainTextQuoteMarksKey, quoteMarks);
    }
    const std::unique_ptr<QTextDocument> document = ostrel::attributedStringByInterpretingPlainText(text, parameters);
    if (!document)
        return;
    // Comes after the null check, so a failed interpretation leaves no stray line break in the
    // view.
    m_view.startOnNewLine();
    // The base attributes go on first, so that the links and the quote display are laid over them.
    m_attributes.plainTextAttributes.applyTo(document.get());
    const ZRange all(0, zak::documentLength(document.get()));
    zak::addURLLinksWithSchemes(document.get(), ostrel::ZOLinkSchemes(), zak::ZBareLinks::Include, QTextCharFormat(),
                                all, ZOMessageView::maxBodyLinks);
    // The length is measured again instead of reusing the range above, so the range fits the
    // document as the link pass left it.
    ostrel::prepareQuoteForDisplayWithRange(
        document.get(), ZRange(0, zak::documentLength(document.get())),
        ostrel::ZQuoteDisplayStyle::fromViewerProperty(m_attributes.plainTextAttributes.charFormat()));
    m_view.appendDocument(*document);
}

void ZOMessageRenderer::appendAttachment(const std::shared_ptr<ZFileWrapper> &wrapper)
{
    if (!wrapper)
        return;
    QTextCharFormat attachment = zak::textAttachmentWithFileWrapper(wrapper);
    zak::setAllowsTextAttachmentView(&attachment, false);
    QString name = wrapper->preferredFilename();
    // Drops the last suffix alone: "a.tar.gz" is shown as "a.tar". A name without a suffix stays
    // as it is.
    if (wrapper->fileAttributes().value(ostrel::ZFileExtensionHiddenAttribute).toBool() &&
        !QFileInfo(name).suffix().isEmpty())
        name = QFileInfo(name).completeBaseName();
    const std::optional<QByteArray> contents = wrapper->regularFileContents();
    // A regular file shows its size after the name, 0 bytes when its contents cannot be had; a
    // folder shows just its name.
    const QString label =
        wrapper->isRegularFile() ? QStringLiteral("%1 (%2)").arg(name, ZBByteFormatter::stringForBytes(contents ? contents->size() : 0))
                                 : name;
    if (ostrel::isMessageFile(*wrapper)) {
        zak::swapAttachmentCellWithAttributedString(&attachment, label);
    } else {
        QImage image;
        if (wrapper->isRegularFile() && m_attributes.showImageContents && contents) {
            // Taken from the wrapper's own file name, because the displayed name may have lost its
            // extension above.
            const QString extension = QFileInfo(wrapper->preferredFilename()).suffix();
            bool listed = !extension.isEmpty() && m_attributes.imageTypes.contains(extension, Qt::CaseInsensitive);
            const quint32 code = wrapper->fileAttributes().value(ostrel::ZFileHFSTypeCodeAttribute).toUInt();
            if (!listed && code != 0) {
                // Unpacks the code from its highest byte down, with shifts of 24, 16, 8 and 0:
                // 0x4A504547 gives "JPEG", which is looked up with its quotes as 'JPEG'. Unlike
                // the extension, this comparison minds upper and lower case.
                QByteArray four(4, '\0');
                for (int i = 0; i < 4; ++i)
                    four[i] = char((code >> (24 - 8 * i)) & 0xFF);
                listed = m_attributes.imageTypes.contains(u'\'' + QString::fromLatin1(four) + u'\'');
            }
            // Being listed only allows the attempt: data that does not decode gives a null image,
            // and the attachment falls back to its label.
            if (listed)
                image = QImage::fromData(*contents);
        }
        // With showImageInfo off the picture stands without the name and size.
        if (!image.isNull())
            zak::swapAttachmentCellWithAttributedString(&attachment, m_attributes.showImageInfo ? label : QString(), image);
        else
            zak::swapAttachmentCellWithAttributedString(&attachment, label);
    }
    m_view.insertAttachment(attachment);
}
