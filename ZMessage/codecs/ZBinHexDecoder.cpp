/*
 * Decodes BinHex text into a file name, a version, Finder details and two forks, doing the work
 * when first asked. character() packs six-bit characters into bytes, decodedCharacter() expands
 * runs, and parseHeader() and readFork() take their fields from that stream and check them against
 * a CRC. They share one read position that moves forward, so header, data fork and resource fork
 * must be read in that order. parseHeader() and parse() each do their work once and remember the
 * outcome, failure included.
 */
#include "ZMessage/codecs/ZBinHexDecoder.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/codecs/ZEncodedWords.h"

#include <QtEndian>

#include <array>

Z_DEFINE_CLASS(ZBinHexDecoder, ZObject, 0) {}

namespace {

constexpr char banner[] = "(This file must be converted with BinHex";
// A character's place here is its value, from 0 for "!" to 63 for "r", so the order must stay as
// it is.
constexpr char alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr int runMarker = 0x90;
constexpr int maxNameBytes = 63;
constexpr char characterText[] = "-[ZBinHexDecoder(Private) _character]";
constexpr char decodedCharacterText[] = "-[ZBinHexDecoder(Private) _decodedCharacter]";

// The value of each character of the alphabet; -1 for an illegal one, -2
// for one that is skipped.
constexpr std::array<signed char, 256> makeValues()
{
    std::array<signed char, 256> values{};
    for (signed char &v : values)
        v = -1;
    for (int i = 0; alphabet[i]; ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    for (const unsigned char c : {'\0', '\t', '\n', '\r', ' '})
        values[c] = -2;
    return values;
}
constexpr std::array<signed char, 256> values = makeValues();

// CRC-16 with the polynomial 0x1021 (CCITT), most significant bit first.
quint16 updateCRC(quint16 crc, unsigned char byte)
{
    // Starting from crc 0, the byte 0x01 becomes 0x0100, reaches 0x8000 after seven shifts, and
    // the eighth drops that bit and leaves 0x1021.
    crc ^= quint16(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? quint16(crc << 1 ^ 0x1021) : quint16(crc << 1);
    return crc;
}

} // namespace

ZBinHexDecoder::ZBinHexDecoder(const QByteArray &data, const QString &mimeCharset)
    : _data(data), _charset(mimeCharset)
{}

ZBinHexDecoder::~ZBinHexDecoder() = default;

int ZBinHexDecoder::character()
{
    if (_scratchIndex < _scratchLength)
        return _scratch[_scratchIndex++];
    const auto *bytes = reinterpret_cast<const unsigned char *>(_data.constData());
    const quint64 length = quint64(_data.size());
    quint32 bits = 0;
    int count = 0;
    // A colon ends the data; the position stays on it, so the end stays the end.
    while (count < 4 && _index < length && bytes[_index] != ':') {
        const unsigned char c = bytes[_index++];
        const int v = values[c];
        if (v == -2)
            continue;
        if (v < 0) {
            ZLog("%@: illegal character '%c'", characterText, char(c));
            return -1;
        }
        bits = bits << 6 | quint32(v);
        ++count;
    }
    // Four characters give 3 bytes, three give 2 and two give 1; a single one left over gives 0
    // and counts as the end.
    _scratchLength = count * 6 / 8;
    _scratchIndex = 0;
    if (_scratchLength == 0) {
        ZLog("%@: there are no more characters", characterText);
        return -1;
    }
    // Moves a short group to the top of the 24 bits, where the loop below expects its first byte:
    // two characters hold 12 bits and shift by 12.
    bits <<= 6 * (4 - count);
    for (int i = 0; i < 3; ++i)
        _scratch[i] = static_cast<unsigned char>(bits >> (16 - 8 * i));
    return _scratch[_scratchIndex++];
}

int ZBinHexDecoder::decodedCharacter()
{
    if (_runLength > 1) {
        --_runLength;
        return _lastCharacter;
    }
    int c = character();
    if (c == runMarker) {
        const int count = character();
        // A marker followed by 0 is the literal byte 0x90, which a later run can repeat.
        if (count == 0) {
            c = runMarker;
        } else if (count < 0) {
            c = -1;
        } else if (count == 1 || _lastCharacter < 0) {
            // A run of one, or a run with nothing before it to repeat.
            ZLog("%@: decoding failed", decodedCharacterText);
            c = -1;
        } else {
            // The count includes the byte already returned. For a count of 5, this call returns
            // the second copy and sets _runLength to 4; the next three calls return the rest and
            // leave it at 1.
            _runLength = quint64(count) - 1;
            c = _lastCharacter;
        }
    }
    _lastCharacter = c;
    return c;
}

bool ZBinHexDecoder::parseHeader()
{
    if (_parseHeader)
        return _header.has_value();
    _parseHeader = true;
    if (_data.isEmpty())
        return false;
    const qsizetype bannerAt = _data.indexOf(banner);
    if (bannerAt < 0)
        return false;
    const qsizetype colon = _data.indexOf(':', bannerAt + qsizetype(sizeof banner - 1));
    if (colon < 0)
        return false;
    _index = quint64(colon) + 1;

    quint16 crc = 0;
    bool failed = false;
    // After a failed read, next() reads nothing more and yields 0, so the loops below can run on
    // and one later test catches the failure.
    const auto next = [&](bool counted) -> quint32 {
        const int c = failed ? -1 : decodedCharacter();
        if (c < 0) {
            failed = true;
            return 0;
        }
        if (counted)
            crc = updateCRC(crc, static_cast<unsigned char>(c));
        return quint32(c);
    };
    const auto number = [&](int bytes) {
        quint32 n = 0;
        for (int i = 0; i < bytes; ++i)
            n = n << 8 | next(true);
        return n;
    };
    Header header;
    const quint32 nameLength = next(true);
    if (failed || nameLength < 1 || nameLength > maxNameBytes)
        return false;
    for (quint32 i = 0; i < nameLength; ++i)
        header.name.append(char(next(true)));
    header.version = quint8(number(1));
    header.type = number(4);
    header.creator = number(4);
    header.flags = quint16(number(2));
    header.dataForkLength = number(4);
    header.resourceForkLength = number(4);
    // The CRC is copied before the stored one is read, because number() feeds those two bytes into
    // crc as well.
    const quint16 computed = crc;
    const quint32 stored = number(2);
    if (failed || stored != computed)
        return false;
    // The name ends at its first NUL, as a C string would.
    const qsizetype nul = header.name.indexOf('\0');
    if (nul >= 0)
        header.name.truncate(nul);
    _header = std::move(header);
    return true;
}

std::optional<QByteArray> ZBinHexDecoder::readFork(quint32 length)
{
    if (length > maxForkBytes)
        return std::nullopt;
    QByteArray fork("");
    quint16 crc = 0;
    for (quint32 i = 0; i < length; ++i) {
        const int c = decodedCharacter();
        if (c < 0)
            return std::nullopt;
        crc = updateCRC(crc, static_cast<unsigned char>(c));
        fork.append(char(c));
    }
    // The stored CRC follows the fork, high byte first, and is not counted into crc. A fork of
    // length 0 must therefore carry a CRC of 0.
    const int high = decodedCharacter();
    const int low = high < 0 ? -1 : decodedCharacter();
    if (low < 0 || quint16(high << 8 | low) != crc)
        return std::nullopt;
    return fork;
}

void ZBinHexDecoder::parse()
{
    if (_parse)
        return;
    _parse = true;
    if (!parseHeader())
        return;
    // The resource fork begins after the data fork's CRC, so it is not tried when the data fork
    // fails. A bad resource fork leaves the data fork in place.
    std::optional<QByteArray> fork = readFork(_header->dataForkLength);
    if (!fork)
        return;
    _dataFork = std::move(*fork);
    fork = readFork(_header->resourceForkLength);
    if (fork)
        _resourceFork = std::move(*fork);
}

QString ZBinHexDecoder::fileName()
{
    if (!parseHeader())
        return QString();
    return zm::stringWithData(_header->name.isNull() ? QByteArray("") : _header->name, _charset);
}

QString ZBinHexDecoder::version()
{
    if (!parseHeader())
        return QString();
    // The byte is used as a character code, not printed as a number: 0x30 gives "0".
    return QString(QChar(char16_t(_header->version)));
}

QByteArray ZBinHexDecoder::finderInfo()
{
    if (!parseHeader())
        return QByteArray();
    QByteArray info(16, '\0');
    // The type goes at offset 0, the creator at 4 and the flags at 8, in the host's byte order;
    // the bytes after them stay zero.
    qToUnaligned(_header->type, info.data());
    qToUnaligned(_header->creator, info.data() + 4);
    qToUnaligned(_header->flags, info.data() + 8);
    return info;
}

QByteArray ZBinHexDecoder::dataFork()
{
    parse();
    return _dataFork;
}

QByteArray ZBinHexDecoder::resourceFork()
{
    parse();
    return _resourceFork;
}
