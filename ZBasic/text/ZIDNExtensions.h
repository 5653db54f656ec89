#pragma once
// International domain names: host names between their Unicode form and the
// ASCII form with "xn--" labels (UTS #46, nontransitional, as current
// resolvers and browsers use it). Any thread.

#include <QString>

namespace zb {

// The option the callers pass; unassigned code points are never accepted by
// the current rules, so it is accepted and has no effect.
inline constexpr quint32 ZIDNAAllowUnassigned = 1;
// Restricts labels to letters, digits and "-".
inline constexpr quint32 ZIDNAUseSTD3Rules = 2;

// The ASCII form of a host name. A null text gives a null text; an empty one
// comes back as it is; a name longer than 2048 UTF-16 units, or one the rules
// refuse (an empty inner label, a label over 63 bytes, disallowed
// characters, broken bidirectional text), gives a null text. Labels that are
// already ASCII are kept as they were written (case included).
QString ZB_IDNToASCIIWithOptions(const QString &name, quint32 options);
// The Unicode form: "xn--" labels decoded, other labels kept as written. The
// same null and length rules; a broken "xn--" label gives a null text.
QString ZB_IDNToUnicodeWithOptions(const QString &name, quint32 options);

} // namespace zb
