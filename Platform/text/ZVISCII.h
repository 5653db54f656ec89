#pragma once
// VISCII (RFC 1456), the Vietnamese 8-bit charset, which ICU does not
// convert: ASCII with six control positions and the upper half given to the
// 134 precomposed Vietnamese letters. Used by the encoding table only. Any
// thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace zplatform {

// Every byte is a character, so decoding never fails.
QString decodeVISCII(QByteArrayView bytes);
// The text composed (NFC) first, so letters typed with combining marks are
// found. A character VISCII lacks: nothing, or "?" when loss is allowed.
std::optional<QByteArray> encodeVISCII(QStringView text, bool allowLoss);

} // namespace zplatform
