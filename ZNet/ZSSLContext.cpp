/*
 * Creates TLS library contexts and the sessions drawn from them. A method type picks the library's
 * method table, the constructor allocates the context at once, and a failure travels as an
 * exception holding the library's own reason text. Shared contexts sit in a process-wide table
 * keyed by method type, so callers asking for the same type get the same object.
 */
#include "ZNet/ZSSLContext.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZSSL.h"

#include <QHash>
#include <openssl/err.h>
#include <openssl/ssl.h>

Z_DEFINE_CLASS(ZSSLContext, ZObject, 0)
{
    cls.addMethod("createSSL", &ZSSLContext::createSSL);
}

namespace {

QString oldestReason()
{
    // ERR_get_error takes the earliest queued error of this thread, usually nearest the cause. The
    // later ones are dropped so that they cannot show up in another call's report.
    const unsigned long err = ERR_get_error();
    const char *text = err ? ERR_reason_error_string(err) : nullptr;
    ERR_clear_error();
    return text ? QString::fromUtf8(text) : QStringLiteral("Unknown");
}

std::mutex contextsLock;
QHash<unsigned int, std::shared_ptr<ZSSLContext>> &contexts() // guarded by contextsLock
{
    // Allocated once and never deleted, so the table stays usable while other static objects are
    // destroyed at exit.
    static auto *const c = new QHash<unsigned int, std::shared_ptr<ZSSLContext>>;
    return *c;
}

} // namespace

ZSSLContext::ZSSLContext() : ZSSLContext(0) {}

ZSSLContext::ZSSLContext(unsigned int methodType)
{
    ERR_clear_error();
    const SSL_METHOD *method = nullptr;
    switch (methodType) {
    case 0:
        method = SSLv23_method();
        break;
    case 1:
        method = SSLv23_server_method();
        break;
    case 2:
        method = SSLv23_client_method();
        break;
    case 3:
        method = TLS_method();
        break;
    case 4:
        method = TLS_server_method();
        break;
    case 5:
        method = TLS_client_method();
        break;
    default:
        ZLog("Unknown SSL method type %@", methodType);
        break;
    }
    m_ctx = method ? SSL_CTX_new(method) : nullptr;
    if (!m_ctx) {
        const QString reason = oldestReason();
        throw ZException(ZSSL_CTXCreateFailedException, reason, {{ZSSLReasonKey, reason}});
    }
}

ZSSLContext::~ZSSLContext()
{
    SSL_CTX_free(m_ctx);
}

std::shared_ptr<ZSSLContext> ZSSLContext::defaultContextWithMethodType(unsigned int methodType)
{
    std::lock_guard guard(contextsLock);
    // For a new type this lookup inserts a null entry, which the catch below has to remove again.
    // The lock is held during construction, so two first callers cannot make two contexts.
    std::shared_ptr<ZSSLContext> &context = contexts()[methodType];
    if (!context) {
        try {
            context = std::make_shared<ZSSLContext>(methodType);
        } catch (...) {
            contexts().remove(methodType);
            throw;
        }
    }
    return context;
}

std::shared_ptr<ZSSL> ZSSLContext::createSSL()
{
    SSL *ssl;
    {
        std::lock_guard guard(m_ctxLock);
        ERR_clear_error();
        ssl = SSL_new(m_ctx);
    }
    if (!ssl) {
        const QString reason = oldestReason();
        throw ZException(ZSSLCreateFailedException, reason, {{ZSSLReasonKey, reason}});
    }
    return std::make_shared<ZSSL>(ssl);
}
