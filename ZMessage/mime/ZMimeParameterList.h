#pragma once
// ZMimeParameterList is the ordered list of parameters (name=value) after the
// value of a Content-Type or Content-Disposition field. It reads parameters
// from raw header bytes and keeps each section as a ZListItem in the order
// read; when a value is asked for it joins RFC 2231 continuations and
// decodes RFC 2231 extended values and RFC 2047 encoded words; when a value
// is set it splits a long one into numbered RFC 2231 sections; for output it
// folds the list into lines of at most 76 bytes.
//
// Reading never raises: a malformed list is logged and keeps the parameters
// read before the fault. Used by one thread at a time.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "Platform/runtime/ZObject.h"

// Parameter-name constants: the value is the parameter's name.
extern const QString ZStrCharset;          // "charset"
extern const QString ZStrBoundary;         // "boundary"
extern const QString ZStrName;             // "name"
extern const QString ZStrFilename;         // "filename"
extern const QString ZStrCreationDate;     // "creation-date"
extern const QString ZStrModificationDate; // "modification-date"
extern const QString ZStrReadDate;         // "read-date"
extern const QString ZStrSize;             // "size"
extern const QString ZStrFormat;           // "format"

// Parameters by name, decoded. Setting several walks them in key order.
using ZMimeParameters = QMap<QString, QString>;

// How setParameter writes a value that is not plain ASCII.
enum class ZParameterEncoding : qint64 {
    RFC2231 = 0,     // percent-encoded extended value, split into sections when long
    EncodedWords = 1 // RFC 2047 encoded words (B form) in one value, however long
};

// One parameter section as it stands in the header. A value type.
class ZListItem {
public:
    enum class Extended { No, Yes };
    // How the value was written where it was read: a quoted string's inside
    // keeps its backslash escapes, so it can be written back as it was.
    enum class ValueForm { Token, QuotedString };

    // A section as read: "name", "name*", "name*N" or "name*N*" and its value
    // bytes; an extended section 0 (or unsectioned one) carries its charset
    // and language in front of the value.
    ZListItem(const QByteArray &extendedName, const QByteArray &extendedValue,
              ValueForm form = ValueForm::Token);
    // A section to write; value holds the encoded bytes.
    ZListItem(const QString &name, qint64 section, Extended extended, const QByteArray &value);

    const QString &name() const { return m_name; }
    QByteArray encodedName() const;
    // -1 when the name has no "*N" part.
    qint64 section() const { return m_section; }
    bool isExtended() const { return m_extended; }
    // Null unless the item is an extended first section.
    const QString &charset() const { return m_charset; }
    const QString &language() const { return m_language; }
    // The bytes as they stood, a quoted string's escapes included.
    const QByteArray &value() const { return m_value; }
    bool isQuotedString() const { return m_quotedString; }
    // name[*N][*]=value, the value quoted when it needs it; null when the
    // name or the value is null.
    QByteArray data() const;
    // Names without regard to case, then sections (-1 first): <0, 0, >0.
    int compare(const ZListItem &other) const;

private:
    QString m_name;
    qint64 m_section = -1;
    bool m_extended = false;
    bool m_quotedString = false;
    QString m_charset;
    QString m_language;
    QByteArray m_value;
};

class ZMimeParameterList : public ZObject {
    Z_OBJECT(ZMimeParameterList)
public:
    ZMimeParameterList();
    // Parses the bytes after the field's main value (usually from its ";").
    explicit ZMimeParameterList(const QByteArray &data);

    // Appends one raw section (as an IMAP BODYSTRUCTURE gives it), replacing
    // nothing. Raises NSInvalidArgumentException for a null name or value.
    void addValue(const QByteArray &value, const QByteArray &name);
    // Removes every section of the name (ASCII, case ignored).
    void removeValuesForName(const QByteArray &name);

    // The decoded value of every section of the name; null when there is
    // none. A non-empty charset forces that charset over the charset the
    // value names. An extended value without its two apostrophes, or an
    // encoded word in an unsupported encoding, is logged and read as text.
    QString parameterForName(const QString &name, const QString &mimeCharset = QString()) const;
    // Replaces the parameter (all its sections) with new sections at the end
    // of the list; a null value only removes. Raises NSInvalidArgumentException
    // for a null name, ZMessagingException when no charset can hold the value.
    void setParameter(const QString &value, const QString &name,
                      ZParameterEncoding encoding = ZParameterEncoding::RFC2231);
    void removeParameterForName(const QString &name);

    bool isEmpty() const { return m_list.isEmpty(); }
    const QList<ZListItem> &items() const { return m_list; }
    // The distinct names in list order (first spelling); empty for an empty list.
    QStringList names() const;
    // Name to decoded value, names without a value left out.
    ZMimeParameters parameters() const;
    // "; name=value" per parameter, decoded, neither quoted nor folded; null
    // for an empty list.
    QString string() const;
    QString description() const override { return string(); }
    // The output bytes, each item after "; ", or after ";" CR LF and a blank
    // when it would pass 76 bytes on the line; usedLength bytes of the first
    // line are taken already. Null for an empty list.
    QByteArray foldedDataWithUsedLength(quint64 usedLength) const;

private:
    QList<ZListItem> m_list;
};
