#pragma once
// The certificate trust service of this system: evaluates a server's chain
// against the system's CA store with the TLS-server policy and an optional
// host name, applies the user's own trust decisions (per server name and
// certificate, kept in a file), and asks the user through an installable
// prompt when a certificate is doubtful. With no prompt installed every
// question is answered Cancel, so a doubtful certificate is refused.
//
// Results use the numbering callers already know: 0 invalid, 1 proceed (the
// user trusts this certificate for this server), 2 confirm (never produced
// here), 3 deny (the user refused this certificate for this server),
// 4 unspecified (a valid chain to a trusted root, no user decision),
// 5 recoverable failure (expired or not yet valid, self-signed, unknown
// issuer, wrong host), 6 fatal failure (bad signature, malformed or misused
// certificate), 7 other error.
//
// Any thread. evaluate() may run on many threads at once.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>

class ZX509;

enum ZTrustResult : int {
    ZTrustResultInvalid = 0,
    ZTrustResultProceed = 1,
    ZTrustResultConfirm = 2,
    ZTrustResultDeny = 3,
    ZTrustResultUnspecified = 4,
    ZTrustResultRecoverableTrustFailure = 5,
    ZTrustResultFatalTrustFailure = 6,
    ZTrustResultOtherError = 7,
};

// Status bits of one certificate of an evaluated chain.
enum ZTrustStatusBits : quint32 {
    ZTrustStatusExpired = 0x1,
    ZTrustStatusNotValidYet = 0x2,
    ZTrustStatusInInput = 0x4,  // the server sent it
    ZTrustStatusIsAnchor = 0x8, // found in the CA store
    ZTrustStatusIsRoot = 0x10,  // self-signed
};

struct ZTrustCertificateStatus {
    quint32 statusBits = 0;
    // The verifier's error numbers for this certificate (X509_V_ERR_*).
    QList<qint32> statusCodes;
};

struct ZTrustEvaluation {
    // Non-zero when the evaluation could not run (unreadable input, no memory).
    int error = 0;
    int result = ZTrustResultInvalid;
    // The evaluated chain, leaf first, with one status per certificate.
    QList<std::shared_ptr<ZX509>> chain;
    QList<ZTrustCertificateStatus> statuses;
    // The verifier's text for the first problem; empty when there is none.
    QString failureReason;
};

// The user's question. The trust panel implements it.
class ZCertificateTrustPrompt {
public:
    enum class Answer {
        Cancel,
        OK,          // no change of trust settings
        AlwaysTrust, // trust this certificate for this server from now on
        NeverTrust,  // refuse this certificate for this server from now on
    };
    virtual ~ZCertificateTrustPrompt();
    // Called on the thread doing the handshake while every other handshake of
    // the process waits; blocks until the user answers. Must not open a TLS
    // connection itself. serverName is the name the user connected to.
    virtual Answer askTrust(const QString &serverName, const ZTrustEvaluation &evaluation) = 0;
};

// The user's decisions, one per server name and SHA-256 of the leaf
// certificate, in a file of mode 0600 (folder 0700). An unreadable file is
// logged and treated as empty; it is kept beside the new one as
// "<name>.unreadable" when a decision is next written.
class ZCertificateTrustStore {
public:
    enum class Decision { None, Trust, Deny };

    explicit ZCertificateTrustStore(const QString &path);
    // $XDG_DATA_HOME/Ostrel/CertificateTrust.json
    static QString defaultPath();

    const QString &path() const { return m_path; }
    Decision decision(const QString &serverName, const QByteArray &sha256) const;
    // Records (None removes) the decision and writes the file atomically;
    // false when it could not be written (logged; the decision still holds
    // for this process).
    bool setDecision(const QString &serverName, const QByteArray &sha256, Decision decision);

private:
    void loadLocked() const;
    QString m_path;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;                // guarded by m_mutex
    mutable bool m_unreadable = false;            // guarded by m_mutex
    mutable QHash<QString, Decision> m_decisions; // "name sha256hex"; guarded by m_mutex
};

class ZCertificateTrust {
public:
    // anchorsFile: a PEM file of trusted roots in place of the system's CA
    // store (tests); empty for the system's.
    explicit ZCertificateTrust(std::shared_ptr<ZCertificateTrustStore> store,
                               const QString &anchorsFile = QString());
    virtual ~ZCertificateTrust();
    ZCertificateTrust(const ZCertificateTrust &) = delete;
    ZCertificateTrust &operator=(const ZCertificateTrust &) = delete;

    // The service of the process, made on first use with the default store
    // and the system's CA store. setShared replaces it (null: made anew).
    static std::shared_ptr<ZCertificateTrust> shared();
    static void setShared(std::shared_ptr<ZCertificateTrust> trust);

    // Evaluates a chain (DER, leaf first, then whatever the server sent).
    // hostName, when not empty, must match the leaf (DNS name, or IP address
    // for a numeric host); a name that cannot serve for the check (a NUL or a
    // wildcard in it, or one the library refuses) gives a fatal failure,
    // whatever the user decided. serverName keys the user's decisions.
    virtual ZTrustEvaluation evaluate(const QList<QByteArray> &derChain, const QString &hostName,
                                      const QString &serverName);

    // Asks the user; records AlwaysTrust and NeverTrust in the store for the
    // leaf of the evaluation. True when the user answered OK (any of the three
    // non-Cancel answers). Without a prompt: false.
    bool askUser(const QString &serverName, const ZTrustEvaluation &evaluation);

    void setPrompt(std::shared_ptr<ZCertificateTrustPrompt> prompt);
    std::shared_ptr<ZCertificateTrustPrompt> prompt() const;
    const std::shared_ptr<ZCertificateTrustStore> &store() const { return m_store; }

    // The SHA-256 of DER bytes.
    static QByteArray sha256(const QByteArray &der);

private:
    struct Anchors;
    std::shared_ptr<ZCertificateTrustStore> m_store;
    std::unique_ptr<Anchors> m_anchors;
    mutable std::mutex m_mutex;
    std::shared_ptr<ZCertificateTrustPrompt> m_prompt; // guarded by m_mutex
};
