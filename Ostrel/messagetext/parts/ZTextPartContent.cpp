/*
 * Fills a part from a string or a text document, as one text/plain body or as a multipart of texts
 * and attachments. A document is first cut into pieces by piecesOfDocument; the text then gets its
 * signature, and makeTextContent chooses the charset and breaks the lines. applyTextContent writes
 * the finished result into a part. That order matters: the signature is wrapped and checked
 * against the charset with the rest, and an exception from makeTextContent leaves the caller's
 * part unchanged.
 */
#include "Ostrel/messagetext/parts/ZTextPartContent.h"

#include "Ostrel/desktop/encodings/ZEncoding.h"
#include "Ostrel/desktop/encodings/ZEncodingManager.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"
#include "Ostrel/messagetext/text/ZFlowedFormat.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZMessage/codecs/ZCharacterWidth.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZLineWrapping.h"
#include "ZMessage/codecs/ZTransferEncodings.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMultipart.h"

#include <QTextBlock>
#include <QTextDocument>

namespace ostrel {

namespace {

// The text/plain content object and parameters, checked against the
// charset before anything is set.
struct ZTextContent {
    QString text;
    ZMimeParameters parameters;
};

ZTextContent makeTextContent(const QString &text, const QString &charset, bool wraps,
                             const ZTextPartSettings &settings)
{
    QString mimeCharset = charset;
    ZWidthContext context;
    // An empty charset asks for an automatic choice, and the text itself then decides the
    // character widths. A given charset decides them alone, whatever the text holds.
    if (mimeCharset.isEmpty()) {
        mimeCharset = automaticMimeCharset(text);
        context = zm::isEastAsianContext(text) ? ZWidthContext::EastAsian : ZWidthContext::Normal;
    } else {
        context = zm::isEastAsianMimeCharset(mimeCharset) ? ZWidthContext::EastAsian : ZWidthContext::Normal;
    }
    // Raises ZCharsetNotFoundException when the charset cannot hold the text.
    zm::encodedLengthUsingMimeCharset(text, mimeCharset, ZMime8BitEncoding);
    const ZCharacterSet *head = settings.headKinsoku();
    const ZCharacterSet *end = settings.endKinsoku();
    ZTextContent content;
    content.parameters.insert(ZStrCharset, mimeCharset);
    // The parameter must go with the flowed text: without it a reader would take the soft line
    // breaks for real ones.
    if (wraps && settings.messageFormat == 1) {
        content.text = stringByEncodingFlowedFormatInEastAsianContext(text, context, head, end);
        content.parameters.insert(QStringLiteral("format"), QStringLiteral("flowed"));
    } else if (wraps) {
        static const ZCharacterSet quoteMark = ZCharacterSet::characterSetWithCharactersInString(QStringLiteral(">"));
        content.text = zm::stringByWrappingWithLineWidth(text, settings.wrappingLineWidth, context, head, end,
                                                         &quoteMark);
    } else {
        // Even unwrapped text has a limit per line. It is counted in encoded bytes, so the charset
        // matters: "é" takes 1 byte in ISO-8859-1 and 2 in UTF-8.
        content.text = zm::stringByWrappingWithMaxEncodedLength(text, maxUnwrappedEncodedLineBytes, mimeCharset,
                                                                context, head, end);
    }
    return content;
}

// Callers pass a finished ZTextContent, so everything that can reject the text has run before the
// part is touched.
void applyTextContent(const std::shared_ptr<ZPart> &part, const ZTextContent &content)
{
    part->setContentObject(QVariant(content.text), ZMediaTypeText, ZSubTypePlain, content.parameters);
    part->updateHeaders();
}

// The document's text and attachments in order: text segments between
// attachment characters, and the wrappers of the attachments.
struct ZTextPiece {
    QString text;
    // Null for text, and also for an attachment character whose format carries no wrapper.
    std::shared_ptr<ZFileWrapper> attachment;
    // Kept apart from the pointer, so that a character without a wrapper still separates the texts
    // around it.
    bool isAttachment = false;
};

QList<ZTextPiece> piecesOfDocument(const QTextDocument *document)
{
    QList<ZTextPiece> pieces;
    QString pending;
    if (!document)
        return pieces;
    // Collects text across fragments and blocks until an attachment ends it: "ab", an attachment
    // and "c" give three pieces, while an empty document gives none.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() == QTextFormat::NoObject) {
                pending += fragment.text();
                continue;
            }
            // Neighbouring attachment characters with equal formats can share one fragment, so it
            // is read character by character, with one piece for each.
            for (const QChar c : fragment.text()) {
                if (c != QChar::ObjectReplacementCharacter) {
                    pending += c;
                    continue;
                }
                if (!pending.isEmpty())
                    pieces.append({std::exchange(pending, QString()), nullptr, false});
                pieces.append({QString(), zak::fileWrapperOfAttachment(format), true});
            }
        }
        // Qt keeps no newline in the fragments. One is added between blocks but not after the
        // last: blocks "a" and "b" give "a\nb".
        if (block.next().isValid())
            pending += u'\n';
    }
    if (!pending.isEmpty())
        pieces.append({pending, nullptr, false});
    return pieces;
}

QString documentPlainText(const QTextDocument *document)
{
    if (!document)
        return QString();
    // Stays null when the document holds no text, which textWithSignature answers with the
    // signature alone. Attachments add nothing, as their pieces have no text.
    QString text;
    for (const ZTextPiece &piece : piecesOfDocument(document))
        text += piece.text;
    return text;
}

} // namespace

QString automaticMimeCharset(const QString &text)
{
    // The encoding table is asked on the main thread only. Other threads, a table without an
    // answer and one that raises all end at the general choice below.
    if (zIsMainThread()) {
        try {
            if (const auto encoding = ZEncodingManager::sharedEncodingManager().preferredEncodingWithString(text))
                return encoding->mimeCharset();
        } catch (const ZException &e) {
            ZLog("Choosing a charset from the table: %@", e.reason());
        }
    }
    return zm::preferredMimeCharset(text);
}

QString textWithSignature(const QString &text, const QString &signature)
{
    if (signature.isEmpty())
        return text;
    // Null and empty differ: null gives the signature alone, while empty text gives a newline and
    // then the signature.
    if (text.isNull())
        return signature;
    const ZCharacterSet &newlines = ZCharacterSet::newlineCharacterSet();
    const qsizetype at = text.indexOf(signature);
    // A signature that already starts a line is not added again: with "--Ann", the text
    // "Hi\n--Ann" stays as it is, but "Hi --Ann" becomes "Hi --Ann\n--Ann".
    const bool atLineStart = at == 0 || (at > 0 && newlines.characterIsMember(text.at(at - 1).unicode()));
    if (text.isEmpty() || at < 0 || !atLineStart)
        return text + u'\n' + signature;
    return text;
}

void setTextFromString(const std::shared_ptr<ZPart> &part, const QString &text, const QString &signature,
                       const QString &charset, bool wraps, const ZTextPartSettings &settings)
{
    QString plain = text;
    // These characters only mark the places of attachments and mean nothing in plain text.
    plain.remove(QChar::ObjectReplacementCharacter);
    applyTextContent(part, makeTextContent(textWithSignature(plain, signature), charset, wraps, settings));
}

void setTextFromAttributedString(const std::shared_ptr<ZPart> &part, const QTextDocument *document,
                                 const QString &signature, const QString &charset, bool wraps,
                                 const ZTextPartSettings &settings)
{
    setTextFromString(part, documentPlainText(document), signature, charset, wraps, settings);
}

void setContentFromAttributedString(const std::shared_ptr<ZPart> &part, const QTextDocument *document,
                                    const QString &signature,
                                    const QList<std::shared_ptr<ZFileWrapper>> &attachments,
                                    const QString &charset, bool wraps, const ZTextPartSettings &settings)
{
    const QList<ZTextPiece> pieces = piecesOfDocument(document);
    // Attachment characters without a wrapper count too, so such a document also takes the
    // multipart path.
    const bool holdsAttachment =
        std::any_of(pieces.cbegin(), pieces.cend(), [](const ZTextPiece &piece) { return piece.isAttachment; });
    // With nothing to set, the part keeps its present content.
    if (pieces.isEmpty() && signature.isEmpty() && attachments.isEmpty())
        return;
    if (attachments.isEmpty() && !holdsAttachment) {
        setTextFromAttributedString(part, document, signature, charset, wraps, settings);
        return;
    }
    // Everything is built before the part changes, so a failure leaves it
    // as it was.
    const auto multipart = ZMultipart::multipart();
    // Text between attachments is passed with an empty signature; only the last text gets the real
    // one.
    const auto addText = [&](const QString &text, const QString &withSignature) {
        auto textPart = std::make_shared<ZBodyPart>();
        applyTextContent(textPart, makeTextContent(textWithSignature(text, withSignature), charset, wraps, settings));
        multipart->addBodyPart(textPart);
    };
    QString pending;
    bool hasPending = false;
    for (const ZTextPiece &piece : pieces) {
        if (!piece.isAttachment) {
            pending += piece.text;
            hasPending = true;
            continue;
        }
        // Text before an attachment becomes its own part here, which keeps the order of the
        // document.
        if (hasPending)
            addText(std::exchange(pending, QString()), QString());
        hasPending = false;
        if (piece.attachment)
            if (const auto attachmentPart = bodyPartWithFileWrapper(*piece.attachment))
                multipart->addBodyPart(attachmentPart);
    }
    // With the signature "Ann", a document of "See", an attachment and "Bye" ends in the text
    // "Bye\nAnn". If it ends with the attachment, the signature gets its own part: "\nAnn" after
    // other parts, or "Ann" when it is the first.
    if (hasPending)
        addText(pending, signature);
    else if (!signature.isEmpty())
        addText(multipart->numberOfBodyParts() > 0 ? QStringLiteral("") : QString(), signature);
    // The separately given attachments follow the text and signature; null entries and wrappers
    // that give no part are skipped.
    for (const auto &wrapper : attachments)
        if (wrapper)
            if (const auto attachmentPart = bodyPartWithFileWrapper(*wrapper))
                multipart->addBodyPart(attachmentPart);
    // If no piece gave a body part, the part is left as it was and no empty multipart is set.
    if (multipart->numberOfBodyParts() > 0) {
        part->setMultipart(multipart);
        part->updateHeaders();
    }
}

} // namespace ostrel
