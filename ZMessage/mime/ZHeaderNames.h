#pragma once
// Header names: the exported name constants, the "Name: " prefix written in
// front of a header value, the process-wide pool that interns header names,
// and the shared set of common header names.
//
// Everything here may be used from any thread: the pool and the set are
// made once on first use and live as long as the process; the pool interns
// under its own lock, and the set is never changed after it is made.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "ZBasic/support/ZCollectionCallbacks.h"

class ZCStringPool;

// Header-name constants: the value is the header's name.
extern const QString ZStrBcc;                       // "Bcc"
extern const QString ZStrCc;                        // "Cc"
extern const QString ZStrComments;                  // "Comments"
extern const QString ZStrContentDescription;        // "Content-Description"
extern const QString ZStrContentDisposition;        // "Content-Disposition"
extern const QString ZStrContentID;                 // "Content-ID"
extern const QString ZStrContentLanguage;           // "Content-Language"
extern const QString ZStrContentLength;             // "Content-Length"
extern const QString ZStrContentMD5;                // "Content-MD5"
extern const QString ZStrContentTransferEncoding;   // "Content-Transfer-Encoding"
extern const QString ZStrContentType;               // "Content-Type"
extern const QString ZStrDate;                      // "Date"
extern const QString ZStrDispositionNotificationTo; // "Disposition-Notification-To"
extern const QString ZStrErrorsTo;                  // "Errors-To"
extern const QString ZStrFrom;                      // "From"
extern const QString ZStrImportance;                // "Importance"
extern const QString ZStrInReplyTo;                 // "In-Reply-To"
extern const QString ZStrKeywords;                  // "Keywords"
extern const QString ZStrMIMEVersion;               // "MIME-Version"
extern const QString ZStrMessageID;                 // "Message-ID"
extern const QString ZStrNewsgroups;                // "Newsgroups"
extern const QString ZStrOrganization;              // "Organization"
extern const QString ZStrPrecedence;                // "Precedence"
extern const QString ZStrReceived;                  // "Received"
extern const QString ZStrReferences;                // "References"
extern const QString ZStrReplyTo;                   // "Reply-To"
extern const QString ZStrResentBcc;                 // "Resent-Bcc"
extern const QString ZStrResentCc;                  // "Resent-Cc"
extern const QString ZStrResentDate;                // "Resent-Date"
extern const QString ZStrResentFrom;                // "Resent-From"
extern const QString ZStrResentMessageID;           // "Resent-Message-ID"
extern const QString ZStrResentReplyTo;             // "Resent-Reply-To"
extern const QString ZStrResentSender;              // "Resent-Sender"
extern const QString ZStrResentTo;                  // "Resent-To"
extern const QString ZStrReturnPath;                // "Return-Path"
extern const QString ZStrReturnReceiptTo;           // "Return-Receipt-To"
extern const QString ZStrSender;                    // "Sender"
extern const QString ZStrStatus;                    // "Status"
extern const QString ZStrSubject;                   // "Subject"
extern const QString ZStrTo;                        // "To"
extern const QString ZStrXConfirmReadingTo;         // "X-Confirm-Reading-To"
extern const QString ZStrXFace;                     // "X-Face"
extern const QString ZStrXMailer;                   // "X-Mailer"
extern const QString ZStrXPriority;                 // "X-Priority"

// The name's ASCII bytes followed by ": "; null for a null name, ": " for an
// empty one. A name outside ASCII is logged ("Illegal header name '%@'") and
// converted lossily.
QByteArray ZHeaderPrefix(const QString &name);
// The byte length of ZHeaderPrefix(name): the used length of a header line
// before its value. 0 for a null name.
quint64 ZHeaderPrefixLength(const QString &name);

namespace zm {
// The text as ASCII bytes, "?" for every unit outside ASCII: how names and
// tokens that should have been ASCII are written.
QByteArray lossyASCIIData(const QString &text);
} // namespace zm

// The process-wide pool of interned header names.
ZCStringPool &ZHeaderNameCStringPool();
// The pool's copy of the NUL-terminated name (copied the first time the pool
// sees it); null for null. The copy lives as long as the process.
const char *ZPooledHeaderNameCString(const char *name);

// The name of one header record or ZHeader: interned in the pool when it is
// shorter than maxPooledHeaderNameBytes and the pool holds fewer than
// maxPooledHeaderNames names, else a private copy. The bound keeps hostile
// mail from growing the never-freed pool without end; names are compared by
// their bytes either way. A value type; the empty name by default.
class ZHeaderName {
public:
    static constexpr qsizetype maxPooledHeaderNameBytes = 64;
    static constexpr quint64 maxPooledHeaderNames = 4096;
    enum class Interning { IfShort, Never };

    ZHeaderName() = default;
    // The bytes up to the first NUL, if any, make the name.
    explicit ZHeaderName(QByteArrayView bytes, Interning interning = Interning::IfShort);

    // NUL-terminated; valid while this object (or a copy of it) lives.
    const char *cString() const { return m_owned.isNull() ? m_pooled : m_owned.constData(); }
    QByteArrayView bytes() const { return QByteArrayView(cString()); }
    bool isEmpty() const { return *cString() == 0; }
    // The name as text (ASCII; other bytes as Latin-1).
    QString toString() const { return QString::fromLatin1(cString()); }
    // Equal to the bytes, ASCII case ignored.
    bool isEqualCaseInsensitive(QByteArrayView other) const;

private:
    const char *m_pooled = "";
    QByteArray m_owned;
};

// The case-insensitive set of the 43 common header names (Date, From, ...
// Errors-To). Read only.
using ZHeaderNameSet = ZBSet<ZBCaseInsensitiveStringSetCallbacks>;
const ZHeaderNameSet &ZGetCommonHeaderNames();
