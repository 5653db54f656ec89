#include "ZBasic/text/ZIDNExtensions.h"

#include <unicode/uidna.h>

#include <QStringList>
#include <memory>

namespace zb {
namespace {

constexpr qsizetype maxNameUnits = 2048;

// Hyphen positions are a registry rule, not a DNS one: names such as
// "r4---sn-abc.example" exist and must pass, as they do in browsers.
constexpr uint32_t ignoredErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct IdnaCloser {
    void operator()(UIDNA *idna) const { uidna_close(idna); }
};

// UTS #46 instances are immutable once made and may be shared by threads.
const UIDNA *idnaFor(quint32 options)
{
    static const auto open = [](uint32_t extra) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UIDNA, IdnaCloser> idna(uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                UIDNA_NONTRANSITIONAL_TO_UNICODE | extra,
            &status));
        return U_SUCCESS(status) ? std::move(idna) : nullptr;
    };
    static const std::unique_ptr<UIDNA, IdnaCloser> plain = open(0);
    static const std::unique_ptr<UIDNA, IdnaCloser> std3 = open(UIDNA_USE_STD3_RULES);
    return (options & ZIDNAUseSTD3Rules) ? std3.get() : plain.get();
}

bool isAsciiText(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool isDot(QChar c)
{
    return c == QLatin1Char('.') || c == QChar(0x3002) || c == QChar(0xFF0E) || c == QChar(0xFF61);
}

QStringList splitLabels(const QString &name)
{
    QStringList labels;
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isDot(name.at(i))) {
            labels.append(name.mid(start, i - start));
            start = i + 1;
        }
    }
    labels.append(name.mid(start));
    return labels;
}

// Keeps the written form of each label that the conversion only lowercased
// (an ASCII label, or one not in "xn--" form when decoding), so that names
// that need no conversion come back exactly as given.
QString keepWrittenLabels(const QString &input, const QString &output, bool toAscii)
{
    const QStringList in = splitLabels(input);
    QStringList out = output.split(QLatin1Char('.'));
    if (in.size() != out.size())
        return output;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QString &label = in.at(i);
        if (!isAsciiText(label))
            continue;
        if (!toAscii && label.startsWith(QLatin1String("xn--"), Qt::CaseInsensitive))
            continue;
        if (label.compare(out.at(i), Qt::CaseInsensitive) == 0)
            out[i] = label;
    }
    return out.join(QLatin1Char('.'));
}

QString convert(const QString &name, quint32 options, bool toAscii)
{
    if (name.isEmpty())
        return name;
    if (name.size() > maxNameUnits)
        return QString();
    const UIDNA *idna = idnaFor(options);
    if (!idna)
        return QString();
    QString out(maxNameUnits, Qt::Uninitialized);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const auto *src = reinterpret_cast<const UChar *>(name.constData());
    auto *dest = reinterpret_cast<UChar *>(out.data());
    const int32_t length =
        toAscii ? uidna_nameToASCII(idna, src, int32_t(name.size()), dest, maxNameUnits, &info, &status)
                : uidna_nameToUnicode(idna, src, int32_t(name.size()), dest, maxNameUnits, &info,
                                      &status);
    if (U_FAILURE(status) || (info.errors & ~ignoredErrors) != 0 || length > maxNameUnits)
        return QString();
    out.truncate(length);
    out = keepWrittenLabels(name, out, toAscii);
    return out == name ? name : out;
}

} // namespace

QString ZB_IDNToASCIIWithOptions(const QString &name, quint32 options)
{
    return convert(name, options, true);
}

QString ZB_IDNToUnicodeWithOptions(const QString &name, quint32 options)
{
    return convert(name, options, false);
}

} // namespace zb
