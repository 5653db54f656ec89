#pragma once
// ZHeaders is the header block of one MIME entity: its header lines in order,
// kept raw as they were read (continuation lines joined to the line they
// continue by CR LF, line ends never stored), looked up by name without
// regard to ASCII case. A block made with ZHeaders() is seeded with empty
// placeholder records that fix the output order of the well-known headers;
// a block read from bytes keeps the order of the bytes. getHeaderRange() is
// the one rule of the system that splits message bytes into header block
// and body.
//
// A placeholder (a record without a line) keeps its name and position; every
// look-up, enumerator and writer passes over it as if it were absent.
// Mutators refuse (NSInvalidArgumentException, nothing changed) a header
// name that is not printable ASCII without a colon, and a value holding a CR
// or LF that is not folding (CR LF before a blank): a value from a mailto
// link or a message can never make a header line of its own.
//
// A block, its records and its enumerators are used by one thread at a time.

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

#include "Platform/core/ZRange.h"
#include "Platform/runtime/ZObject.h"
#include "ZMessage/mime/ZHeaderNames.h"

class ZHeader;
class hdrEnum;

// Which records an enumerator yields, and what nextObject() hands out.
enum class ZHeaderMatch { Matching, NonMatching };
enum class ZHeaderYield { Headers, Lines };

// One record of a block: the name and the whole raw line, or no line for a
// placeholder. A value type.
class hdr {
public:
    // A placeholder with the empty name.
    hdr() = default;
    // A record read from a line: the name is the text before the first colon
    // (the whole line when it has none), blanks stripped.
    explicit hdr(const QByteArray &line);
    // A record whose line is "name: value"; a null value gives a placeholder.
    hdr(const QByteArray &value, QByteArrayView name);

    const char *name() const { return m_name.cString(); }
    const ZHeaderName &headerName() const { return m_name; }
    // Null for a placeholder.
    const QByteArray &line() const { return m_line; }
    bool isPlaceholder() const { return m_line.isNull(); }
    void setLine(const QByteArray &line) { m_line = line; }
    // Appends CR LF and the bytes to the line; without a line the bytes alone
    // become it.
    void addBytes(QByteArrayView bytes);
    // What follows the first colon (the whole line without one), leading
    // blanks and line breaks skipped, still folded; null for a placeholder.
    QByteArray value() const;
    // The line becomes "name: value" (not folded here); null makes the record
    // a placeholder.
    void setValue(const QByteArray &value);
    QString description() const;

private:
    ZHeaderName m_name;
    QByteArray m_line;
};

class ZHeaders : public ZObject {
    Z_OBJECT(ZHeaders)
public:
    // A new block seeded with the 28 placeholders of the output order.
    ZHeaders();
    static std::shared_ptr<ZHeaders> headers();
    // A block read from the bytes (no placeholders); the body range is
    // stored through bodyRange when it is given. Null data reads nothing.
    explicit ZHeaders(const QByteArray &data, ZRange *bodyRange = nullptr);
    static std::shared_ptr<ZHeaders> headersWithData(const QByteArray &data,
                                                     ZRange *bodyRange = nullptr);
    // An independent copy of every record.
    ZHeaders(const ZHeaders &other);
    std::shared_ptr<ZHeaders> copy() const;

    // Splits message bytes at the first empty line (lines end with CR, LF or
    // CR LF). The header range runs from 0 to the end of the last line before
    // the empty line (its line end included), (0, 0) when the first line is
    // empty; the body range starts after the empty line. Without an empty
    // line the header range is the whole data and the body range (length,
    // 0). Empty data gives (0, 0) twice, null data (ZNotFound, 0) twice.
    // Either pointer may be null.
    static void getHeaderRange(ZRange *headerRange, ZRange *bodyRange, const QByteArray &data);
    // Appends the header lines of the bytes, as getHeaderRange() splits them.
    void loadHeadersFromData(const QByteArray &data, ZRange *bodyRange);
    // Appends raw header bytes as read from a message: a line beginning with
    // a blank continues the previous record; every other line (a buffer may
    // hold several) becomes a record of its own.
    void addHeaderLine(const QByteArray &line);

    // The raw values of the name, in order; empty when there are none.
    QList<QByteArray> headersForName(const QString &name) const;
    // Null when the name has no value. A null delimiter, or a single value,
    // gives the first value (even empty); otherwise the non-empty values
    // joined by the delimiter's UTF-8 bytes.
    QByteArray headerForName(const QString &name, const QString &delimiter = QString()) const;

    // The first record of the name (a placeholder included) takes the value
    // and later ones are dropped; without one the header is added. A null
    // value leaves a placeholder. A null or empty name does nothing.
    void setHeader(const QByteArray &value, const QString &name);
    // Inserts after the last record of the name, else before the ":" marker
    // of a seeded block, else at the end. A null or empty name does nothing.
    void addHeader(const QByteArray &value, const QString &name);
    // Puts pair i at position i. Raises NSInvalidArgumentException, inserting
    // nothing, when the counts differ.
    void prependHeaders(const QList<QByteArray> &values, const QStringList &names);
    // Turn the records into placeholders, so a later set or add of the name
    // puts the header back where it was.
    void removeHeaderForName(const QString &name);
    void removeAllHeaders();

    // Enumerators over the records with a line and a non-empty name, as they
    // are when the enumerator is made; null when the block has no records
    // yet (read from bytes that held no header line). A matching enumerator
    // over no names yields nothing; a non-matching one yields everything.
    std::shared_ptr<hdrEnum> allHeadersEnumerator() const;
    std::shared_ptr<hdrEnum> matchingHeadersEnumeratorForNames(const QStringList &names) const;
    std::shared_ptr<hdrEnum> nonMatchingHeadersEnumeratorForNames(const QStringList &names) const;
    std::shared_ptr<hdrEnum> allHeaderLinesEnumerator() const;
    std::shared_ptr<hdrEnum> matchingHeaderLinesEnumeratorForNames(const QStringList &names) const;
    std::shared_ptr<hdrEnum>
    nonMatchingHeaderLinesEnumeratorForNames(const QStringList &names) const;

    QString description() const override;

private:
    void addHeaderLineWithData(const QByteArray &data, ZRange range);
    std::shared_ptr<hdrEnum> enumerator(const QStringList &names, ZHeaderMatch match,
                                        ZHeaderYield yield) const;
    QList<hdr> &records();

    // Absent in a block read from bytes until its first record.
    std::optional<QList<hdr>> m_headers;
};

// Walks the records a ZHeaders enumerator was made over. Yields ZHeader
// objects or raw lines (nextObject), or either on request.
class hdrEnum : public ZObject {
    Z_OBJECT(hdrEnum)
public:
    // Matching yields records whose name is among names, NonMatching those
    // whose name is not; names compare without regard to ASCII case.
    hdrEnum(const QList<hdr> &records, const QStringList &names, ZHeaderMatch match,
            ZHeaderYield yield);
    static std::shared_ptr<hdrEnum> hdrEnumWithHeaders(const QList<hdr> &records,
                                                       const QStringList &names,
                                                       ZHeaderMatch match, ZHeaderYield yield);

    // The next qualifying record; nothing at the end.
    std::optional<hdr> nextHdr();
    // The next line (a QByteArray) or ZHeader (a ZObjectRef); empty at the end.
    QVariant nextObject();
    QVariantList allObjects();
    // Typed forms of nextObject: null at the end.
    std::shared_ptr<ZHeader> nextHeader();
    QByteArray nextLine();

private:
    QList<hdr> m_records;
    QList<QByteArray> m_names;
    qsizetype m_index = 0;
    ZHeaderMatch m_match;
    ZHeaderYield m_yield;
};
