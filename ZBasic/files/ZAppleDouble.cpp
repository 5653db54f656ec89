#include "ZBasic/files/ZAppleDouble.h"

#include <QtEndian>

#include <algorithm>

namespace {

constexpr quint32 appleDoubleMagic = 0x00051607;
constexpr quint32 appleDoubleVersion2 = 0x00020000;
constexpr quint32 appleDoubleVersion1 = 0x00010000;
constexpr qsizetype headerBytes = 26;
constexpr qsizetype entryBytes = 12;

quint32 be32(const QByteArray &b, qsizetype at) { return qFromBigEndian<quint32>(b.constData() + at); }

} // namespace

std::optional<std::vector<ZAppleDouble::Entry>> ZAppleDouble::entriesFromData(const QByteArray &bytes)
{
    if (bytes.size() < headerBytes || bytes.size() > maxFileBytes || be32(bytes, 0) != appleDoubleMagic ||
        (be32(bytes, 4) != appleDoubleVersion2 && be32(bytes, 4) != appleDoubleVersion1))
        return std::nullopt;
    const qsizetype count = qFromBigEndian<quint16>(bytes.constData() + 24);
    if (headerBytes + count * entryBytes > bytes.size())
        return std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    quint64 claimed = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype at = headerBytes + i * entryBytes;
        const quint64 offset = be32(bytes, at + 4);
        const quint64 length = be32(bytes, at + 8);
        claimed += length;
        if (offset + length > quint64(bytes.size()) || claimed > quint64(bytes.size()))
            return std::nullopt;
        entries.push_back(Entry{be32(bytes, at), bytes.mid(qsizetype(offset), qsizetype(length))});
    }
    return entries;
}

QByteArray ZAppleDouble::dataWithEntries(std::vector<Entry> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const auto rank = [](quint32 id) {
            return id == finderInfoEntry ? 0 : id == resourceForkEntry ? 2 : 1;
        };
        return rank(a.id) < rank(b.id);
    });
    QByteArray out(headerBytes + qsizetype(entries.size()) * entryBytes, '\0');
    qToBigEndian<quint32>(appleDoubleMagic, out.data());
    qToBigEndian<quint32>(appleDoubleVersion2, out.data() + 4);
    qToBigEndian<quint16>(quint16(entries.size()), out.data() + 24);
    for (size_t i = 0; i < entries.size(); ++i) {
        char *slot = out.data() + headerBytes + qsizetype(i) * entryBytes;
        qToBigEndian<quint32>(entries[i].id, slot);
        qToBigEndian<quint32>(quint32(out.size()), slot + 4);
        qToBigEndian<quint32>(quint32(entries[i].data.size()), slot + 8);
        out.append(entries[i].data);
    }
    return out;
}
