// Decodes any bytes as UTF-7 (header words and bodies) and as the modified
// UTF-7 of IMAP mailbox names. Decoding never fails and reads at most one
// unit per byte; every text, the decoded ones and the input read as UTF-16
// units, encodes to bytes that decode back to that very text.
#include "ZBasic/text/ZUTF7Extensions.h"

#include <cstdint>
#include <cstdlib>

static void roundTrip(const QString &text)
{
    const QByteArray utf7 = zb::UTF7Data(text);
    if (utf7.isNull() || zb::initWithUTF7Bytes(utf7.constData(), quint64(utf7.size())) != text)
        std::abort();
    const QByteArray modified = zb::modifiedUTF7Data(text);
    if (modified.isNull() ||
        zb::initWithModifiedUTF7Bytes(modified.constData(), quint64(modified.size())) != text)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const QString utf7 = zb::initWithUTF7Bytes(bytes, size);
    const QString modified = zb::initWithModifiedUTF7Bytes(bytes, size);
    if (utf7.isNull() || modified.isNull() || quint64(utf7.size()) > size ||
        quint64(modified.size()) > size)
        std::abort();
    roundTrip(utf7);
    roundTrip(modified);
    QString units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units += QChar(char16_t(data[i] | data[i + 1] << 8));
    roundTrip(units);
    return 0;
}
