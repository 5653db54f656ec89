/*
 * Converts between AppleDouble bytes and a list of entries. Reading takes the descriptor table
 * from zReadAppleFileHeader() and checks each descriptor before copying its data; writing sorts
 * the entries and packs them without gaps behind the table.
 */
#include "ZBasic/files/ZAppleDouble.h"

#include <QtEndian>

#include <algorithm>

std::optional<std::vector<ZAppleDouble::Entry>> ZAppleDouble::entriesFromData(const QByteArray &bytes)
{
    if (bytes.size() > maxFileBytes)
        return std::nullopt;
    const std::optional<ZAppleFileHeader> header = zReadAppleFileHeader(bytes);
    if (!header || header->magic != ZAppleDoubleMagic ||
        (header->version != ZAppleFileVersion2 && header->version != ZAppleFileVersion1) ||
        header->descriptors.size() < header->entryCount)
        return std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(size_t(header->descriptors.size()));
    // Running total of the lengths: in a 100-byte file, two entries of 60 bytes may each lie
    // within it, but together claim 120 and are refused.
    quint64 claimed = 0;
    for (const ZAppleFileDescriptor &d : header->descriptors) {
        claimed += d.length;
        if (!d.liesWithin(bytes.size()) || claimed > quint64(bytes.size()))
            return std::nullopt;
        entries.push_back(Entry{d.entryID, bytes.mid(qsizetype(d.offset), qsizetype(d.length))});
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
    // The zero fill also provides the header's unused bytes 8 to 23.
    QByteArray out(ZAppleFileHeaderBytes + qsizetype(entries.size()) * ZAppleFileDescriptorBytes,
                   '\0');
    qToBigEndian<quint32>(ZAppleDoubleMagic, out.data());
    qToBigEndian<quint32>(ZAppleFileVersion2, out.data() + 4);
    qToBigEndian<quint16>(quint16(entries.size()), out.data() + 24);
    for (size_t i = 0; i < entries.size(); ++i) {
        char *slot = out.data() + ZAppleFileHeaderBytes + qsizetype(i) * ZAppleFileDescriptorBytes;
        qToBigEndian<quint32>(entries[i].id, slot);
        // The current size is this entry's offset, so it must be read before the append. With two
        // entries, data starts at 26 + 2 * 12 = 50.
        qToBigEndian<quint32>(quint32(out.size()), slot + 4);
        qToBigEndian<quint32>(quint32(entries[i].data.size()), slot + 8);
        out.append(entries[i].data);
    }
    return out;
}
