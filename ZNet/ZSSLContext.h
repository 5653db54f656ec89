#pragma once
// ZSSLContext: one TLS library context of a method type, shared per type for
// the whole process, making one session (ZSSL) per connection. Contexts keep
// the library's defaults: no CA files, cipher lists or options, so trust is
// decided by the certificate check alone. Any thread.

#include <memory>
#include <mutex>

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

typedef struct ssl_ctx_st SSL_CTX;
class ZSSL;

class ZSSLContext : public ZObject {
    Z_OBJECT(ZSSLContext)
public:
    // Method types: 0 either side, 1 server, 2 client (the "SSLv23" names,
    // aliases of the TLS methods), 3 either side, 4 server, 5 client.
    ZSSLContext();
    // Raises ZSSL_CTXCreateFailedException (a type above 5 is logged first).
    explicit ZSSLContext(unsigned int methodType);
    ~ZSSLContext() override;

    // The shared context of a type, made on first request. Raises as the
    // constructor; nothing is stored then.
    static std::shared_ptr<ZSSLContext> defaultContextWithMethodType(unsigned int methodType);

    // A new session of this context. Raises ZSSLCreateFailedException.
    std::shared_ptr<ZSSL> createSSL();

    SSL_CTX *context() const { return m_ctx; }

private:
    SSL_CTX *m_ctx = nullptr;
    std::mutex m_ctxLock;
};
