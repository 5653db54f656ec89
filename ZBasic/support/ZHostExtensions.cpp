/*
 * Picks names and addresses out of a host's lists and turns a raw socket address into text. Two
 * tests for address texts and one for domain names do the deciding; the singular functions return
 * the first match, the plural ones collect matches in the given order, repeats included. Nothing
 * is resolved or cached, so a result depends on the arguments alone.
 */
#include "ZBasic/support/ZHostExtensions.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zb {
namespace {

constexpr qsizetype maxSocketAddressBytes = 128;

// inet_aton also takes short forms, so "127.1" counts as IPv4. It reads up to the first zero byte,
// which is why a text with a NUL inside is refused first instead of being judged by its beginning.
bool isIPv4(const QString &text)
{
    in_addr address{};
    const QByteArray latin = text.toLatin1();
    return !latin.contains('\0') && inet_aton(latin.constData(), &address) != 0;
}

bool isIPv6(const QString &text)
{
    in6_addr address{};
    const QByteArray latin = text.toLatin1();
    return !latin.contains('\0') && inet_pton(AF_INET6, latin.constData(), &address) == 1;
}

} // namespace

bool isFullyQualifiedDomainName(const QString &name)
{
    // Looking for ".local." as well catches the form with a closing dot: "host.local." does not
    // end in ".local" but is still refused.
    if (name.isEmpty() || name.endsWith(QLatin1String(".local"), Qt::CaseInsensitive) ||
        name.contains(QLatin1String(".local."), Qt::CaseInsensitive) || !name.contains(QLatin1Char('.')))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // The ASCII limit is needed because isLetterOrNumber also accepts letters of other
        // scripts.
        if (!(u < 0x80 && (QChar::isLetterOrNumber(u) || u == '-' || u == '.')))
            return false;
    }
    return true;
}

QString fullyQualifiedDomainName(const QStringList &names)
{
    for (const QString &name : names)
        if (isFullyQualifiedDomainName(name))
            return name;
    return QString();
}

QStringList fullyQualifiedDomainNames(const QStringList &names)
{
    QStringList result;
    for (const QString &name : names)
        if (isFullyQualifiedDomainName(name))
            result.append(name);
    return result;
}

QString IPv4Address(const QStringList &addresses)
{
    for (const QString &a : addresses)
        if (isIPv4(a))
            return a;
    return QString();
}

QStringList IPv4Addresses(const QStringList &addresses)
{
    QStringList result;
    for (const QString &a : addresses)
        if (isIPv4(a))
            result.append(a);
    return result;
}

QString IPv6Address(const QStringList &addresses)
{
    for (const QString &a : addresses)
        if (isIPv6(a))
            return a;
    return QString();
}

QStringList IPv6Addresses(const QStringList &addresses)
{
    QStringList result;
    for (const QString &a : addresses)
        if (isIPv6(a))
            result.append(a);
    return result;
}

QString ZB_hostWithAddress(const QByteArray &socketAddress)
{
    if (socketAddress.isNull())
        return QString();
    // Copying into a zeroed sockaddr_storage gives the casts below aligned memory, and a family of
    // 0 for empty data.
    sockaddr_storage storage{};
    std::memcpy(&storage, socketAddress.constData(),
                size_t(qMin(socketAddress.size(), qMin<qsizetype>(maxSocketAddressBytes, sizeof storage))));
    char text[INET6_ADDRSTRLEN + 1] = {};
    // The length test uses the caller's size, not that of the zero-filled copy, so a truncated
    // address yields null rather than an address padded with zeros.
    if (storage.ss_family == AF_INET6 && socketAddress.size() >= qsizetype(sizeof(sockaddr_in6))) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&storage);
        if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text))
            return QString::fromLatin1(text);
    } else if (storage.ss_family == AF_INET && socketAddress.size() >= qsizetype(sizeof(sockaddr_in))) {
        const auto *in4 = reinterpret_cast<const sockaddr_in *>(&storage);
        if (inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text))
            return QString::fromLatin1(text);
    }
    return QString();
}

} // namespace zb
