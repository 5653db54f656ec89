// Guesses the Japanese encoding of any bytes with every pair of flags, and
// repairs them as each encoding the decoder reads: Shift JIS (plain, Mac,
// Windows and an untested variant), EUC-JP, ISO-2022-JP and UTF-8. A repair
// is final (repairing its result changes nothing but, for ISO-2022-JP, the
// escape that ends a long text), reports the same length
// with or without a result address, and puts the replacement byte exactly
// where the plain form puts "?".
#include "ZBasic/text/ZJapaneseCharsets.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

using Repair = std::function<bool(const char *, quint64, char **, quint64 *, char)>;

static std::optional<QByteArray> repaired(const Repair &repair, const QByteArray &in, char mark)
{
    char *out = nullptr;
    quint64 length = 0;
    quint64 lengthOnly = 0;
    const bool changed = repair(in.constData(), quint64(in.size()), &out, &length, mark);
    if (changed != repair(in.constData(), quint64(in.size()), nullptr, &lengthOnly, mark))
        std::abort();
    if (!changed)
        return std::nullopt;
    if (!out || length != lengthOnly)
        std::abort();
    QByteArray result(out, qsizetype(length));
    std::free(out);
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (quint8 flags = 0; flags < 4; ++flags)
        (void)ZBDetectJapaneseEncoding(input.constData(), input.size(), flags & 1, flags & 2);
    std::vector<Repair> repairs = {ZBFixEUCJPBytesReplacing, ZBFixISO2022JPBytesReplacing,
                                   ZBFixUTF8BytesReplacing};
    for (int variant = 0; variant < 4; ++variant)
        repairs.push_back([variant](const char *b, quint64 n, char **r, quint64 *l, char m) {
            return ZBFixShiftJISBytesReplacing(b, n, r, l, variant, m);
        });
    const bool plainInput = !input.contains('?') && !input.contains('\x1F');
    for (const Repair &repair : repairs) {
        const std::optional<QByteArray> once = repaired(repair, input, '?');
        const std::optional<QByteArray> twice = once ? repaired(repair, *once, '?') : std::nullopt;
        // The one exception: ISO-2022-JP drops an escape sequence that ends a
        // long text, and the one before it may end the result.
        const auto *function = repair.target<decltype(&ZBFixISO2022JPBytesReplacing)>();
        const bool trimmedEscape = function && *function == &ZBFixISO2022JPBytesReplacing && twice &&
                                   once->size() >= 507 && once->at(once->size() - 3) == '\x1B' &&
                                   *twice == once->chopped(3);
        if (twice && !trimmedEscape)
            std::abort();
        std::optional<QByteArray> marked = repaired(repair, input, '\x1F');
        if (plainInput && marked.has_value() != once.has_value())
            std::abort();
        if (plainInput && marked && marked->replace('\x1F', '?') != *once)
            std::abort();
    }
    return 0;
}
