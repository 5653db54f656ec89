#pragma once
// ZMultipart is the content object of a multipart part: its content type
// (with the boundary), the preamble, and its body parts in order. Read from
// a body it splits that body at the boundary only when a body part is first
// asked for; built in memory it makes its own boundary. It writes itself as
// the delimiter-separated body of its part; the epilogue after the closing
// delimiter is neither kept nor written.
//
// Body parts nested inside body parts are split only when their own content
// is asked for, and not at all at ZPart::maxNestingLevel. A body with more
// than maxBodyParts delimiters keeps the rest, unsplit, in its last body part.
//
// A multipart read from a part keeps that part alive (its body is read
// lazily) until it is detached; the link up to the part it is the content of
// is otherwise weak. The multipart owns its body parts. Used by one thread at
// a time.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "Platform/runtime/ZObject.h"
#include "ZMessage/mime/ZMimeParameterList.h"

class ZBodyPart;
class ZContent;
class ZContentType;
class ZPart;
class ZStream;

class ZMultipart : public ZObject {
    Z_OBJECT(ZMultipart)
public:
    static constexpr qint64 maxBodyParts = 10000;

    // multipart/mixed with a new boundary.
    ZMultipart();
    // A multipart built in memory: a null or empty subtype is "mixed"; a new
    // boundary is added unless the parameters hold one.
    ZMultipart(const QString &subType, const ZMimeParameters &parameters);
    // A multipart read from the content's bytes when first asked; its type is
    // the content's, its parent the part a ZPartContent wraps.
    explicit ZMultipart(std::shared_ptr<ZContent> content);
    ~ZMultipart() override;
    static std::shared_ptr<ZMultipart> multipart();
    static std::shared_ptr<ZMultipart> multipartWithSubType(const QString &subType,
                                                            const ZMimeParameters &parameters);
    static std::shared_ptr<ZMultipart> multipartWithContent(std::shared_ptr<ZContent> content);

    // A new boundary: "Multipart_" and the local date and time to the
    // microsecond; never the same twice in a process.
    static QString newBoundary();

    qint64 numberOfBodyParts();
    // Raises NSRangeException for an index outside 0 to numberOfBodyParts-1.
    std::shared_ptr<ZBodyPart> bodyPartAtIndex(qint64 index);
    // The first body part whose Content-ID is exactly the text; null for a
    // null text or none.
    std::shared_ptr<ZBodyPart> bodyPartWithContentID(const QString &contentID);
    void addBodyPart(const std::shared_ptr<ZBodyPart> &part);
    // Raises NSRangeException beyond numberOfBodyParts.
    void insertBodyPart(const std::shared_ptr<ZBodyPart> &part, qint64 index);
    // Does not split the body first: before that it changes nothing.
    void removeBodyPart(const std::shared_ptr<ZBodyPart> &part);
    void removeBodyPartAtIndex(qint64 index);

    const std::shared_ptr<ZContentType> &contentType() const { return _contentType; }
    // Null gives multipart/mixed with a new boundary.
    void setContentType(std::shared_ptr<ZContentType> type);
    void setSubType(const QString &subType);
    // The bytes before the first delimiter line, its line end included;
    // null when there are none (the body is split first).
    QByteArray preamble();

    // Splits the body now and lets go of the part it was read from, so the
    // multipart can become that part's (or another part's) content without
    // the two keeping each other alive. ZPart::setMultipart calls it.
    void detachFromContent();

    void updateHeaders();
    std::shared_ptr<ZPart> parent() const { return _parent.lock(); }
    void setParent(const std::weak_ptr<ZPart> &parent) { _parent = parent; }

    // Preamble (or "This is a multi-part message in MIME format." and a
    // blank line), each body part between delimiter lines, the closing
    // delimiter and CR LF; without body parts a delimiter line and the
    // closing one, which read back as no part. Nothing for a null stream. A
    // body part that cannot be written raises after the bytes before it.
    void writeToStream(const std::shared_ptr<ZStream> &stream);

    // AppleDouble: the application/applefile header part (part 0) and the
    // data-fork part; null when there is none.
    std::shared_ptr<ZBodyPart> AppleDoubleHeaderPart();
    std::shared_ptr<ZBodyPart> AppleDoubleDataForkPart();

private:
    static std::shared_ptr<ZContentType> createContentType(const QString &subType,
                                                           const ZMimeParameters &parameters);
    void parseIfNeeded();
    void parse();
    void appendParsedPart(const QByteArray &body, qsizetype start, qsizetype end, qint64 level);
    QByteArray boundary() const;
    void adopt(const std::shared_ptr<ZBodyPart> &part);
    // The body part the AppleDouble rule picks, given whether part i is
    // application/applefile.
    std::shared_ptr<ZBodyPart>
        appleDoublePart(qint64 (*choose)(qint64, const std::function<bool(qint64)> &));

    QList<std::shared_ptr<ZBodyPart>> _parts;
    std::shared_ptr<ZContentType> _contentType;
    std::weak_ptr<ZPart> _parent;
    std::shared_ptr<ZContent> _content;
    // The part a ZPartContent wraps, kept alive while its body may still be
    // needed: the content refers to it only weakly.
    std::shared_ptr<ZPart> _contentPart;
    QByteArray _preamble;
    bool _noparse = false;
};
