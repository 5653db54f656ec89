// Reads any bytes as a vCard file, whole and in pieces of a size the first
// byte picks: both must give the same cards. Every card becomes a record
// and is named and turned into addresses as the address book does; the
// cards are written, read back and written again, which must give the
// same text.
#include "Platform/core/ZLog.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/vcard/ZVCardReader.h"
#include "PlugIns/ZAddressBook/vcard/ZVCardWriter.h"

#include <cstdint>
#include <cstdlib>

static bool sameCards(const QList<ZVCard> &a, const QList<ZVCard> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].version != b[i].version || a[i].properties != b[i].properties || a[i].readInPart != b[i].readInPart)
            return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 16;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QList<ZVCard> cards = ZVCardReader::cardsFromData(bytes, QStringLiteral("fuzz.vcf"));

    ZVCardReader pieces(QStringLiteral("fuzz.vcf"));
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        pieces.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    pieces.finish();
    if (!sameCards(cards, pieces.takeCards()))
        std::abort();

    for (const ZVCard &card : cards) {
        const auto record = ABRecord::recordWithCard(card, QStringLiteral("fuzz.vcf"), QStringLiteral("fuzz"));
        if (const auto person = std::dynamic_pointer_cast<ABPerson>(record)) {
            (void)person->shortABName();
            (void)person->ZAB_lastFirstSortingName();
            for (const auto &address : person->inetAddresses())
                (void)address->string();
        } else if (const auto group = std::dynamic_pointer_cast<ABGroup>(record)) {
            (void)group->inetAddress();
            (void)group->memberReferences();
        }
    }

    const QByteArray written = ZVCardWriter::data(cards);
    const QList<ZVCard> back = ZVCardReader::cardsFromData(written, QStringLiteral("written.vcf"));
    if (back.size() != cards.size() || ZVCardWriter::data(back) != written)
        std::abort();
    return 0;
}
