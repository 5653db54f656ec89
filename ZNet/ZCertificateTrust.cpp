/*
 * Judges a server's certificate chain with OpenSSL and merges the verdict with decisions the user
 * made earlier. evaluate() parses the chain, verifies it against roots loaded on first use while a
 * callback gathers the problems, then looks up the stored decision for the server name and leaf
 * hash. askUser() passes such an evaluation to the installed prompt and stores a lasting answer,
 * which the next evaluate() finds under the same key. The store, the prompt and the process-wide
 * instance each have their own mutex.
 */
#include "ZNet/ZCertificateTrust.h"

#include "Platform/core/ZLog.h"
#include "ZNet/ZHostLookup.h"
#include "ZNet/ZX509.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

ZCertificateTrustPrompt::~ZCertificateTrustPrompt() = default;

// ---------------------------------------------------------------------------
// The user's decisions

namespace {

// Lower-casing makes lookups ignore the case of the server name: "Mail.Example.org" and
// "mail.example.org" share one key. The hex digits contain no blank, so setDecision() can split
// the key again at its last one.
QString decisionKey(const QString &serverName, const QByteArray &sha256)
{
    return serverName.toLower() + QLatin1Char(' ') + QString::fromLatin1(sha256.toHex());
}

// Writes bytes to path through a temporary file in the same folder, synced
// before the rename so a crash leaves the old file or the new one.
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray target = QFile::encodeName(path);
    // mkstemp writes the chosen name over the X's in place, so from then on temp holds the real
    // name for the rename and the unlink.
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    ::fchmod(fd, 0600);
    qsizetype done = 0;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop continues from done; a call interrupted
    // by a signal is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    if (ok && ::fsync(fd) < 0) ok = false;
    const int err = errno;
    if (::close(fd) < 0) ok = false;
    // The rename runs only when the bytes were written, synced and closed without error, so a
    // failure leaves the target as it was.
    if (ok && ::rename(temp.constData(), target.constData()) < 0) ok = false;
    if (!ok) {
        *error = QString::fromLocal8Bit(strerror(err ? err : errno));
        ::unlink(temp.constData());
    }
    return ok;
}

} // namespace

ZCertificateTrustStore::ZCertificateTrustStore(const QString &path) : m_path(path) {}

QString ZCertificateTrustStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Ostrel/CertificateTrust.json");
}

// The caller must hold m_mutex. m_loaded is set before the file is touched, so there is one
// attempt per store object: a failed read is not retried, and later changes to the file by others
// are not noticed.
void ZCertificateTrustStore::loadLocked() const
{
    if (m_loaded) return;
    m_loaded = true;
    QFile file(m_path);
    // A missing file just means no decisions yet. It must not set m_unreadable, as there is
    // nothing to put aside.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        ZLog("Cannot read certificate trust file %@: %@", m_path, file.errorString());
        m_unreadable = true;
        return;
    }
    QJsonParseError parseError{};
    // Reads at most 16 MiB (1 << 24 bytes). A longer file is cut there, normally fails to parse,
    // and is then handled as unreadable.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(1 << 24), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        ZLog("Ignoring unreadable certificate trust file %@", m_path);
        m_unreadable = true;
        return;
    }
    for (const QJsonValue &v : doc.object().value(QLatin1String("Decisions")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString server = o.value(QLatin1String("Server")).toString();
        const QByteArray hash =
            QByteArray::fromHex(o.value(QLatin1String("SHA256")).toString().toLatin1());
        const QString decision = o.value(QLatin1String("Decision")).toString();
        // A SHA-256 is 32 bytes, 64 hex digits in the file. Entries skipped here, or with an
        // unknown decision, also vanish from the file at the next setDecision(), which writes only
        // what is in m_decisions.
        if (server.isEmpty() || hash.size() != 32) continue;
        if (decision == QLatin1String("Trust"))
            m_decisions.insert(decisionKey(server, hash), Decision::Trust);
        else if (decision == QLatin1String("Deny"))
            m_decisions.insert(decisionKey(server, hash), Decision::Deny);
    }
}

ZCertificateTrustStore::Decision ZCertificateTrustStore::decision(const QString &serverName,
                                                                  const QByteArray &sha256) const
{
    std::lock_guard guard(m_mutex);
    loadLocked();
    return m_decisions.value(decisionKey(serverName, sha256), Decision::None);
}

bool ZCertificateTrustStore::setDecision(const QString &serverName, const QByteArray &sha256,
                                         Decision decision)
{
    std::lock_guard guard(m_mutex);
    // Loading first matters even for a plain insert: the whole file is rewritten from m_decisions,
    // so decisions not yet read would be lost.
    loadLocked();
    const QString key = decisionKey(serverName, sha256);
    // None is removed rather than stored, so the map holds only Trust and Deny. The writing loop
    // relies on this when it writes everything that isn't Trust as "Deny".
    if (decision == Decision::None)
        m_decisions.remove(key);
    else
        m_decisions.insert(key, decision);

    QJsonArray list;
    for (auto it = m_decisions.cbegin(); it != m_decisions.cend(); ++it) {
        const qsizetype space = it.key().lastIndexOf(QLatin1Char(' '));
        QJsonObject o;
        o.insert(QLatin1String("Server"), it.key().left(space));
        o.insert(QLatin1String("SHA256"), it.key().mid(space + 1));
        o.insert(QLatin1String("Decision"),
                 it.value() == Decision::Trust ? QLatin1String("Trust") : QLatin1String("Deny"));
        list.append(o);
    }
    QJsonObject root;
    root.insert(QLatin1String("Version"), 1);
    root.insert(QLatin1String("Decisions"), list);

    // The folder is set to mode 0700 below even if it already existed, so m_path belongs in a
    // folder that nobody else has to read.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        ZLog("Cannot create folder %@ for certificate trust", folder);
        return false;
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    if (m_unreadable) {
        // Keep what could not be read rather than overwrite it.
        const QString aside = m_path + QStringLiteral(".unreadable");
        // QFile::rename does not replace an existing file, so a copy put aside earlier has to go
        // first.
        QFile::remove(aside);
        QFile::rename(m_path, aside);
        // Without this reset the next decision would move the good file written below aside as
        // well.
        m_unreadable = false;
    }
    QString error;
    if (!writeAtomically(m_path, QJsonDocument(root).toJson(), &error)) {
        ZLog("Cannot write certificate trust file %@: %@", m_path, error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Evaluation

// The trusted roots, read when a chain is first evaluated: reading the
// system's takes a while and a program may start without any secure
// connection to make.
struct ZCertificateTrust::Anchors {
    QString file;
    std::once_flag loaded;
    X509_STORE *store = nullptr;
    ~Anchors() { X509_STORE_free(store); }
    X509_STORE *get()
    {
        // Threads arriving together wait here until the one load is done. The result is null only
        // if the store could not be allocated.
        std::call_once(loaded, [this] {
            store = X509_STORE_new();
            if (!store) return;
            const int ok = file.isEmpty() ? X509_STORE_set_default_paths(store)
                                          : X509_STORE_load_file(store, QFile::encodeName(file).constData());
            // A failed load keeps the store with whatever it holds, so chains then fail for want
            // of a known issuer instead of the evaluation not running at all.
            if (ok != 1)
                ZLog("Cannot load trusted certificates from %@",
                     file.isEmpty() ? QStringLiteral("the system") : file);
            // OpenSSL's error queue belongs to the thread; leftovers could be taken for the
            // failure of a later TLS call on it.
            ERR_clear_error();
        });
        return store;
    }
};

namespace {

std::mutex sharedMutex;
std::shared_ptr<ZCertificateTrust> sharedTrust; // guarded by sharedMutex

struct X509Deleter {
    void operator()(X509 *x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Filled by collectErrors() during one verification. Depth 0 is the leaf, and firstError keeps the
// problem reported first, whatever its depth.
struct Collector {
    QHash<int, QList<qint32>> codes; // by depth
    int firstError = 0;
};

// OpenSSL calls this with ok 0 for a problem and also for certificates that pass. Since it returns
// 1 each time, X509_verify_cert can report success for a bad chain, so evaluate() has to judge by
// firstError and codes.
int collectErrors(int ok, X509_STORE_CTX *ctx)
{
    if (!ok) {
        auto *c = static_cast<Collector *>(X509_STORE_CTX_get_app_data(ctx));
        const int err = X509_STORE_CTX_get_error(ctx);
        c->codes[X509_STORE_CTX_get_error_depth(ctx)] << err;
        if (!c->firstError) c->firstError = err;
    }
    // Go on, so every problem of the chain is recorded.
    return 1;
}

// Problems a user may knowingly accept for one server.
bool isRecoverable(int err)
{
    switch (err) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    // Despite its name this code means that the leaf's issuer is missing, not that a signature was
    // found to be wrong.
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return true;
    // A code not listed counts as fatal, so adding one above lets the user be asked about it.
    default:
        return false;
    }
}

bool isNumericHost(const QByteArray &host)
{
    // Sixteen bytes hold an IPv6 address, the larger of the two. Only the success of the parse
    // matters; the bytes are dropped.
    unsigned char buf[16];
    return inet_pton(AF_INET, host.constData(), buf) == 1 ||
           inet_pton(AF_INET6, host.constData(), buf) == 1;
}

// Sets the name the leaf must match. False when the name cannot serve as a
// reference: an embedded NUL (the library refuses it, or reads only the part
// before it) or a wildcard (a reference name is never a pattern, and the
// library would match "*.wild.test" against a certificate for exactly that).
bool setReferenceName(X509_VERIFY_PARAM *param, const QByteArray &host)
{
    if (host.isEmpty() || host.contains('\0') || host.contains('*')) return false;
    // A numeric host must match an IP address entry of the certificate, not a DNS name, so it goes
    // to a separate check.
    if (isNumericHost(host)) return X509_VERIFY_PARAM_set1_ip_asc(param, host.constData()) == 1;
    // With this flag "*.example.org" in a certificate still matches a host, but a pattern such as
    // "w*.example.org" does not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(param, host.constData(), size_t(host.size())) == 1;
}

} // namespace

// Reads no file: the roots wait for the first evaluate(), the decisions for the first lookup.
// store may be null, in which case no decisions are applied or kept.
ZCertificateTrust::ZCertificateTrust(std::shared_ptr<ZCertificateTrustStore> store,
                                     const QString &anchorsFile)
    : m_store(std::move(store)), m_anchors(std::make_unique<Anchors>())
{
    m_anchors->file = anchorsFile;
}

// Defined here because the unique_ptr needs the complete Anchors type to delete it.
ZCertificateTrust::~ZCertificateTrust() = default;

std::shared_ptr<ZCertificateTrust> ZCertificateTrust::shared()
{
    std::lock_guard guard(sharedMutex);
    if (!sharedTrust)
        sharedTrust = std::make_shared<ZCertificateTrust>(
            std::make_shared<ZCertificateTrustStore>(ZCertificateTrustStore::defaultPath()));
    return sharedTrust;
}

// Code that already holds the previous instance keeps using it. The prompt belongs to an instance,
// so it has to be set again on the new one.
void ZCertificateTrust::setShared(std::shared_ptr<ZCertificateTrust> trust)
{
    std::lock_guard guard(sharedMutex);
    sharedTrust = std::move(trust);
}

void ZCertificateTrust::setPrompt(std::shared_ptr<ZCertificateTrustPrompt> prompt)
{
    std::lock_guard guard(m_mutex);
    m_prompt = std::move(prompt);
}

// Hands out a shared copy so that askUser() can wait for an answer without the lock, and
// setPrompt() may replace the prompt meanwhile.
std::shared_ptr<ZCertificateTrustPrompt> ZCertificateTrust::prompt() const
{
    std::lock_guard guard(m_mutex);
    return m_prompt;
}

QByteArray ZCertificateTrust::sha256(const QByteArray &der)
{
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

ZTrustEvaluation ZCertificateTrust::evaluate(const QList<QByteArray> &derChain,
                                             const QString &hostName, const QString &serverName)
{
    ZTrustEvaluation ev;
    // An empty chain returns the default result, ZTrustResultInvalid with error 0.
    if (derChain.isEmpty()) return ev;
    X509_STORE *anchors = m_anchors->get();
    if (!anchors) {
        ev.error = ENOMEM;
        return ev;
    }
    std::vector<X509Ptr> input;
    for (const QByteArray &der : derChain) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
        X509Ptr cert(d2i_X509(nullptr, &p, long(der.size())));
        // One unreadable certificate anywhere in the chain ends the evaluation with EINVAL, and
        // nothing is reported about the others.
        if (!cert) {
            ERR_clear_error();
            ev.error = EINVAL;
            return ev;
        }
        input.push_back(std::move(cert));
    }
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    if (!untrusted || !ctx) {
        sk_X509_free(untrusted);
        X509_STORE_CTX_free(ctx);
        ev.error = ENOMEM;
        return ev;
    }
    // The stack only borrows these pointers. input owns the certificates and must outlive ctx, and
    // the stack is freed without freeing its elements.
    for (size_t i = 1; i < input.size(); ++i)
        sk_X509_push(untrusted, input[i].get());

    Collector collector;
    bool unusableHost = false;
    int rc = X509_STORE_CTX_init(ctx, anchors, input[0].get(), untrusted);
    if (rc == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        // A host check that cannot be set up fails closed: the chain is still
        // evaluated (for the report), but the result can only be a refusal.
        if (!hostName.isEmpty() &&
            !setReferenceName(param, ZHostLookup::asciiHostName(hostName))) {
            unusableHost = true;
            // Recorded by hand at depth 0 so that the leaf's status and the failure text name the
            // problem. A mismatch alone would count as recoverable, which is why unusableHost is
            // kept as well.
            collector.codes[0] << X509_V_ERR_HOSTNAME_MISMATCH;
            collector.firstError = X509_V_ERR_HOSTNAME_MISMATCH;
        }
        // Both settings must follow X509_STORE_CTX_init, which resets them, and come before the
        // verification, whose callback uses the collector.
        X509_STORE_CTX_set_app_data(ctx, &collector);
        X509_STORE_CTX_set_verify_cb(ctx, collectErrors);
        rc = X509_verify_cert(ctx);
    }
    // A negative rc is an internal failure. An rc of 0 without a recorded problem means that setup
    // failed or the verifier stopped without saying why, so there is no verdict to report.
    if (rc < 0 || (rc == 0 && !collector.firstError)) {
        ev.error = rc < 0 ? -rc : EINVAL;
    } else {
        STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(ctx);
        const int n = chain ? sk_X509_num(chain) : 0;
        for (int i = 0; i < n; ++i) {
            X509 *cert = sk_X509_value(chain, i);
            // The chain belongs to ctx, which is freed below, so each certificate that leaves in
            // ev.chain needs a reference of its own.
            X509_up_ref(cert);
            ev.chain << std::make_shared<ZX509>(cert, true);
            ZTrustCertificateStatus status;
            status.statusCodes = collector.codes.value(i);
            for (qint32 code : status.statusCodes) {
                if (code == X509_V_ERR_CERT_HAS_EXPIRED)
                    status.statusBits |= ZTrustStatusExpired;
                else if (code == X509_V_ERR_CERT_NOT_YET_VALID)
                    status.statusBits |= ZTrustStatusNotValidYet;
            }
            bool sent = false;
            // Compares content, not pointers, since the verifier may have put the store's copy in
            // the chain. A root that the server also sent is therefore marked InInput and not
            // IsAnchor.
            for (const X509Ptr &in : input)
                sent = sent || X509_cmp(in.get(), cert) == 0;
            status.statusBits |= sent ? ZTrustStatusInInput : ZTrustStatusIsAnchor;
            if (X509_check_issued(cert, cert) == X509_V_OK) status.statusBits |= ZTrustStatusIsRoot;
            ev.statuses << status;
        }
        // Problems reported above the built chain belong to its top.
        for (auto it = collector.codes.cbegin(); it != collector.codes.cend(); ++it)
            if (it.key() >= n && !ev.statuses.isEmpty())
                ev.statuses.last().statusCodes << it.value();

        if (collector.firstError)
            ev.failureReason =
                QString::fromUtf8(X509_verify_cert_error_string(collector.firstError));
        // One unrecoverable code at any depth decides: expired and self-signed stays recoverable,
        // expired with a bad signature is fatal.
        bool fatal = unusableHost;
        for (const QList<qint32> &codes : collector.codes)
            for (qint32 code : codes)
                fatal = fatal || !isRecoverable(code);

        const ZCertificateTrustStore::Decision decision =
            m_store ? m_store->decision(serverName, sha256(derChain.first()))
                    : ZCertificateTrustStore::Decision::None;
        // The order is the policy. An unusable host name comes first, so no stored decision can
        // lift it. A decision then outranks the chain's own verdict: Deny gives 3 even for a valid
        // chain. Without one, a chain with no problems gives 4 and a merely expired one 5.
        if (unusableHost)
            ev.result = ZTrustResultFatalTrustFailure;
        else if (decision == ZCertificateTrustStore::Decision::Trust)
            ev.result = ZTrustResultProceed;
        else if (decision == ZCertificateTrustStore::Decision::Deny)
            ev.result = ZTrustResultDeny;
        else if (!collector.firstError)
            ev.result = ZTrustResultUnspecified;
        else
            ev.result = fatal ? ZTrustResultFatalTrustFailure : ZTrustResultRecoverableTrustFailure;
    }
    // ctx refers to untrusted and to the certificates in input, so it goes first; input releases
    // the certificates on return.
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    ERR_clear_error();
    return ev;
}

// True means only that the user did not cancel. After NeverTrust it is true as well, and the
// refusal shows up in the next evaluate() as ZTrustResultDeny.
bool ZCertificateTrust::askUser(const QString &serverName, const ZTrustEvaluation &evaluation)
{
    const std::shared_ptr<ZCertificateTrustPrompt> asker = prompt();
    if (!asker) return false;
    ZCertificateTrustPrompt::Answer answer = ZCertificateTrustPrompt::Answer::Cancel;
    try {
        answer = asker->askTrust(serverName, evaluation);
    } catch (const std::exception &e) {
        ZLog("Certificate trust question failed: %s", e.what());
        // A prompt that throws counts as Cancel, so the certificate is not accepted.
        return false;
    }
    // OK is not stored, so the question comes up again next time. An evaluation that could not run
    // has an empty chain and thus no leaf to file a decision under.
    if ((answer == ZCertificateTrustPrompt::Answer::AlwaysTrust ||
         answer == ZCertificateTrustPrompt::Answer::NeverTrust) &&
        m_store && !evaluation.chain.isEmpty()) {
        // The key must equal the one evaluate() builds from the first DER entry, so the hash is
        // taken over the leaf's DER bytes here too.
        m_store->setDecision(serverName, sha256(evaluation.chain.first()->DERData()),
                             answer == ZCertificateTrustPrompt::Answer::AlwaysTrust
                                 ? ZCertificateTrustStore::Decision::Trust
                                 : ZCertificateTrustStore::Decision::Deny);
    }
    return answer != ZCertificateTrustPrompt::Answer::Cancel;
}
