#pragma once
// ZMimeCharsetManager: the one table of the MIME charsets the program writes,
// each with its string encoding, the transfer encoding for bodies in it, the
// RFC 2047 form for header words in it, and whether it is offered for
// outgoing mail by default. It maps charset names (and a few extra IANA
// names) to string encodings and back, gives display names, keeps the user's
// preferred outgoing charsets, picks the first charset that can hold a text,
// and names the charset for unlabelled 8-bit text.
//
// One shared instance for the life of the process; any thread. The table is
// built when the instance is made and only read afterwards; the preferred
// list is replaced whole under a lock.

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/core/ZRange.h"
#include "Platform/runtime/ZObject.h"
#include "Platform/text/ZStringEncoding.h"

class ZUserDefaults;

// What the look-ups answer for a name no available charset has.
inline constexpr ZStringEncoding ZNotFoundStringEncoding = ZStringEncoding(ZNotFound);

extern const QString ZMimeCharsetASCII;        // "us-ascii"
extern const QString ZMimeCharsetISOLatin1;    // "iso-8859-1"
extern const QString ZMimeCharsetISOLatin2;    // "iso-8859-2"
extern const QString ZMimeCharsetISO2022JP;    // "iso-2022-jp"
extern const QString ZMimeCharsetISO2022JP2;   // "iso-2022-jp-2"
extern const QString ZMimeCharsetEucJP;        // "euc-jp"
extern const QString ZMimeCharsetEucJapan;     // "euc-japan"
extern const QString ZMimeCharsetShiftJIS;     // "shift_jis"
extern const QString ZMimeCharsetUTF8;         // "utf-8"
extern const QString ZMimeCharsetWin1252;      // "windows-1252"
extern const QString ZMimeCharsetAutoDetectJP; // "auto-detect-jp": guess among the Japanese encodings

// Header-encoding codes of the table.
inline constexpr qint64 ZMimeHeaderEncodingNone = 0;
inline constexpr qint64 ZMimeHeaderEncoding7Bit = 1;
inline constexpr qint64 ZMimeHeaderEncodingB = 2;
inline constexpr qint64 ZMimeHeaderEncodingQ = 3;

class ZMimeCharsetManager : public ZObject {
    Z_OBJECT(ZMimeCharsetManager)
public:
    // The shared instance, reading the standard user defaults.
    static ZMimeCharsetManager &sharedMimeCharsetManager();
    // An instance over the given defaults (tests); null reads the standard
    // user defaults at each call. The first language is read here once.
    explicit ZMimeCharsetManager(std::shared_ptr<ZUserDefaults> defaults = nullptr);

    // ZNotFoundStringEncoding for an empty, unknown or refused name (UTF-7 is
    // never a MIME charset here) and for a table charset this system lacks.
    ZStringEncoding stringEncodingForMimeCharsetName(const QString &name) const;
    // The table name, else the encoding's lower-case charset name; null when
    // the encoding has none.
    QString mimeCharsetNameOfStringEncoding(ZStringEncoding encoding) const;
    // The display name, or null for a name that maps to nothing.
    QString localizedNameForMimeCharsetName(const QString &name) const;
    // The names of the available rows, in table order.
    QStringList defaultMimeCharsetNames() const;
    // The row of the encoding the name maps to (so aliases answer as the
    // table name): its body transfer encoding (null when none), its header
    // code (0 when none), its default flag (false when none).
    QString defaultMimeEncodingForMimeCharsetName(const QString &name) const;
    qint64 defaultMimeHeaderEncodingForMimeCharsetName(const QString &name) const;
    bool usesMimeCharsetNameByDefault(const QString &name) const;

    QStringList preferredMimeCharsetNames() const;
    void setPreferredMimeCharsetNames(const QStringList &names);
    // The table names of the preferred charsets, in their order, then every
    // charset used by default, in table order; no name twice.
    QStringList mimeCharsetNames() const;
    // The first of those that holds the whole text without loss; null when
    // none does or the text is null.
    QString mimeCharsetNameForEncodingString(const QString &text) const;

    // "MimeCharsetForDefaultDecoding" when set, else by the first language.
    QString defaultMimeCharsetNameForDecoding() const;
    // Stores the name; null removes it.
    void setDefaultMimeCharsetNameForDecoding(const QString &name);

private:
    struct Row {
        ZStringEncoding encoding = ZNotFoundStringEncoding;
        QString name;
        QString bodyEncoding;
        qint64 headerEncoding = ZMimeHeaderEncodingNone;
        bool usedByDefault = false;
    };
    const Row *rowForEncoding(ZStringEncoding encoding) const;
    const Row *rowForName(const QString &name) const;
    ZUserDefaults &defaults() const;

    std::shared_ptr<ZUserDefaults> m_defaults;
    std::vector<Row> m_rows;
    mutable std::mutex m_mutex;
    QStringList m_preferredNames; // guarded by m_mutex
};
