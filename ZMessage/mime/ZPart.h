#pragma once
// ZPart is one MIME entity: its ordered header block, its raw body (exactly
// as it followed the empty line, still in its transfer encoding) and the
// content handler that turns the body into an object (text, multipart,
// attached message) and back. It answers the MIME header questions, lets
// callers give it new content, completes the content headers before sending
// (updateHeaders) and writes itself as RFC 822 bytes.
//
// Nothing is parsed before it is asked for. A part whose content was never
// replaced and whose transfer encoding is the one its body was read in
// writes that body exactly as read; only new content goes through the
// writer of its transfer encoding. Every accessor reaches headers and body
// through the virtual storage operations (headers(), content(),
// headersForName(), headerForName(), the header mutators), so the store
// messages can load lazily or refuse changes.
//
// Parts are owned through std::shared_ptr (make them with std::make_shared
// or the factories): the content handler refers back to its part weakly.
// A part, its header block and its handler belong to one thread at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

#include "Platform/runtime/ZObject.h"
#include "ZMessage/mime/ZMimeParameterList.h"

class ZContentDisposition;
class ZContentHandler;
class ZContentType;
class ZHeaders;
class ZMultipart;
class ZStream;
class hdrEnum;

// Whether a header value is folded to the line limit before it is stored.
enum class ZHeaderFolding { Keep, Fold };

class ZPart : public ZObject {
    Z_OBJECT(ZPart)
public:
    // How deep multiparts and attached messages are opened: the content of a
    // multipart or message part at this nesting level stays its raw bytes.
    static constexpr qint64 maxNestingLevel = 64;

    // No header block and no body.
    ZPart() = default;
    // Reads an entity: the header block up to the first empty line (LF, CR
    // and CR LF alike), the rest as the body (empty without an empty line).
    // Null data gives no header block and no body.
    explicit ZPart(const QByteArray &messageData);
    // Copies of both (the block record by record).
    ZPart(const std::shared_ptr<ZHeaders> &headers, const QByteArray &content);
    ~ZPart() override;
    static std::shared_ptr<ZPart> partWithMessageData(const QByteArray &messageData);
    // A new part read from the other part's written bytes.
    static std::shared_ptr<ZPart> partWithPart(ZPart &other);

    // --- Storage, overridden by store messages.
    virtual std::shared_ptr<ZHeaders> headers();
    virtual QByteArray content();
    // The visible header lines' lengths plus 2 each (their CR LF); 0 without.
    virtual qint64 headerSize();
    // The body's length; stores may answer ZNotFound.
    virtual qint64 size();
    virtual std::shared_ptr<ZContentHandler> contentHandler();
    virtual QList<QByteArray> headersForName(const QString &name);
    // The header unfolded (several joined by the delimiter, see ZHeaders);
    // null when absent.
    virtual QByteArray headerForName(const QString &name, const QString &delimiter = QString());
    // Mutators: a part without a header block gets a new seeded block first.
    virtual void setHeader(const QByteArray &value, const QString &name,
                           ZHeaderFolding folding = ZHeaderFolding::Keep);
    virtual void addHeader(const QByteArray &value, const QString &name,
                           ZHeaderFolding folding = ZHeaderFolding::Keep);
    virtual void removeHeaderForName(const QString &name);
    virtual void addHeaderLine(const QByteArray &line);
    // Writes header lines (all but the ignored names), CR LF, and the body;
    // nothing for a null stream. Checked before the first byte: new content
    // in a transfer encoding this system cannot write raises
    // ZMessagingException, as does text its charset cannot hold and a file
    // attachment that cannot be read. A multipart's body parts are checked
    // when their turn comes.
    virtual void writeToStream(const std::shared_ptr<ZStream> &stream,
                               const QStringList &ignoredHeaders = QStringList());

    // The enumerators of headers(); null without a header block.
    std::shared_ptr<hdrEnum> allHeadersEnumerator();
    std::shared_ptr<hdrEnum> matchingHeadersEnumeratorForNames(const QStringList &names);
    std::shared_ptr<hdrEnum> nonMatchingHeadersEnumeratorForNames(const QStringList &names);
    std::shared_ptr<hdrEnum> allHeaderLinesEnumerator();
    std::shared_ptr<hdrEnum> matchingHeaderLinesEnumeratorForNames(const QStringList &names);
    std::shared_ptr<hdrEnum> nonMatchingHeaderLinesEnumeratorForNames(const QStringList &names);

    // --- MIME header questions; store messages may answer them from what
    // their server describes. Malformed Content-Type and Content-Disposition
    // values answer null.
    virtual std::shared_ptr<ZContentType> contentType();
    // The disposition's filename, else the type's name, decoded in the
    // enclosing message's corrected charset. As the mail has it: make it safe
    // with ZSanitizeFileName before it becomes a path.
    virtual QString fileName();
    // Sets filename (a new "attachment" disposition when there is none) and,
    // when there is a type, its name (as encoded words); null removes both.
    void setFileName(const QString &fileName);
    // The transfer encoding: one of the known names as written, else the
    // first atom (a trailing comment dropped); null when absent or none.
    virtual QString encoding();
    void setEncoding(const QString &encoding);
    // Content-Description, decoded (undecodable encoded words: logged, read
    // as ASCII).
    virtual QString contentDescription();
    // Null removes it; a charset no text fits raises ZMessagingException.
    void setContentDescription(const QString &description, const QString &mimeCharset = QString());
    virtual std::shared_ptr<ZContentDisposition> contentDisposition();
    virtual QString disposition();
    void setDisposition(const QString &disposition);
    // Raw ASCII values (angle brackets and blanks kept); null when absent.
    virtual QString contentID();
    void setContentID(const QString &contentID);
    virtual QString contentMD5();
    void setContentMD5(const QString &contentMD5);
    // The language tags; none when the header is absent.
    virtual std::optional<QStringList> contentLanguage();
    void setContentLanguage(const std::optional<QStringList> &languages);

    // --- Content.
    QVariant contentObject();
    QByteArray contentData();
    // An empty object removes the content (the raw body applies again); a
    // ZMultipart goes to setMultipart (its own type counts).
    void setContentObject(const QVariant &object, const std::shared_ptr<ZContentType> &type);
    void setContentObject(const QVariant &object, const QString &mediaType, const QString &subType,
                          const ZMimeParameters &parameters);
    void setMultipart(const std::shared_ptr<ZMultipart> &multipart);
    // text/plain in the charset (null: the first preferred charset that holds
    // the text; ZCharsetNotFoundException when none does). Null text removes
    // the content.
    void setText(const QString &text, const QString &mimeCharset = QString());
    // Replaces the handler and removes the content headers it outdates.
    void setContentHandler(std::shared_ptr<ZContentHandler> handler);

    QByteArray data() { return dataByIgnoringHeaders(QStringList()); }
    QByteArray dataByIgnoringHeaders(const QStringList &ignoredHeaders);

    // Fills in Content-Type (when absent) and the transfer encoding (when
    // absent and the content is not a multipart or message) for the content
    // as it is now; multiparts pass it on to their body parts.
    virtual void updateHeaders();
    // Removes Content-Type and Content-Transfer-Encoding (their places kept).
    void invalidateContentHeaders();

    // How many multiparts and messages enclose the part as it was read (0
    // for a part read on its own). Set by the multipart and message readers.
    qint64 nestingLevel() const { return _nestingLevel; }
    void setNestingLevel(qint64 level) { _nestingLevel = level; }

    // --- application/applefile bodies (see zm::isValidASData and friends).
    static bool isValidASData(const QByteArray &data);
    static QByteArray dataForkWithASData(const QByteArray &data);
    static QByteArray resourceForkWithASData(const QByteArray &data);
    static QByteArray realnameWithASData(const QByteArray &data);
    static QByteArray commentWithASData(const QByteArray &data);
    static QByteArray finderInfoWithASData(const QByteArray &data);

protected:
    // The charset the enclosing message is read in; null outside a message.
    QString enclosingCorrectedCharset();
    // The visible header lines but the ignored ones, each ended by CR LF,
    // then the empty line.
    void writeHeaderLines(ZStream &stream, const QStringList &ignoredHeaders);
    // For store messages that load lazily: replace the header block or the
    // raw body as read (null: not loaded). A new body drops the content
    // handler made over the old one.
    void setRawHeaders(const std::shared_ptr<ZHeaders> &headers);
    void setRawContent(const QByteArray &content);
    // Both from whole message bytes, split as the constructor splits them.
    void setRawMessageData(const QByteArray &messageData);
    // Drops the content handler, so the next use builds it again.
    void flushContentHandler();
    // Writes through the writer of the content and its transfer encoding,
    // even when the body could be written as read.
    void writeWithPartWriter(const std::shared_ptr<ZStream> &stream,
                             const QStringList &ignoredHeaders);

private:
    // The transfer encoding the header names: what the body bytes are in,
    // whatever encoding() answers for a store message.
    QString headerEncoding();
    bool writesBodyAsRead();
    std::shared_ptr<ZHeaders> headersForChange();

    std::shared_ptr<ZHeaders> _headers;
    QByteArray _content;
    std::shared_ptr<ZContentHandler> _handler;
    // The handler is the one made over the part's own body.
    bool _handlerIsOwnBody = false;
    // The transfer encoding the body was read in.
    QString _bodyEncoding;
    qint64 _nestingLevel = 0;
};
