/*
 * Runs the client side of a TLS session on an OpenSSL connection: handshake, certificate decision,
 * reads, writes and close. The descriptor and the names must be set before connect, which takes
 * the process-wide handshake lock and then alternates SSL_connect with poll. During SSL_connect
 * the library calls the installed verify callback; the built-in one finds its object through the
 * connection's extra data and leaves the verdict and the time spent on questions in members that
 * connect resets. Failed library calls are turned into exceptions from the thread's OpenSSL error
 * queue, which is why that queue is cleared before each of them.
 */
#include "ZNet/ZSSL.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZNet/ZCertificateTrust.h"
#include "ZNet/ZHostLookup.h"
#include "ZNet/ZInetSocket.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZX509.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>

Z_DEFINE_CLASS(ZSSL, ZObject, 0)
{
    cls.addMethod("shutdown", &ZSSL::shutdown);
}

namespace {

int appDataIndex()
{
    // One slot number serves all connections of the process; the static initialiser requests it
    // once, even when several threads arrive together.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// One handshake at a time in the whole process. A waiter can be released by
// an abort of its socket (wakeHandshakeWaiters), which a plain mutex would not
// allow.
struct HandshakeLock {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false; // guarded by mutex
};

HandshakeLock &handshakeLock()
{
    // Allocated and never freed, so a thread still in a handshake while the process exits does not
    // meet a destroyed mutex.
    static auto *const lock = new HandshakeLock;
    return *lock;
}

bool isNumericHostInSSL(const QByteArray &host)
{
    unsigned char buf[16];
    return inet_pton(AF_INET, host.constData(), buf) == 1 ||
           inet_pton(AF_INET6, host.constData(), buf) == 1;
}

// The text the chain report gives one evaluated certificate.
QString chainReport(const ZTrustEvaluation &ev)
{
    if (ev.chain.isEmpty()) return QString();
    QString text = zFormat("\n  Evaluation Result: %u\n", unsigned(ev.result));
    for (qsizetype i = 0; i < ev.chain.size(); ++i) {
        X509 *cert = ev.chain[i]->x509();
        // value() gives a default status when there are fewer statuses than certificates, where
        // indexing would run out of range.
        const ZTrustCertificateStatus status = ev.statuses.value(i);
        text += zFormat("  Certificate %ld:\n", qint64(i));
        text += zFormat("    Subject:\n%@\n",
                        ZX509NameString(X509_get_subject_name(cert), 6, XN_FLAG_MULTILINE));
        text += QStringLiteral("    Validity:\n");
        text += zFormat("      Not Before: %@\n", ZASN1TimeString(X509_get0_notBefore(cert)));
        text += zFormat("      Not After:  %@\n", ZASN1TimeString(X509_get0_notAfter(cert)));
        text += zFormat("    StatusBits:  0x%08x\n", status.statusBits);
        text += QStringLiteral("    StatusCodes: ");
        if (status.statusCodes.isEmpty()) {
            text += zFormat("0x%08x", 0u);
        } else {
            QStringList codes;
            // The cast prints negative codes as their 32-bit pattern: -1 appears as 0xffffffff.
            for (qint32 code : status.statusCodes)
                codes << zFormat("0x%08x", quint32(code));
            text += codes.join(QLatin1Char(','));
        }
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace

ZSSL::ZSSL() = default;

ZSSL::ZSSL(SSL *ssl) : m_ssl(ssl)
{
    // The verify callback receives only library objects and gets back to this ZSSL through the
    // stored pointer, so the object must stay at its address as long as the connection is in use.
    if (m_ssl) SSL_set_ex_data(m_ssl, appDataIndex(), this);
    showCertificates();
}

ZSSL::~ZSSL()
{
    // SSL_set_fd attaches the descriptor without ownership, so freeing the connection leaves the
    // socket open for its owner to close.
    if (m_ssl) SSL_free(m_ssl);
}

bool ZSSL::showCertificates()
{
    static const bool flag =
        ZUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("ZSSLShowCertificates"));
    return flag;
}

int ZSSL::verifyMode() const
{
    return m_ssl ? SSL_get_verify_mode(m_ssl) : -1;
}

void ZSSL::setVerifyMode(int mode, VerifyCallback callback)
{
    if (m_ssl) SSL_set_verify(m_ssl, mode, callback ? callback : &ZSSL::defaultVerifyCallback);
}

QString ZSSL::cipherName() const
{
    const SSL_CIPHER *cipher = m_ssl ? SSL_get_current_cipher(m_ssl) : nullptr;
    return cipher ? QString::fromLatin1(SSL_CIPHER_get_name(cipher)) : QString();
}

QString ZSSL::cipherVersion() const
{
    const SSL_CIPHER *cipher = m_ssl ? SSL_get_current_cipher(m_ssl) : nullptr;
    return cipher ? QString::fromLatin1(SSL_CIPHER_get_version(cipher)) : QString();
}

int ZSSL::cipherBits() const
{
    const SSL_CIPHER *cipher = m_ssl ? SSL_get_current_cipher(m_ssl) : nullptr;
    return cipher ? SSL_CIPHER_get_bits(cipher, nullptr) : 0;
}

// Needs a connection, because SSL_get_error reads it; callers handle a null m_ssl themselves. It
// must directly follow the failed call on the same thread, before anything else touches errno or
// the error queue.
void ZSSL::raiseFailure(const QString &name, int result)
{
    // Saved first, since the library calls below may overwrite errno.
    const int savedErrno = errno;
    int code = SSL_get_error(m_ssl, result);
    // Removes the oldest entry from the queue, so it has to come after SSL_get_error, which looks
    // at the queue to classify the failure.
    const unsigned long err = ERR_get_error();
    QString reason;
    if (code == SSL_ERROR_SSL && err && ERR_GET_REASON(err) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        // The peer closed the connection without a TLS close: the library of
        // old reported this as a system-call error with result 0.
        code = SSL_ERROR_SYSCALL;
        reason = QStringLiteral("Illegal EOF");
    } else if (err && ERR_reason_error_string(err)) {
        reason = QString::fromUtf8(ERR_reason_error_string(err));
    } else if (code == SSL_ERROR_SYSCALL && result == 0) {
        reason = QStringLiteral("Illegal EOF");
    } else if (code == SSL_ERROR_SYSCALL && result == -1) {
        reason = QString::fromLocal8Bit(strerror(savedErrno));
    } else {
        reason = QStringLiteral("Unknown");
    }
    // Drops the remaining entries so that they are not taken for the cause of a later failure on
    // this thread.
    ERR_clear_error();
    throw ZException(name, reason, {{ZSSLErrorCodeKey, code}, {ZSSLReasonKey, reason}});
}

void ZSSL::setFD(int fd)
{
    ERR_clear_error();
    const int rc = m_ssl ? SSL_set_fd(m_ssl, fd) : 0;
    if (rc != 1) {
        if (!m_ssl)
            throw ZException(
                ZSSLSetFDFailedException, QStringLiteral("Unknown"),
                {{ZSSLErrorCodeKey, SSL_ERROR_SSL}, {ZSSLReasonKey, QStringLiteral("Unknown")}});
        raiseFailure(ZSSLSetFDFailedException, rc);
    }
}

void ZSSL::wakeHandshakeWaiters()
{
    // The caller must make its abort visible to isAborted before calling this. Passing through the
    // mutex closes the gap in which a waiter has tested its condition but is not yet asleep;
    // without it the notification could be lost.
    HandshakeLock &h = handshakeLock();
    {
        std::lock_guard guard(h.mutex);
    }
    h.changed.notify_all();
}

void ZSSL::connect(const std::function<bool()> &isAborted, double timeoutSeconds)
{
    if (!m_ssl)
        throw ZException(
            ZSSLConnectFailedException, QStringLiteral("Unknown"),
            {{ZSSLErrorCodeKey, SSL_ERROR_SSL}, {ZSSLReasonKey, QStringLiteral("Unknown")}});
    HandshakeLock &h = handshakeLock();
    {
        std::unique_lock lock(h.mutex);
        // A free lock also ends the wait, so an aborted caller may get past it; only when the lock
        // is still held does the abort raise here.
        h.changed.wait(lock, [&] { return !h.held || (isAborted && isAborted()); });
        if (h.held)
            throw ZException(ZUserAbortException, QStringLiteral("Connecting to host aborted"));
        h.held = true;
    }
    // Frees the lock on return and on every exception below. The notification goes to all waiters,
    // since a single one could reach a waiter that leaves because of its abort and the lock would
    // stay free with others asleep.
    struct Release {
        HandshakeLock &h;
        ~Release()
        {
            {
                std::lock_guard guard(h.mutex);
                h.held = false;
            }
            h.changed.notify_all();
        }
    } release{h};

    // The previous handshake's verdict would otherwise be reused by checkCertificate for the new
    // certificate.
    m_verifyOK = -1;
    m_questionTime = 0;
    if (!m_serverName.isEmpty()) {
        // Server name indication carries host names only, never addresses.
        const QByteArray name = ZHostLookup::asciiHostName(m_serverName);
        if (!isNumericHostInSSL(name)) SSL_set_tlsext_host_name(m_ssl, name.constData());
    }
    // One deadline for the whole handshake: a time-out per read would let a
    // server that sends a byte now and then hold it (and with it the lock
    // every other handshake waits for) for ever.
    using Clock = std::chrono::steady_clock;
    const double bound = timeoutSeconds > 0 ? timeoutSeconds : ZInetSocket::connectTimeout();
    const Clock::time_point start = Clock::now();
    // Each pass lets the library go as far as it can, then waits for the direction it asked for. A
    // poll that times out or is interrupted just leads to another pass, and the deadline is tested
    // again there.
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_connect(m_ssl);
        if (rc == 1) return;
        const int code = SSL_get_error(m_ssl, rc);
        if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE)
            raiseFailure(ZSSLConnectFailedException, rc);
        ERR_clear_error();
        // The user's time on a trust question is not the server's.
        const double left = bound + m_questionTime -
                            std::chrono::duration<double>(Clock::now() - start).count();
        // With a bound of 60 seconds, 25 seconds spent on a question and 70 seconds elapsed, 60 +
        // 25 - 70 leaves 15 seconds, so poll gets 15000 ms.
        if (left <= 0) {
            const QString reason = QString::fromLocal8Bit(strerror(ETIMEDOUT));
            throw ZException(ZSSLConnectFailedException, reason,
                             {{ZSSLErrorCodeKey, code}, {ZSSLReasonKey, reason}});
        }
        // An abort shuts the descriptor down, which ends this wait at once.
        pollfd p{SSL_get_fd(m_ssl), short(code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        // Rounded up, so that a remainder of 0.0004 seconds waits 1 ms instead of polling with 0
        // in a busy loop; the cap keeps the conversion to int in range.
        const int waitMs = int(std::min(std::ceil(left * 1000.0), double(INT_MAX)));
        if (::poll(&p, 1, waitMs) < 0 && errno != EINTR) {
            const QString reason = QString::fromLocal8Bit(strerror(errno));
            throw ZException(ZSSLConnectFailedException, reason,
                             {{ZSSLErrorCodeKey, SSL_ERROR_SYSCALL}, {ZSSLReasonKey, reason}});
        }
    }
}

void ZSSL::shutdown()
{
    if (!m_ssl) return;
    if (!SSL_is_init_finished(m_ssl)) {
        ZLog("- [ZSSL shutdown]: SSL_state() = 0x%x", unsigned(SSL_get_state(m_ssl)));
        return;
    }
    ERR_clear_error();
    const int rc = SSL_shutdown(m_ssl);
    // A result of 0 is no failure: the close was sent, but the peer's own close has not arrived
    // yet.
    if (rc < 0) raiseFailure(ZSSLShutdownFailedException, rc);
}

qint64 ZSSL::readBytes(void *bytes, qint64 length)
{
    if (!m_ssl)
        throw ZException(
            ZSSLReadFailedException, QStringLiteral("Unknown"),
            {{ZSSLErrorCodeKey, SSL_ERROR_SSL}, {ZSSLReasonKey, QStringLiteral("Unknown")}});
    ERR_clear_error();
    // The library takes an int, so a request for 3000000000 bytes becomes 2147483647; callers must
    // go by the returned count.
    const int rc = SSL_read(m_ssl, bytes, int(std::clamp<qint64>(length, 0, INT_MAX)));
    // A result of 0 or less raises, so on a non-blocking descriptor "no data yet" also arrives as
    // an exception, told apart by its ErrorCode.
    if (rc <= 0) raiseFailure(ZSSLReadFailedException, rc);
    return rc;
}

qint64 ZSSL::writeBytes(const void *bytes, qint64 length)
{
    if (!m_ssl)
        throw ZException(
            ZSSLWriteFailedException, QStringLiteral("Unknown"),
            {{ZSSLErrorCodeKey, SSL_ERROR_SSL}, {ZSSLReasonKey, QStringLiteral("Unknown")}});
    ERR_clear_error();
    const int rc = SSL_write(m_ssl, bytes, int(std::clamp<qint64>(length, 0, INT_MAX)));
    if (rc <= 0) raiseFailure(ZSSLWriteFailedException, rc);
    return rc;
}

int ZSSL::defaultVerifyCallback(int preverifyOK, X509_STORE_CTX *ctx)
{
    SSL *ssl = ctx ? static_cast<SSL *>(
                         X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()))
                   : nullptr;
    if (!ssl) {
        ZLog("x509_ctx not found");
        return preverifyOK;
    }
    ZSSL *self = static_cast<ZSSL *>(SSL_get_ex_data(ssl, appDataIndex()));
    if (!self) return preverifyOK;
    // Nothing may unwind through the library's frames.
    try {
        return self->checkCertificate(preverifyOK, ctx);
    } catch (const std::exception &e) {
        ZLog("Certificate check failed: %s", e.what());
        // Records the rejection, so further callbacks of this handshake return it at once instead
        // of repeating the check.
        self->m_verifyOK = 0;
        return 0;
    }
}

int ZSSL::checkCertificate(int preverifyOK, X509_STORE_CTX *ctx)
{
    // The library calls back for several certificates of one chain; this keeps the user from being
    // asked again for each.
    if (m_verifyOK != -1) return m_verifyOK;

    STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(ctx);
    if (!chain || sk_X509_num(chain) == 0) {
        ZLog("x509_ctx chain not found");
        // The early returns with preverifyOK pass on the library's own result and leave m_verifyOK
        // at -1, so the next callback starts the check afresh.
        return preverifyOK;
    }
    QList<QByteArray> der;
    auto add = [&](X509 *cert) -> bool {
        const QByteArray bytes = ZX509(cert, false).DERData();
        if (bytes.isEmpty()) {
            ZLog("i2d_X509() returned error %d", -1);
            return false;
        }
        // Sent certificates usually repeat those of the chain: chain A, B and sent A, B, C give A,
        // B, C. The chain goes in first, which keeps the server's own certificate at the front.
        if (!der.contains(bytes)) der << bytes;
        return true;
    };
    for (int i = 0; i < sk_X509_num(chain); ++i)
        if (!add(sk_X509_value(chain, i))) return preverifyOK;
    // What the server sent beyond the part of the chain built so far.
    if (STACK_OF(X509) *sent = X509_STORE_CTX_get0_untrusted(ctx))
        for (int i = 0; i < sk_X509_num(sent); ++i)
            if (!add(sk_X509_value(sent, i))) return preverifyOK;

    const std::shared_ptr<ZCertificateTrust> trust = ZCertificateTrust::shared();
    const QString server = m_serverName.isEmpty() ? m_hostName : m_serverName;
    ZTrustEvaluation ev;
    // Overwrites ev, so the code after a second call judges the new result.
    auto evaluate = [&]() -> bool {
        ev = trust->evaluate(der, m_hostName, server);
        if (ev.error) {
            ZLog("evaluate() returned error %d", ev.error);
            return false;
        }
        return true;
    };
    if (!evaluate()) return preverifyOK;

    bool panelShown = false;
    bool userOK = false;
    // False when the evaluation after the question failed.
    auto showPanel = [&]() -> bool {
        panelShown = true;
        const auto asked = std::chrono::steady_clock::now();
        userOK = trust->askUser(server, ev);
        m_questionTime +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        // After a yes the chain is evaluated again, because the answer may have changed the trust
        // result; after a no the old evaluation stands.
        return !userOK || evaluate();
    };
    if (showCertificates() && !panelShown && !showPanel()) return preverifyOK;

    int verdict = 0;
    // Runs at most twice: a second pass follows only a question answered with yes, and panelShown
    // then rules out another. For example, Confirm, a yes and a new result of Proceed end with
    // verdict 1.
    for (bool decided = false; !decided;) {
        decided = true;
        switch (ev.result) {
        case ZTrustResultInvalid:
            ZLog("Invalid trust setting");
            verdict = 0;
            break;
        case ZTrustResultProceed:
        case ZTrustResultUnspecified:
            verdict = 1;
            break;
        case ZTrustResultConfirm:
            if (!panelShown) {
                if (!showPanel()) return preverifyOK;
                if (userOK) {
                    decided = false;
                    break;
                }
            }
            // Reached after a no, or when the question was already asked; if the result is still
            // Confirm after a yes, that answer decides.
            verdict = userOK ? 1 : 0;
            break;
        case ZTrustResultDeny:
            verdict = 0;
            break;
        // Unlike Confirm, a yes is not enough here: if the new evaluation still reports this
        // failure, control falls through to the rejection and its report.
        case ZTrustResultRecoverableTrustFailure:
            if (!panelShown) {
                if (!showPanel()) return preverifyOK;
                if (userOK) {
                    decided = false;
                    break;
                }
            }
            [[fallthrough]];
        default: {
            const QString report = chainReport(ev);
            if (!report.isEmpty()) ZLog("%@", report);
            verdict = 0;
            break;
        }
        }
    }
    // Stored only once a verdict is reached; from here on it answers the remaining callbacks of
    // this handshake.
    m_verifyOK = verdict;
    return verdict;
}
