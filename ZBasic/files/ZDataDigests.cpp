// Digests and HMACs by algorithm name through OpenSSL's EVP interface.
#include "ZBasic/files/ZDataExtensions.h"

#include "Platform/core/ZException.h"

#include <openssl/evp.h>

#include <atomic>
#include <memory>

namespace zb {
namespace {

std::atomic<bool> s_digestsInitialized{false};

struct MdFree {
    void operator()(EVP_MD *md) const { EVP_MD_free(md); }
};
using Digest = std::unique_ptr<EVP_MD, MdFree>;

// The digest of the name, or a raise before anything is computed.
Digest fetchDigest(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    Digest md;
    if (!name.isEmpty() && !utf8.contains('\0'))
        md.reset(EVP_MD_fetch(nullptr, utf8.constData(), nullptr));
    if (!md)
        ZException::raise(NSInvalidArgumentException, "Unknown algorithm '%@'", name);
    return md;
}

QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); }

} // namespace

void initializeZBasicMessageDigests()
{
    // OpenSSL 3 loads its algorithms on demand; the flag only records the call.
    s_digestsInitialized.store(true);
}

QByteArray digestUsingAlgorithm(const QByteArray &data, const QString &name)
{
    const Digest md = fetchDigest(name);
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char *>(out.data()),
                   &length, md.get(), nullptr) != 1)
        ZException::raise(NSInvalidArgumentException, "Unknown algorithm '%@'", name);
    out.truncate(int(length));
    return out;
}

QString hexDigestUsingAlgorithm(const QByteArray &data, const QString &name)
{
    return hex(digestUsingAlgorithm(data, name));
}

QByteArray HMACWithKey(const QByteArray &data, const QByteArray &key, const QString &name)
{
    const Digest md = fetchDigest(name);
    const QByteArray digestName = QByteArray(EVP_MD_get0_name(md.get()));
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    size_t length = 0;
    // An empty key must still be a key: pass a valid pointer with length 0.
    static const unsigned char emptyKey[1] = {0};
    const auto *keyBytes = key.isEmpty() ? emptyKey : reinterpret_cast<const unsigned char *>(key.constData());
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digestName.constData(), nullptr, keyBytes,
                   size_t(key.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                   size_t(data.size()), reinterpret_cast<unsigned char *>(out.data()),
                   size_t(out.size()), &length))
        ZException::raise(NSInvalidArgumentException, "Unknown algorithm '%@'", name);
    out.truncate(qsizetype(length));
    return out;
}

QString hexHMACWithKey(const QByteArray &data, const QByteArray &key, const QString &name)
{
    return hex(HMACWithKey(data, key, name));
}

} // namespace zb
