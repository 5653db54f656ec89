#include "ZMessage/codecs/ZTimeZoneNames.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QTimeZone>

namespace zm {
namespace {

constexpr qint64 hour = 3600;
constexpr qint64 minute = 60;

struct Abbreviation {
    std::string_view name;
    qint64 offset;
};

// Abbreviations seen in the Date headers of real mail. Each stands for one
// fixed offset, whatever the season the date is read in; "IST" is India's.
// Names of three letters that RFC 822 defines never get here.
constexpr Abbreviation abbreviations[] = {
    {"UTC", 0},
    {"WET", 0},
    {"WEST", 1 * hour},
    {"CET", 1 * hour},
    {"CEST", 2 * hour},
    {"MET", 1 * hour},
    {"MEST", 2 * hour},
    {"MEZ", 1 * hour},
    {"MESZ", 2 * hour},
    {"WAT", 1 * hour},
    {"EET", 2 * hour},
    {"EEST", 3 * hour},
    {"CAT", 2 * hour},
    {"SAST", 2 * hour},
    {"EAT", 3 * hour},
    {"MSK", 3 * hour},
    {"MSD", 4 * hour},
    {"TRT", 3 * hour},
    {"IRST", 3 * hour + 30 * minute},
    {"GST", 4 * hour},
    {"PKT", 5 * hour},
    {"IST", 5 * hour + 30 * minute},
    {"ICT", 7 * hour},
    {"WIB", 7 * hour},
    {"HKT", 8 * hour},
    {"SGT", 8 * hour},
    {"PHT", 8 * hour},
    {"AWST", 8 * hour},
    {"JST", 9 * hour},
    {"KST", 9 * hour},
    {"ACST", 9 * hour + 30 * minute},
    {"ACDT", 10 * hour + 30 * minute},
    {"AEST", 10 * hour},
    {"AEDT", 11 * hour},
    {"NZST", 12 * hour},
    {"NZDT", 13 * hour},
    {"AKST", -9 * hour},
    {"AKDT", -8 * hour},
    {"NST", -3 * hour - 30 * minute},
    {"NDT", -2 * hour - 30 * minute},
    {"ADT", -3 * hour},
    {"BRT", -3 * hour},
    {"BRST", -2 * hour},
    {"ART", -3 * hour},
    {"CLT", -4 * hour},
    {"CLST", -3 * hour},
    {"COT", -5 * hour},
    {"PET", -5 * hour},
};

constexpr std::string_view northAmericanNames = "BSTBDTHSTHDTYSTYDTPSTPDTMSTMDTCSTCDTESTEDTAST";

// The identifiers the system lists, read once. QTimeZone would otherwise
// open any path a date text names under the zone directory.
const QSet<QByteArray> &knownZoneIds()
{
    static const QSet<QByteArray> ids = [] {
        const QList<QByteArray> list = QTimeZone::availableTimeZoneIds();
        return QSet<QByteArray>(list.begin(), list.end());
    }();
    return ids;
}

} // namespace

std::optional<qint64> northAmericanZoneOffset(std::string_view upperName)
{
    if (upperName.size() != 3)
        return std::nullopt;
    for (size_t k = 0; k * 3 < northAmericanNames.size(); ++k) {
        if (northAmericanNames.substr(k * 3, 3) == upperName)
            return qint64((k + 1) / 2) * hour - 11 * hour;
    }
    return std::nullopt;
}

qint64 militaryZoneOffset(char upperLetter)
{
    if (upperLetter >= 'A' && upperLetter <= 'I')
        return (upperLetter - 'A' + 1) * hour;
    if (upperLetter >= 'K' && upperLetter <= 'M')
        return (upperLetter - 'K' + 10) * hour;
    if (upperLetter >= 'N' && upperLetter <= 'Y')
        return -(upperLetter - 'N' + 1) * hour;
    return 0;
}

qint64 namedZoneOffset(std::string_view name, qint64 localSeconds)
{
    for (const Abbreviation &a : abbreviations) {
        if (a.name == name)
            return a.offset;
    }
    const QByteArray id(name.data(), qsizetype(name.size()));
    if (!knownZoneIds().contains(id))
        return 0;
    const QTimeZone zone(id);
    if (!zone.isValid())
        return 0;
    // The offset at that local time: first guess with the offset at the same
    // reading in UTC, then take the offset at the instant that gives.
    const auto offsetAt = [&zone](qint64 utc) {
        return qint64(zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc())));
    };
    return offsetAt(localSeconds - offsetAt(localSeconds));
}

} // namespace zm
