#pragma once
// The checks the Accounts pane makes of what the user typed before anything
// reaches the settings: names, hosts and user names without control
// characters, ports from 1 to 65535, addresses that are exactly one
// addr-spec (local part, one "@", a domain), address lists whose every
// mailbox is one. Each answers the reason shown beside the field, or a null
// string when the text is fine. Pure functions; any thread.

#include <QString>
#include <QStringList>
#include <optional>

namespace zaccounts {

// "The host name contains a control character." style reasons; `what` is
// the field's name in the sentence ("host name").
QString controlCharacterReason(const QString &text, const QString &what);
// The port as a number when the text is one from 1 to 65535.
std::optional<quint16> portFromText(const QString &text);
QString portReason(const QString &text);
// One addr-spec: no display name, no control characters, one local part
// (dot-atoms, or a quoted string) and one domain of dot-separated labels (or a [literal]).
bool isAddrSpec(const QString &text);
// Comma-separated addr-specs (the addresses the account sends as); empty
// text is fine when `required` is false.
QString addrSpecListReason(const QString &text, bool required);
QStringList addrSpecsFromText(const QString &text);
// An address list in header form ("Name <a@b>, c@d"); empty is fine.
QString addressListReason(const QString &text);

} // namespace zaccounts
