#pragma once
// The zone names of date texts and their offsets, for the message date
// parser: the North American names of RFC 822, the military letters, and
// the names a date may carry beyond those (common abbreviations and time
// zone identifiers). Any thread.

#include <QtGlobal>
#include <optional>
#include <string_view>

namespace zm {

// The offset in seconds east of UTC of BST, BDT, HST, HDT, YST, YDT, PST, PDT,
// MST, MDT, CST, CDT, EST, EDT or AST (upper case; BST is Bering time, -11
// hours); nothing for any other name.
std::optional<qint64> northAmericanZoneOffset(std::string_view upperName);

// The military letter's offset (upper case): A to I +1 to +9 hours, K to M
// +10 to +12, N to Y -1 to -12; J, Z and any other character 0.
qint64 militaryZoneOffset(char upperLetter);

// The offset of a name as written: a common abbreviation ("UTC", "CET",
// "CEST", "JST", "AEDT", ...) gives its fixed offset, a time zone identifier
// ("Europe/Paris") its offset at the local time localSeconds (seconds since
// 1970 read as if in UTC); any other name 0. Only identifiers the system
// lists reach the time-zone database, so a name never chooses a file.
qint64 namedZoneOffset(std::string_view name, qint64 localSeconds);

} // namespace zm
