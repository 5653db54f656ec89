#pragma once
// Certificates made at test time with OpenSSL: a test certificate authority,
// server certificates issued by it (valid, wrong host, expired, longer
// chains) and self-signed ones. Keys are P-256 (fast to make). Value types;
// any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_ctx_st SSL_CTX;

// What to put into a certificate.
struct ZTestCertificateSpec {
    QString commonName = QStringLiteral("localhost");
    QStringList dnsNames;    // subjectAltName DNS entries
    QStringList ipAddresses; // subjectAltName IP entries
    int notBeforeDays = -1;  // validity start, days from now
    int notAfterDays = 365;  // validity end, days from now
    bool isCA = false;
};

// A key with its certificate and the certificates that lead to the root (not
// including the root, as servers send it).
class ZTestIdentity {
public:
    ZTestIdentity() = default;
    ZTestIdentity(const ZTestIdentity &other);
    ZTestIdentity &operator=(const ZTestIdentity &other);
    ~ZTestIdentity();

    // Self-signed when issuer is null; otherwise issued by issuer, whose chain
    // (and issuer itself unless it is self-signed) follows the new certificate.
    static ZTestIdentity make(const ZTestCertificateSpec &spec,
                              const ZTestIdentity *issuer = nullptr);

    bool isNull() const { return !m_cert; }
    X509 *certificate() const { return m_cert; }
    EVP_PKEY *key() const { return m_key; }
    const QList<X509 *> &chain() const { return m_chain; }
    QByteArray certificateDER() const;
    QByteArray certificatePEM() const;
    // The private key (unencrypted) and the chain's certificates as PEM.
    QByteArray keyPEM() const;
    QByteArray chainPEM() const;
    // Write the certificate, the key (mode 0600) or the chain as PEM; false
    // on failure or when there is nothing to write.
    bool writeCertificatePEM(const QString &path) const;
    bool writeKeyPEM(const QString &path) const;
    bool writeChainPEM(const QString &path) const;
    // A new server context presenting this identity and its chain (TLS 1.2 or
    // later); the caller frees it with SSL_CTX_free.
    SSL_CTX *newServerContext() const;

private:
    void release();
    X509 *m_cert = nullptr;
    EVP_PKEY *m_key = nullptr;
    QList<X509 *> m_chain;
    bool m_selfSigned = false;
};
