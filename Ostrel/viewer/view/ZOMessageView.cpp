#include "Ostrel/viewer/view/ZOMessageView.h"

#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Ostrel/messagetext/text/ZPlainTextInterpretation.h"
#include "Ostrel/messagetext/text/ZQuoting.h"
#include "Ostrel/viewer/html/ZEnrichedTextToHTML.h"
#include "Ostrel/viewer/html/ZMultipartRelatedRep.h"
#include "Ostrel/viewer/html/ZOHTMLImport.h"
#include "Ostrel/viewer/html/ZOPrivateDirectory.h"
#include "Ostrel/viewer/html/ZOTextHTMLRep.h"
#include "Ostrel/viewer/text/ZOSplitUUEncodedText.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "Platform/core/ZLog.h"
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

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <limits>

using ostrel::ZODisplayAttributes;
using ostrel::ZOTextAttributes;

namespace {

// Space between the header block and the body, with the separator line in it.
constexpr int headerGap = 8;

QString withLFLineEnds(QString text)
{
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

void applyAttributes(QTextDocument *document, const ZOTextAttributes &attributes)
{
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(attributes.charFormat());
    if (attributes.paragraphStyle)
        cursor.mergeBlockFormat(*attributes.paragraphStyle);
    if (attributes.tabInterval > 0) {
        QTextOption option = document->defaultTextOption();
        option.setTabStopDistance(attributes.tabInterval);
        document->setDefaultTextOption(option);
    }
}

// Remote content never sets or sends a cookie.
class ZONoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool isRemoteScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

} // namespace

ZOMessageView::ZOMessageView(QWidget *parent) : QWidget(parent), m_headerView(createTextView())
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    m_headerView->hide();
}

ZOMessageView::~ZOMessageView()
{
    stopLoading();
    for (const QString &directory : std::as_const(m_relatedDirectories))
        ostrel::removePrivateDirectory(directory);
    // The earlier renderings' directories too: a closed window leaves nothing behind.
    ostrel::waitForPrivateDirectoryRemovals();
}

ZOTextView *ZOMessageView::createTextView()
{
    auto *view = new ZOTextView(this);
    view->setAllowsRemoteContent(false);
    view->updateTextSizeMultiplier();
    return view;
}

QList<ZOTextView *> ZOMessageView::bodyViews() const
{
    return m_bodyViews;
}

bool ZOMessageView::showsHeader() const
{
    return !m_headerView->isHidden();
}

void ZOMessageView::setShowsHeader(bool shows)
{
    if (shows == showsHeader())
        return;
    if (shows) {
        m_headerView->updateTextSizeMultiplier();
        m_headerView->show();
    } else {
        if (m_headerView->hasFocus())
            setFocus();
        m_headerView->hide();
    }
    requestLayout();
}

void ZOMessageView::setHeaderText(const QTextDocument *text)
{
    m_headerView->clear();
    if (text) {
        QTextCursor cursor(m_headerView->document());
        cursor.insertFragment(QTextDocumentFragment(text));
    }
    if (showsHeader())
        requestLayout();
}

void ZOMessageView::clearContents()
{
    m_disableSizeToFit = true;
    stopLoading();
    m_headerView->clear();
    m_headerView->setMIMEType(ZOTextView::MIMETypePlain);
    m_headerView->setData(QByteArray());
    m_headerView->setTextEncodingName(QString());
    for (ZOTextView *view : std::as_const(m_bodyViews))
        delete view;
    m_bodyViews.clear();
    // Removed in the background: a directory of 200 images took 100-250 ms to
    // remove here, and the next message need not wait for it.
    for (const QString &directory : std::as_const(m_relatedDirectories))
        ostrel::removePrivateDirectoryLater(directory);
    m_relatedDirectories.clear();
    m_disableSizeToFit = false;
    requestLayout();
}

void ZOMessageView::setMessage(const std::shared_ptr<ZMessage> &message, const ZODisplayAttributes &attributes)
{
    setShowsHeader(false);
    clearContents();
    m_subject.clear();
    if (message) {
        if (attributes.showRawSource) {
            // Byte-preserving: 8-bit mail shows as Latin-1, never an error.
            appendText(withLFLineEnds(QString::fromLatin1(message->data())), attributes.plainTextAttributes);
        } else {
            m_subject = message->subject();
            renderHeaders(message, attributes);
            appendPart(message, attributes, 0);
        }
    }
    sizeToFit();
}

void ZOMessageView::renderHeaders(const std::shared_ptr<ZMessage> &message, const ZODisplayAttributes &attributes)
{
    const QStringList &names = attributes.headerNames;
    if (names.isEmpty())
        return;
    QList<std::shared_ptr<ZHeader>> headers;
    if (names.size() == 1 && names.constFirst() == u"*") {
        if (const auto all = message->allHeadersEnumerator())
            while (const auto header = all->nextHeader())
                headers.append(header);
    } else {
        QList<std::shared_ptr<ZHeader>> candidates;
        if (const auto matching = message->matchingHeadersEnumeratorForNames(names))
            while (const auto header = matching->nextHeader())
                candidates.append(header);
        for (const QString &name : names)
            for (const auto &header : std::as_const(candidates))
                if (header->name().compare(name, Qt::CaseInsensitive) == 0)
                    headers.append(header);
    }
    QTextDocument block;
    QTextCursor cursor(&block);
    const QTextCharFormat format = attributes.textAttributes.charFormat();
    QTextCharFormat bold = format;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat unbold = format;
    unbold.setFontWeight(QFont::Normal);
    bool first = true;
    for (const auto &header : std::as_const(headers)) {
        const QString line = withLFLineEnds(header->descriptionUsingMimeCharset(message->correctedCharset()));
        if (line.isEmpty())
            continue;
        if (!first)
            cursor.insertText(QStringLiteral("\n"), format);
        first = false;
        const qint64 start = cursor.position();
        const qsizetype colon = line.indexOf(u": ");
        if (colon < 0) {
            cursor.insertText(line, format);
        } else {
            cursor.insertText(line.left(colon + 1), bold);
            cursor.insertText(line.mid(colon + 1), unbold);
        }
        zak::addURLLinksWithSchemes(&block, ostrel::ZOLinkSchemes(), zak::ZBareLinks::Include, QTextCharFormat(),
                                    ZRange(start, cursor.position() - start), maxHeaderLinks);
        cursor.movePosition(QTextCursor::End);
    }
    if (first)
        return;
    applyAttributes(&block, ZOTextAttributes{std::nullopt, std::nullopt, attributes.textAttributes.paragraphStyle,
                                             attributes.textAttributes.tabInterval});
    setHeaderText(&block);
    setShowsHeader(true);
}

void ZOMessageView::appendPartAsAttachment(const std::shared_ptr<ZPart> &part, const ZODisplayAttributes &attributes)
{
    appendAttachment(ostrel::fileWrapper(part), attributes);
}

void ZOMessageView::appendPart(const std::shared_ptr<ZPart> &part, const ZODisplayAttributes &attributes, int depth)
{
    if (!part)
        return;
    if (depth > maxPartDepth) {
        appendPartAsAttachment(part, attributes);
        return;
    }
    const auto type = part->contentType();
    auto *message = dynamic_cast<ZMessage *>(part.get());
    if (!type) {
        const QVariant object = part->contentObject();
        if (object.metaType() == QMetaType::fromType<QString>()) {
            if (!message || message->isMIMEMessage()) {
                appendPlainText(object.toString(), nullptr, attributes);
                return;
            }
            const auto runs = ostrel::ZOSplitUUEncodedText(object.toString());
            if (!runs || runs->isEmpty()) {
                appendPartAsAttachment(part, attributes);
                return;
            }
            for (const ostrel::ZOTextRun &run : *runs) {
                if (const auto *text = std::get_if<QString>(&run))
                    appendPlainText(*text, nullptr, attributes);
                else
                    appendAttachment(std::get<std::shared_ptr<ZFileWrapper>>(run), attributes);
            }
        } else if (!part->content().isEmpty()) {
            appendPartAsAttachment(part, attributes);
        }
        return;
    }
    if (type->isMediaType(ZMediaTypeMultipart)) {
        appendMultipart(part, type, attributes, depth);
        return;
    }
    if (type->isMediaType(ZMediaTypeMessage)) {
        if (isSubType(type, u"delivery-status") || isSubType(type, u"disposition-notification")) {
            const QByteArray raw = part->content();
            if (raw.isEmpty())
                appendPartAsAttachment(part, attributes);
            else
                appendPlainText(withLFLineEnds(QString::fromLatin1(raw)), nullptr, attributes);
        } else if (isSubType(type, u"partial")) {
            const auto number = integerParameter(type, QStringLiteral("number"));
            const auto total = integerParameter(type, QStringLiteral("total"));
            const QString which = !number ? QString()
                                  : total ? QStringLiteral("%1/%2").arg(*number).arg(*total)
                                          : QString::number(*number);
            appendPlainText(tr("This is a partial message (%1).\nTo read this message, select all of the parts of "
                               "this message in the Message List, and choose \"Combine Partial Messages\" from "
                               "the Message menu.")
                                .arg(which),
                            nullptr, attributes);
        } else {
            appendPartAsAttachment(part, attributes);
        }
        return;
    }
    if (!type->isMediaType(ZMediaTypeText)) {
        appendPartAsAttachment(part, attributes);
        return;
    }
    const QString fileName = part->fileName();
    if (!fileName.isEmpty() && part->disposition().compare(u"attachment", Qt::CaseInsensitive) == 0) {
        appendPartAsAttachment(part, attributes);
        return;
    }
    if (isSubType(type, u"plain")) {
        const QVariant object = part->contentObject();
        if (object.metaType() == QMetaType::fromType<QString>())
            appendPlainText(object.toString(), type, attributes);
        else if (!part->content().isEmpty())
            appendPartAsAttachment(part, attributes);
    } else if (isSubType(type, u"rfc822-headers")) {
        appendPartAsAttachment(part, attributes);
    } else if (isSubType(type, u"html") || isSubType(type, u"htm")) {
        const auto html = attributes.showHTML ? zObject<ZOHTMLContent>(part->contentObject()) : nullptr;
        if (html)
            addHTMLWithData(html->htmlData(), html->textEncodingName(), QString());
        else
            appendPartAsAttachment(part, attributes);
    } else if (isSubType(type, u"richtext") || isSubType(type, u"enriched")) {
        const QVariant object = !fileName.isEmpty() || !attributes.showHTML ? QVariant() : part->contentObject();
        if (object.metaType() == QMetaType::fromType<QString>())
            addHTMLWithData(ostrel::ZEnrichedTextToHTML(object.toString()), QString(), QString());
        else
            appendPartAsAttachment(part, attributes);
    } else if (isSubType(type, u"calendar") || !fileName.isEmpty()) {
        appendPartAsAttachment(part, attributes);
    } else {
        const QVariant object = ZTextPlainRep().objectWithContent(ZPartContent::contentWithPart(part));
        if (object.metaType() == QMetaType::fromType<QString>())
            appendPlainText(object.toString(), type, attributes);
        else if (!part->content().isEmpty())
            appendPartAsAttachment(part, attributes);
    }
}

void ZOMessageView::appendMultipart(const std::shared_ptr<ZPart> &part, const std::shared_ptr<ZContentType> &type,
                                    const ZODisplayAttributes &attributes, int depth)
{
    if (!type || !type->isMediaType(ZMediaTypeMultipart))
        return;
    if (isSubType(type, u"appledouble") || isSubType(type, u"x-folder")) {
        appendPartAsAttachment(part, attributes);
        return;
    }
    const auto multipart = zObject<ZMultipart>(part->contentObject());
    if (!multipart) {
        // Nested too deeply to be opened: its body stays bytes.
        if (!part->content().isEmpty())
            appendPartAsAttachment(part, attributes);
        return;
    }
    const qint64 count = multipart->numberOfBodyParts();
    if (isSubType(type, u"digest")) {
        for (qint64 i = 0; i < count; ++i) {
            const std::shared_ptr<ZPart> body = multipart->bodyPartAtIndex(i);
            const auto bodyType = body->contentType();
            if (bodyType && bodyType->isMediaType(ZMediaTypeMessage) && isSubType(bodyType, u"rfc822")) {
                appendPartAsAttachment(body, attributes);
            } else if (body->disposition().compare(ZDispositionTypeInline, Qt::CaseInsensitive) == 0) {
                appendPart(body, attributes, depth + 1);
            } else {
                const auto message = std::make_shared<ZMessage>(nullptr, body->headers(), body->content());
                appendAttachment(ostrel::initMessageFileWithMessage(message), attributes);
            }
            appendText(QStringLiteral("\n"), attributes.plainTextAttributes);
        }
        return;
    }
    if (attributes.showHTML && isSubType(type, u"alternative")) {
        for (qint64 i = count - 1; i >= 0; --i) {
            const std::shared_ptr<ZPart> body = multipart->bodyPartAtIndex(i);
            const int rank = htmlAlternativeRank(body, depth + 1);
            if (rank == 2) {
                appendMultipart(body, body->contentType(), attributes, depth + 1);
                return;
            }
            if (rank == 1) {
                appendPart(body, attributes, depth + 1);
                return;
            }
        }
    } else if (attributes.showHTML && isSubType(type, u"related")) {
        ZMultipartRelatedRep related;
        const auto html = zObject<ZOHTMLContent>(related.objectWithContent(ZPartContent::contentWithPart(part)));
        if (!related.directory().isEmpty())
            m_relatedDirectories.append(related.directory());
        if (html) {
            addHTMLWithData(html->htmlData(), html->textEncodingName(), related.directory());
            return;
        }
    }
    for (qint64 i = 0; i < count; ++i)
        appendPart(multipart->bodyPartAtIndex(i), attributes, depth + 1);
}

void ZOMessageView::appendPlainText(const QString &text, const std::shared_ptr<ZContentType> &type,
                                    const ZODisplayAttributes &attributes)
{
    if (text.isNull())
        return;
    if (!attributes.addAttributes) {
        startOnNewLine();
        appendText(withLFLineEnds(text), attributes.plainTextAttributes);
        return;
    }
    QVariantMap parameters;
    const auto view = ZViewProperty::sharedProperty();
    const auto viewer = view ? view->messageViewerProperty() : nullptr;
    const QString quoteMarks = viewer ? viewer->quoteCharacters() : QString();
    const QString format = type ? type->parameterForName(QStringLiteral("format")) : QString();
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
    startOnNewLine();
    applyAttributes(document.get(), attributes.plainTextAttributes);
    const ZRange all(0, zak::documentLength(document.get()));
    zak::addURLLinksWithSchemes(document.get(), ostrel::ZOLinkSchemes(), zak::ZBareLinks::Include, QTextCharFormat(),
                                all, maxBodyLinks);
    ostrel::prepareQuoteForDisplayWithRange(
        document.get(), ZRange(0, zak::documentLength(document.get())),
        ostrel::ZQuoteDisplayStyle::fromViewerProperty(attributes.plainTextAttributes.charFormat()));
    appendDocument(*document);
}

void ZOMessageView::appendAttachment(const std::shared_ptr<ZFileWrapper> &wrapper, const ZODisplayAttributes &attributes)
{
    if (!wrapper)
        return;
    QTextCharFormat attachment = zak::textAttachmentWithFileWrapper(wrapper);
    zak::setAllowsTextAttachmentView(&attachment, false);
    QString name = wrapper->preferredFilename();
    if (wrapper->fileAttributes().value(ostrel::ZFileExtensionHiddenAttribute).toBool() &&
        !QFileInfo(name).suffix().isEmpty())
        name = QFileInfo(name).completeBaseName();
    const std::optional<QByteArray> contents = wrapper->regularFileContents();
    const QString label =
        wrapper->isRegularFile() ? QStringLiteral("%1 (%2)").arg(name, ZBByteFormatter::stringForBytes(contents ? contents->size() : 0))
                                 : name;
    if (ostrel::isMessageFile(*wrapper)) {
        zak::swapAttachmentCellWithAttributedString(&attachment, label);
    } else {
        QImage image;
        if (wrapper->isRegularFile() && attributes.showImageContents && contents) {
            const QString extension = QFileInfo(wrapper->preferredFilename()).suffix();
            bool listed = !extension.isEmpty() && attributes.imageTypes.contains(extension, Qt::CaseInsensitive);
            const quint32 code = wrapper->fileAttributes().value(ostrel::ZFileHFSTypeCodeAttribute).toUInt();
            if (!listed && code != 0) {
                QByteArray four(4, '\0');
                for (int i = 0; i < 4; ++i)
                    four[i] = char((code >> (24 - 8 * i)) & 0xFF);
                listed = attributes.imageTypes.contains(u'\'' + QString::fromLatin1(four) + u'\'');
            }
            if (listed)
                image = QImage::fromData(*contents);
        }
        if (!image.isNull())
            zak::swapAttachmentCellWithAttributedString(&attachment, attributes.showImageInfo ? label : QString(), image);
        else
            zak::swapAttachmentCellWithAttributedString(&attachment, label);
    }
    ZOTextView *target = plainTarget();
    QTextCursor cursor(target->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), attachment);
    requestLayout();
}

void ZOMessageView::startOnNewLine()
{
    // A body part seldom ends with a line end (the one before the boundary
    // belongs to it): the next text part must not go on the same line.
    if (m_bodyViews.isEmpty() || m_bodyViews.constLast()->MIMEType() != ZOTextView::MIMETypePlain)
        return;
    QTextDocument *document = m_bodyViews.constLast()->document();
    const int last = document->characterCount() - 2;
    if (last < 0)
        return;
    const QChar c = document->characterAt(last);
    if (c != QChar::ParagraphSeparator && c != u'\n' && c != QChar::LineSeparator && c != QChar::ObjectReplacementCharacter) {
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
    }
}

ZOTextView *ZOMessageView::plainTarget()
{
    if (!m_bodyViews.isEmpty() && m_bodyViews.constLast()->MIMEType() == ZOTextView::MIMETypePlain)
        return m_bodyViews.constLast();
    ZOTextView *view = createTextView();
    m_bodyViews.append(view);
    view->show();
    return view;
}

void ZOMessageView::appendText(const QString &text, const ZOTextAttributes &attributes)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(text);
    applyAttributes(&document, attributes);
    appendDocument(document);
}

void ZOMessageView::appendDocument(const QTextDocument &text)
{
    ZOTextView *target = plainTarget();
    QTextCursor cursor(target->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertFragment(QTextDocumentFragment(&text));
    const QTextOption option = text.defaultTextOption();
    if (option.tabStopDistance() != target->document()->defaultTextOption().tabStopDistance())
        target->document()->setDefaultTextOption(option);
    target->setTextCursor(QTextCursor(target->document()));
    requestLayout();
}

void ZOMessageView::addHTMLWithData(const QByteArray &data, const QString &textEncodingName, const QString &localRoot)
{
    ZOTextView *view = createTextView();
    view->setMIMEType(ZOTextView::MIMETypeHTML);
    view->setData(data);
    view->setTextEncodingName(textEncodingName);
    view->setLocalRoot(localRoot);
    view->setAllowsRemoteContent(m_loadsRemoteURLs);
    QPointer<ZOTextView> guarded(view);
    view->setResourceHandler([this, guarded](int type, const QUrl &url) {
        return guarded ? remoteResource(guarded, type, url) : QVariant();
    });
    ostrel::importHTMLIntoDocument(view->document(), data.isNull() ? QByteArray("") : data, textEncodingName);
    zak::addURLLinksWithSchemes(view->document(), ostrel::ZOLinkSchemes(), zak::ZBareLinks::Include,
                                QTextCharFormat(), ZRange(0, zak::documentLength(view->document())), maxBodyLinks);
    m_bodyViews.append(view);
    view->show();
    requestLayout();
}

QVariant ZOMessageView::remoteResource(ZOTextView *view, int type, const QUrl &url)
{
    if (!m_loadsRemoteURLs || !isRemoteScheme(url))
        return QVariant();
    const auto known = m_remoteResources.constFind(url);
    if (known != m_remoteResources.constEnd())
        return known->isNull() ? QVariant() : QVariant(*known);
    // Asked while the document lays out: fetched in the background, never waited for.
    m_remoteResources.insert(url, QByteArray());
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setCookieJar(new ZONoCookieJar(m_network));
        m_network->setTransferTimeout(remoteTimeoutMs);
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = m_network->get(request);
    m_replies.append(reply);
    QPointer<ZOTextView> guarded(view);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxRemoteBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (!isRemoteScheme(target))
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, guarded, type, url] { remoteResourceDidFinish(reply, guarded, type, url); });
    return QVariant();
}

void ZOMessageView::remoteResourceDidFinish(QNetworkReply *reply, QPointer<ZOTextView> view, int type,
                                            const QUrl &url)
{
    reply->deleteLater();
    m_replies.removeAll(reply);
    if (reply->error() != QNetworkReply::NoError) {
        if (reply->error() != QNetworkReply::OperationCanceledError)
            ZLog("%@: %@", reply->errorString(), url.toString());
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > maxRemoteBytes || !view)
        return;
    m_remoteResources.insert(url, bytes);
    view->document()->addResource(type, url, bytes);
    view->document()->markContentsDirty(0, view->document()->characterCount());
    requestLayout();
}

void ZOMessageView::stopLoading()
{
    const QList<QPointer<QNetworkReply>> replies = std::exchange(m_replies, {});
    for (const QPointer<QNetworkReply> &reply : replies)
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    m_remoteResources.clear();
}

void ZOMessageView::setTextSizeMultiplier(double multiplier)
{
    if (multiplier <= 0 || multiplier == m_textSizeMultiplier)
        return;
    m_textSizeMultiplier = multiplier;
    m_headerView->setTextSizeMultiplier(multiplier);
    for (ZOTextView *view : std::as_const(m_bodyViews))
        view->setTextSizeMultiplier(multiplier);
    sizeToFit();
}

void ZOMessageView::requestLayout()
{
    if (m_disableSizeToFit || m_layoutPending)
        return;
    m_layoutPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_layoutPending)
            sizeToFit();
    });
}

void ZOMessageView::sizeToFit()
{
    m_layoutPending = false;
    const int width = std::max(1, this->width());
    int y = 0;
    const bool header = showsHeader();
    if (header) {
        const int height = m_headerView->fitToWidth(width);
        m_headerView->setGeometry(0, 0, width, height);
        y = height + 2 * headerGap + 1;
    }
    for (ZOTextView *view : std::as_const(m_bodyViews)) {
        const int height = view->fitToWidth(width);
        view->setGeometry(0, y, width, height);
        y += height;
    }
    if (y != m_contentHeight) {
        m_contentHeight = y;
        setMinimumHeight(y);
        updateGeometry();
    }
    update();
}

QSize ZOMessageView::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), m_contentHeight);
}

void ZOMessageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    sizeToFit();
}

void ZOMessageView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!showsHeader())
        return;
    QPainter painter(this);
    const int y = m_headerView->geometry().bottom() + 1 + headerGap;
    painter.fillRect(QRect(8, y, std::max(0, width() - 16), 1), palette().color(QPalette::Mid));
}
