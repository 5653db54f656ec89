/*
 * Wraps a library certificate and converts it to and from DER, text and archives, with helpers
 * that turn names and times into strings. DER is the common form: copying and archiving both go
 * through DERData, and decoding parses it back. Text is printed into a memory buffer or fetched by
 * length and then checked as UTF-8. Null results stand for a missing object or invalid text, while
 * an empty string can also mean that nothing was printed.
 */
#include "ZNet/ZX509.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"

#include <QStringDecoder>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <vector>

Z_DEFINE_CLASS(ZX509, ZObject, 0)
{
    cls.addMethod("DERData", &ZX509::DERData);
}

namespace {

// Strict UTF-8: a null string when the bytes are not valid.
QString fromUTF8(const QByteArray &bytes)
{
    // Empty input gives an empty but non-null string, which keeps null for invalid bytes.
    if (bytes.isEmpty()) return QStringLiteral("");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) return QString();
    return text;
}

// Runs a print into a fresh memory buffer and returns its text: empty when the
// buffer cannot be made, the print fails or writes nothing.
template <typename Print> QString printed(Print print)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio) return QStringLiteral("");
    QByteArray bytes;
    if (print(bio) > 0) {
        char *data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        // The data pointer belongs to the buffer, so the bytes are copied before BIO_free.
        if (n > 0) bytes = QByteArray(data, int(n));
    }
    BIO_free(bio);
    return fromUTF8(bytes);
}

} // namespace

ZX509::ZX509() = default;

// With freeWhenDone the object takes over the certificate; without it the pointer is borrowed and
// must stay valid as long as this object uses it.
ZX509::ZX509(X509 *x509, bool freeWhenDone) : m_x509(x509), m_freeWhenDone(freeWhenDone) {}

ZX509::~ZX509()
{
    if (m_x509 && m_freeWhenDone) X509_free(m_x509);
}

std::shared_ptr<ZX509> ZX509::withData(const QByteArray &der)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509 *x509 = d2i_X509(nullptr, &p, long(der.size()));
    if (!x509) {
        // The failed parse leaves entries in the thread's error queue, which a later TLS call
        // could otherwise report as its own.
        ERR_clear_error();
        return nullptr;
    }
    return std::make_shared<ZX509>(x509, true);
}

QByteArray ZX509::DERData() const
{
    if (!m_x509) return QByteArray();
    // The first call only measures and the second writes. For a length of 1200, the array gets
    // 1200 bytes and the second call must answer 1200 too. It also advances p, so p is a separate
    // variable.
    const int length = i2d_X509(m_x509, nullptr);
    if (length < 0) return QByteArray();
    if (length == 0) return QByteArray("");
    QByteArray der(length, Qt::Uninitialized);
    unsigned char *p = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_X509(m_x509, &p) != length) return QByteArray();
    return der;
}

QString ZX509::descriptionWithFlags(unsigned long nameFlags, unsigned long certFlags) const
{
    if (!m_x509) return QString();
    return printed([&](BIO *bio) { return X509_print_ex(bio, m_x509, nameFlags, certFlags); });
}

QString ZX509::description() const
{
    return descriptionWithFlags(0, 0);
}

bool ZX509::isEqual(const ZObject &other) const
{
    const ZX509 *x = dynamic_cast<const ZX509 *>(&other);
    // An object without a certificate equals only itself. Otherwise the same pointer or an
    // X509_cmp of 0 makes two objects equal.
    if (!m_x509 || !x) return this == &other;
    if (!x->m_x509) return false;
    return m_x509 == x->m_x509 || X509_cmp(m_x509, x->m_x509) == 0;
}

size_t ZX509::hash() const
{
    if (!m_x509) return ZObject::hash();
    // Equal certificates have the same issuer and serial number, so they hash alike, as isEqual
    // requires.
    return size_t(X509_issuer_and_serial_hash(m_x509));
}

std::shared_ptr<ZX509> ZX509::copy() const
{
    // Parsing the DER again gives the copy a certificate of its own, even when this object only
    // borrows one. Without a certificate the data is empty, the parse fails and the result is
    // null.
    return withData(DERData());
}

void ZX509::encodeWithCoder(ZArchiver &coder) const
{
    coder.encodeDataObject(DERData());
}

void ZX509::initWithCoder(ZUnarchiver &coder)
{
    const QByteArray der = coder.decodeDataObject();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509 *x509 = der.isEmpty() ? nullptr : d2i_X509(nullptr, &p, long(der.size()));
    if (!x509) {
        ERR_clear_error();
        throw ZException(NSInvalidUnarchiveOperationException,
                         QStringLiteral("The archive holds no certificate"));
    }
    // The old certificate is released only after the new one has been parsed, so a bad archive
    // raises and leaves the object unchanged.
    if (m_x509 && m_freeWhenDone) X509_free(m_x509);
    m_x509 = x509;
    m_freeWhenDone = true;
}

QString ZX509NameString(X509_NAME *name, int indent, unsigned long flags)
{
    if (!name) return QString();
    return printed([&](BIO *bio) {
        // X509_NAME_print_ex answers the bytes written, 0 for an empty name.
        const int n = X509_NAME_print_ex(bio, name, indent, flags);
        return n > 0 ? n : 0;
    });
}

namespace {
template <typename Get> QString entryText(Get get)
{
    // Called without a buffer, the library answers the text's length, or a negative value when the
    // name has no such entry. A text of 7 bytes gets a buffer of 8, the extra one for the
    // terminating zero, and 7 bytes are kept.
    const int length = get(nullptr, 0);
    if (length < 0) return QString();
    std::vector<char> buffer(size_t(length) + 1);
    if (get(buffer.data(), length + 1) < 0) return QString();
    return fromUTF8(QByteArray(buffer.data(), length));
}
} // namespace

QString ZX509NameGetTextByNID(X509_NAME *name, int nid)
{
    if (!name) return QString();
    return entryText(
        [&](char *buf, int len) { return X509_NAME_get_text_by_NID(name, nid, buf, len); });
}

QString ZX509NameGetTextByOBJ(X509_NAME *name, const ASN1_OBJECT *object)
{
    if (!name || !object) return QString();
    return entryText(
        [&](char *buf, int len) { return X509_NAME_get_text_by_OBJ(name, object, buf, len); });
}

QString ZASN1TimeString(const ASN1_TIME *time)
{
    if (!time) return QString();
    return printed([&](BIO *bio) { return ASN1_TIME_print(bio, time); });
}
