#pragma once
// ZX509: one certificate of the TLS library as a value: its DER bytes for
// trust evaluation, printable text for logs, equality and hashing for
// collections, copying. A certificate the object does not own (one of the
// chain the library holds during a handshake) must outlive the object.
// Immutable after construction; any thread.

#include <QByteArray>
#include <QString>
#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

typedef struct x509_st X509;
typedef struct X509_name_st X509_NAME;
typedef struct asn1_object_st ASN1_OBJECT;
typedef struct asn1_string_st ASN1_TIME;

class ZX509 : public ZObject, public ZCoding {
    Z_OBJECT(ZX509)
public:
    // No certificate.
    ZX509();
    // Wraps a certificate (may be null); frees it when done if asked to.
    explicit ZX509(X509 *x509, bool freeWhenDone = true);
    ~ZX509() override;

    // A certificate parsed from DER bytes; null when they are not one.
    static std::shared_ptr<ZX509> withData(const QByteArray &der);

    X509 *x509() const { return m_x509; }
    // The DER encoding; a null array without a certificate or when it cannot be
    // encoded.
    QByteArray DERData() const;
    // The library's text print of the whole certificate (X509_print_ex flags);
    // a null string without a certificate or when the text is not UTF-8; empty
    // when nothing could be printed.
    QString descriptionWithFlags(unsigned long nameFlags, unsigned long certFlags) const;
    QString description() const override;

    // Equal certificates (X509_cmp) are equal objects; without a certificate,
    // identity.
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

    // A new object owning an independent copy of the certificate.
    std::shared_ptr<ZX509> copy() const;

    // Archived as its DER bytes (one data object). Reading bytes that are not
    // a certificate raises NSInvalidUnarchiveOperationException.
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    X509 *m_x509 = nullptr;
    bool m_freeWhenDone = true;
};

// The library's print of a distinguished name (X509_NAME_print_ex); a null
// string for a null name or text that is not UTF-8; empty when the print fails.
QString ZX509NameString(X509_NAME *name, int indent, unsigned long flags);
// The text of the first entry of that type; a null string for a null name or
// no such entry; empty for an empty entry.
QString ZX509NameGetTextByNID(X509_NAME *name, int nid);
QString ZX509NameGetTextByOBJ(X509_NAME *name, const ASN1_OBJECT *object);
// The library's print of a time (ASN1_TIME_print); null for null; empty on
// failure.
QString ZASN1TimeString(const ASN1_TIME *time);
