/*
 * Holds the header name constants and the ways a name is stored and compared. Names to be written
 * go from QString to ASCII bytes, with a lossy conversion when they do not fit; names read from
 * mail become ZHeaderName values, which either point into one process-wide pool or own a copy. The
 * pool and the common set are created on first use and never freed, so pointers into the pool stay
 * good during static destruction.
 */
#include "ZMessage/mime/ZHeaderNames.h"

#include <cstring>

#include "Platform/core/ZLog.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZBasic/support/ZCStringPool.h"

// Constants in different source files have no fixed order of initialization, so a static elsewhere
// should read these inside a function called later, as ZGetCommonHeaderNames does.
const QString ZStrBcc = QStringLiteral("Bcc");
const QString ZStrCc = QStringLiteral("Cc");
const QString ZStrComments = QStringLiteral("Comments");
const QString ZStrContentDescription = QStringLiteral("Content-Description");
const QString ZStrContentDisposition = QStringLiteral("Content-Disposition");
const QString ZStrContentID = QStringLiteral("Content-ID");
const QString ZStrContentLanguage = QStringLiteral("Content-Language");
const QString ZStrContentLength = QStringLiteral("Content-Length");
const QString ZStrContentMD5 = QStringLiteral("Content-MD5");
const QString ZStrContentTransferEncoding = QStringLiteral("Content-Transfer-Encoding");
const QString ZStrContentType = QStringLiteral("Content-Type");
const QString ZStrDate = QStringLiteral("Date");
const QString ZStrDispositionNotificationTo = QStringLiteral("Disposition-Notification-To");
const QString ZStrErrorsTo = QStringLiteral("Errors-To");
const QString ZStrFrom = QStringLiteral("From");
const QString ZStrImportance = QStringLiteral("Importance");
const QString ZStrInReplyTo = QStringLiteral("In-Reply-To");
const QString ZStrKeywords = QStringLiteral("Keywords");
const QString ZStrMIMEVersion = QStringLiteral("MIME-Version");
const QString ZStrMessageID = QStringLiteral("Message-ID");
const QString ZStrNewsgroups = QStringLiteral("Newsgroups");
const QString ZStrOrganization = QStringLiteral("Organization");
const QString ZStrPrecedence = QStringLiteral("Precedence");
const QString ZStrReceived = QStringLiteral("Received");
const QString ZStrReferences = QStringLiteral("References");
const QString ZStrReplyTo = QStringLiteral("Reply-To");
const QString ZStrResentBcc = QStringLiteral("Resent-Bcc");
const QString ZStrResentCc = QStringLiteral("Resent-Cc");
const QString ZStrResentDate = QStringLiteral("Resent-Date");
const QString ZStrResentFrom = QStringLiteral("Resent-From");
const QString ZStrResentMessageID = QStringLiteral("Resent-Message-ID");
const QString ZStrResentReplyTo = QStringLiteral("Resent-Reply-To");
const QString ZStrResentSender = QStringLiteral("Resent-Sender");
const QString ZStrResentTo = QStringLiteral("Resent-To");
const QString ZStrReturnPath = QStringLiteral("Return-Path");
const QString ZStrReturnReceiptTo = QStringLiteral("Return-Receipt-To");
const QString ZStrSender = QStringLiteral("Sender");
const QString ZStrStatus = QStringLiteral("Status");
const QString ZStrSubject = QStringLiteral("Subject");
const QString ZStrTo = QStringLiteral("To");
const QString ZStrXConfirmReadingTo = QStringLiteral("X-Confirm-Reading-To");
const QString ZStrXFace = QStringLiteral("X-Face");
const QString ZStrXMailer = QStringLiteral("X-Mailer");
const QString ZStrXPriority = QStringLiteral("X-Priority");

namespace {

QByteArray asciiHeaderName(const QString &name)
{
    if (std::optional<QByteArray> ascii = zBytesFromString(name, NSASCIIStringEncoding))
        return *ascii;
    ZLog("Illegal header name '%@'", name);
    return zm::lossyASCIIData(name);
}

// Bytes outside A to Z, those above 0x7F included, come back unchanged, so the comparison does not
// depend on the locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

} // namespace

QByteArray zm::lossyASCIIData(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar c : text)
        *out++ = c.unicode() > 0x7F ? '?' : char(c.unicode());
    return bytes;
}

QByteArray ZHeaderPrefix(const QString &name)
{
    if (name.isNull())
        return QByteArray();
    return asciiHeaderName(name) + ": ";
}

quint64 ZHeaderPrefixLength(const QString &name)
{
    if (name.isNull())
        return 0;
    // The 2 stands for the ": " that ZHeaderPrefix appends and must change with it: "Subject"
    // gives 7 + 2 = 9.
    return quint64(asciiHeaderName(name).size()) + 2;
}

ZCStringPool &ZHeaderNameCStringPool()
{
    // Never destroyed: records of messages held by other statics point into it.
    static ZCStringPool *const pool = new ZCStringPool(512);
    return *pool;
}

const char *ZPooledHeaderNameCString(const char *name)
{
    return ZHeaderNameCStringPool().pooledCString(name);
}

const ZHeaderNameSet &ZGetCommonHeaderNames()
{
    // Adding a constant above does not put it in this set; ZStrImportance, for one, is not a
    // member.
    static const ZHeaderNameSet *const names = new ZHeaderNameSet{
        ZStrDate, ZStrFrom, ZStrSender, ZStrReplyTo, ZStrTo, ZStrCc, ZStrBcc, ZStrMessageID,
        ZStrInReplyTo, ZStrReferences, ZStrSubject, ZStrComments, ZStrKeywords, ZStrResentDate,
        ZStrResentFrom, ZStrResentSender, ZStrResentTo, ZStrResentCc, ZStrResentBcc,
        ZStrResentMessageID, ZStrResentReplyTo, ZStrReturnPath, ZStrReceived,
        ZStrContentLanguage, ZStrContentMD5, ZStrMIMEVersion, ZStrContentType,
        ZStrContentTransferEncoding, ZStrContentID, ZStrContentDescription,
        ZStrContentDisposition, ZStrDispositionNotificationTo, ZStrXMailer, ZStrXPriority,
        ZStrXFace, ZStrXConfirmReadingTo, ZStrNewsgroups, ZStrOrganization, ZStrContentLength,
        ZStrReturnReceiptTo, ZStrStatus, ZStrPrecedence, ZStrErrorsTo};
    return *names;
}

ZHeaderName::ZHeaderName(QByteArrayView bytes, Interning interning)
{
    // Readers of cString() stop at the first NUL; cutting there keeps the pooled and the owned
    // form equal.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes = bytes.first(nul);
    if (bytes.isEmpty())
        return;
    // The strict comparison leaves room for the terminator: at most 63 bytes plus NUL fill the
    // 64-byte buffer. The copy is needed because a view need not be NUL-terminated.
    if (interning == Interning::IfShort && bytes.size() < maxPooledHeaderNameBytes) {
        char buffer[maxPooledHeaderNameBytes];
        std::memcpy(buffer, bytes.data(), size_t(bytes.size()));
        buffer[bytes.size()] = 0;
        if (const char *pooled =
                ZHeaderNameCStringPool().pooledCStringWithLimit(buffer, maxPooledHeaderNames)) {
            m_pooled = pooled;
            return;
        }
    }
    // Reached for long names, for Interning::Never and when the pool answers null. The bytes are
    // not empty here, so m_owned is not null, which is how cString() tells the two forms apart.
    m_owned = bytes.toByteArray();
}

bool ZHeaderName::isEqualCaseInsensitive(QByteArrayView other) const
{
    const char *name = cString();
    qsizetype i = 0;
    for (; name[i] != 0; ++i) {
        if (i >= other.size() || asciiLower(name[i]) != asciiLower(other[i]))
            return false;
    }
    // The name has ended, and the other must end here too: "To" against "Topic" stops with i = 2
    // and size 5, so a prefix is not equal.
    return i == other.size();
}
