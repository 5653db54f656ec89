/*
 * Builds keys and X.509 certificates in memory with OpenSSL and hands them out as DER, PEM, files
 * or a server context. make() does the building: it fills in the certificate, signs it with the
 * issuer's key or its own, and collects the chain a server has to send. Copies of an identity
 * share the OpenSSL objects by reference count, so each pointer an identity holds stands for one
 * reference, which release() gives back.
 */
#include "TestSupport/ZTestCertificates.h"

#include <QFile>
#include <functional>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// The value is in OpenSSL's configuration syntax. The context names both certificates because
// "hash" is worked out from the subject's key and "keyid" from the issuer. A value OpenSSL cannot
// parse adds no extension.
void addExtension(X509 *cert, X509 *issuer, int nid, const QByteArray &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (ext) {
        X509_add_ext(cert, ext, -1);
        // X509_add_ext stored a copy, so this one is still ours to free.
        X509_EXTENSION_free(ext);
    }
}

// What the writer puts into a memory BIO.
QByteArray pemOf(const std::function<void(BIO *)> &write)
{
    BIO *bio = BIO_new(BIO_s_mem());
    write(bio);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied before BIO_free.
    QByteArray pem(data, int(n));
    BIO_free(bio);
    return pem;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // Empty data answers false before the file is opened, so a null identity or an empty chain
    // leaves the path untouched.
    return !data.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// The members start out null, so the release() inside the assignment has nothing to free.
ZTestIdentity::ZTestIdentity(const ZTestIdentity &other)
{
    *this = other;
}

ZTestIdentity &ZTestIdentity::operator=(const ZTestIdentity &other)
{
    // Without this check release() could free the very objects about to be copied.
    if (this == &other) return *this;
    release();
    m_cert = other.m_cert;
    m_key = other.m_key;
    m_chain = other.m_chain;
    m_selfSigned = other.m_selfSigned;
    if (m_cert) X509_up_ref(m_cert);
    if (m_key) EVP_PKEY_up_ref(m_key);
    for (X509 *c : m_chain)
        X509_up_ref(c);
    return *this;
}

ZTestIdentity::~ZTestIdentity()
{
    release();
}

void ZTestIdentity::release()
{
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
    for (X509 *c : m_chain)
        X509_free(c);
    m_cert = nullptr;
    m_key = nullptr;
    m_chain.clear();
}

// An issuer, when given, must hold both a certificate and a key: its name and key identifier go
// into the new certificate and its key signs it.
ZTestIdentity ZTestIdentity::make(const ZTestCertificateSpec &spec, const ZTestIdentity *issuer)
{
    ZTestIdentity id;
    id.m_key = EVP_EC_gen("P-256");
    id.m_cert = X509_new();
    X509 *cert = id.m_cert;
    // The version field counts from zero: 2 means version 3, which extensions need.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the serial fits in 16 bytes of DER; a set bit would need a leading
    // zero byte.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Days become seconds from now: -1 gives -86400, a start one day ago. A negative notAfterDays
    // makes a certificate that has already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert), long(spec.notBeforeDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), long(spec.notAfterDays) * 86400);
    X509_NAME *name = X509_get_subject_name(cert);
    const QByteArray cn = spec.commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("Ostrel Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    X509_set_pubkey(cert, id.m_key);
    X509 *issuerCert = issuer ? issuer->m_cert : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));

    addExtension(cert, issuerCert, NID_basic_constraints,
                 spec.isCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(cert, issuerCert, NID_key_usage,
                 spec.isCA ? "critical,keyCertSign,cRLSign"
                           : "critical,digitalSignature,keyEncipherment");
    if (!spec.isCA) addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    // Must come after X509_set_pubkey, since the identifier is a hash of the public key.
    // Certificates issued by this one copy it as their authority key identifier.
    addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    QStringList alt;
    for (const QString &dns : spec.dnsNames)
        alt << QStringLiteral("DNS:") + dns;
    for (const QString &ip : spec.ipAddresses)
        alt << QStringLiteral("IP:") + ip;
    if (!alt.isEmpty())
        addExtension(cert, issuerCert, NID_subject_alt_name, alt.join(QLatin1Char(',')).toUtf8());

    // The signature covers all the fields and extensions, so anything set after it would make it
    // invalid.
    X509_sign(cert, issuer ? issuer->m_key : id.m_key, EVP_sha256());

    id.m_selfSigned = !issuer;
    if (issuer) {
        // For a root that issued A, which issued B, a certificate from B gets the chain B, A. A's
        // own chain is empty because the root is self-signed and left out.
        if (!issuer->m_selfSigned) {
            X509_up_ref(issuer->m_cert);
            id.m_chain << issuer->m_cert;
        }
        for (X509 *c : issuer->m_chain) {
            X509_up_ref(c);
            id.m_chain << c;
        }
    }
    return id;
}

QByteArray ZTestIdentity::certificateDER() const
{
    if (!m_cert) return QByteArray();
    unsigned char *out = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, and OPENSSL_free must release
    // it.
    const int n = i2d_X509(m_cert, &out);
    if (n <= 0) return QByteArray();
    QByteArray der(reinterpret_cast<const char *>(out), n);
    OPENSSL_free(out);
    return der;
}

QByteArray ZTestIdentity::certificatePEM() const
{
    if (!m_cert) return QByteArray();
    return pemOf([&](BIO *bio) { PEM_write_bio_X509(bio, m_cert); });
}

QByteArray ZTestIdentity::keyPEM() const
{
    if (!m_key) return QByteArray();
    return pemOf([&](BIO *bio) {
        PEM_write_bio_PrivateKey(bio, m_key, nullptr, nullptr, 0, nullptr, nullptr);
    });
}

QByteArray ZTestIdentity::chainPEM() const
{
    return pemOf([&](BIO *bio) {
        for (X509 *c : m_chain)
            PEM_write_bio_X509(bio, c);
    });
}

bool ZTestIdentity::writeCertificatePEM(const QString &path) const
{
    return writeFile(path, certificatePEM());
}

bool ZTestIdentity::writeKeyPEM(const QString &path) const
{
    return writeFile(path, keyPEM()) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

bool ZTestIdentity::writeChainPEM(const QString &path) const
{
    return writeFile(path, chainPEM());
}

SSL_CTX *ZTestIdentity::newServerContext() const
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_use_certificate(ctx, m_cert);
    SSL_CTX_use_PrivateKey(ctx, m_key);
    for (X509 *c : m_chain) {
        // SSL_CTX_add_extra_chain_cert takes over the caller's reference, unlike the two calls
        // above, which add their own. Without this extra one, freeing the context would free
        // certificates the identity still holds.
        X509_up_ref(c);
        SSL_CTX_add_extra_chain_cert(ctx, c);
    }
    return ctx;
}
