/*
 * Turns the lines of an EHLO reply into a map from upper-case keyword to parameters, then answers
 * lookups against it. fromReply hands the text of the server's own lines to addLine, which parses
 * it and fills the parameter list and the set of parameters already seen. The two must change
 * together, because the set alone decides whether a parameter is appended. Lookups raise the
 * keyword to upper case first, as addLine does when it stores it.
 */
#include "ZSMTP/protocol/ZSMTPExtensions.h"

#include "ZMessage/service/ZResponse.h"

namespace {
bool isKeywordByte(char c, bool first)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c == '-' && !first);
}

bool isParameterByte(char c)
{
    const auto b = quint8(c);
    return b >= 33 && b <= 126;
}
} // namespace

ZSMTPExtensions ZSMTPExtensions::fromReply(const QList<std::shared_ptr<ZResponse>> &reply)
{
    ZSMTPExtensions extensions;
    for (const auto &line : reply) {
        if (!line || line->isSynthetic()) continue;
        // The text begins where parsing left the cursor: after the code and
        // its separator.
        const QByteArray &buffer = line->buffer();
        // A cursor beyond the end is pulled back to it, so the text is empty and addLine drops it.
        const qint64 start = qMin(line->index(), line->size());
        extensions.addLine(QByteArrayView(buffer.constData() + start, line->size() - start));
    }
    return extensions;
}

void ZSMTPExtensions::addLine(QByteArrayView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] != ' ' && text[i] != '=')
        ++i;
    if (i == 0) return;
    for (qsizetype k = 0; k < i; ++k)
        if (!isKeywordByte(text[k], k == 0)) return; // the server's name, with its dots, ends here
    const QString keyword = QString::fromLatin1(text.first(i)).toUpper();
    // The entry is created even when no parameter follows, so contains() finds a bare keyword such
    // as PIPELINING. Two lines with the same keyword share one entry.
    QStringList &entry = m_map[keyword];
    QSet<QString> &seen = m_seen[keyword];
    // AUTH=LOGIN (an old form) and AUTH LOGIN give the same entry.
    while (i < n && (text[i] == ' ' || text[i] == '='))
        ++i;
    while (i < n) {
        const qsizetype start = i;
        bool printable = true;
        while (i < n && text[i] != ' ') {
            // Only a space ends a parameter. A tab inside one is byte 9, so the whole parameter is
            // dropped, not split in two.
            printable = printable && isParameterByte(text[i]);
            ++i;
        }
        if (i > start && printable) {
            const QString parameter = QString::fromLatin1(text.sliced(start, i - start));
            // This test respects case: "plain" and "PLAIN" are both kept, and containsParameter
            // finds either.
            if (!seen.contains(parameter)) {
                seen.insert(parameter);
                entry << parameter;
            }
        }
        while (i < n && text[i] == ' ')
            ++i;
    }
}

bool ZSMTPExtensions::contains(const QString &keyword) const
{
    return !keyword.isNull() && m_map.contains(keyword.toUpper());
}

QStringList ZSMTPExtensions::parameters(const QString &keyword) const
{
    return keyword.isNull() ? QStringList() : m_map.value(keyword.toUpper());
}

bool ZSMTPExtensions::containsParameter(const QString &keyword, const QString &value) const
{
    if (value.isNull()) return false;
    return parameters(keyword).contains(value, Qt::CaseInsensitive);
}
