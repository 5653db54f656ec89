#pragma once
// Host-name and address helpers over a host's names and address texts (in
// the order the resolver gave them). Any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zb {

// Not empty, no ".local" ending or ".local." inside (any case), only
// letters, digits, "-" and ".", and at least one ".".
bool isFullyQualifiedDomainName(const QString &name);
// The first fully qualified name, or a null text.
QString fullyQualifiedDomainName(const QStringList &names);
QStringList fullyQualifiedDomainNames(const QStringList &names);
// The first address text that reads as IPv4 (inet_aton) or IPv6
// (inet_pton), or a null text; and all of them.
QString IPv4Address(const QStringList &addresses);
QStringList IPv4Addresses(const QStringList &addresses);
QString IPv6Address(const QStringList &addresses);
QStringList IPv6Addresses(const QStringList &addresses);
// The address text of a socket address (at most 128 bytes of it are read);
// null for null data, a short one or another family.
QString ZB_hostWithAddress(const QByteArray &socketAddress);

} // namespace zb
