#pragma once
// ZInternetConfig: file-name and type mappings (from the shared MIME
// database) and the helper application of a URL scheme (the XDG
// mimeapps.list "x-scheme-handler/<scheme>" defaults). Type and creator codes
// do not exist here: mappings by code answer "no entry" and creators are 0.
// Instances are not shared; each user makes its own. Any thread.

#include <QString>
#include <memory>

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

// One mapping of the database.
struct ZMapEntry {
    QString extension; // without the dot
    QString MIMEType;
    QString entryName; // the type's description
    quint32 fileType = 0;
    quint32 fileCreator = 0;
};

class ZInternetConfig : public ZObject {
    Z_OBJECT(ZInternetConfig)
public:
    static std::shared_ptr<ZInternetConfig> internetConfig();
    // 0x3F3F3F3F ("????"): the program has no creator code.
    static quint32 applicationSignature();

    // "Helper•" followed by the scheme.
    static QString _helperKeyForScheme(const QString &scheme);

    // True and the outputs (either may be null) when a helper application is
    // registered for the scheme; the name is its desktop entry id.
    bool getApplicationCreator(quint32 *creator, QString *name, const QString &scheme) const;
    // Registers the desktop entry (".desktop" added when missing) as the
    // user's default for the scheme. False for a scheme or name that is not
    // well-formed, or when the user's mimeapps.list cannot be written.
    bool setApplicationCreator(quint32 creator, const QString &name, const QString &scheme);

    // The mapping of a file type: an extension ("pdf") or a quoted type code
    // ("'PDF '", which has no entry). False for null or empty types and when
    // the database knows nothing better than plain bytes.
    bool getMapEntry(ZMapEntry *entry, const QString &fileType) const;
    // By extension when one is given; codes alone have no entry.
    bool getMapEntry(ZMapEntry *entry, quint32 hfsTypeCode, quint32 hfsCreatorCode,
                     const QString &extension) const;
};
