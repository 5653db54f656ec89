/*
 * Builds vCard text from cards: each property becomes one content line, is converted to UTF-8 and
 * is then folded. Folding comes last because the limit counts bytes, not characters. Only
 * parameter values are encoded here; property values must already be escaped, since a raw line end
 * in one would break the line.
 */
#include "PlugIns/ZAddressBook/vcard/ZVCardWriter.h"

#include "PlugIns/ZAddressBook/vcard/ZVCard.h"

namespace {

QString parameterValue(const QString &value, bool caretEscapes)
{
    QString text;
    text.reserve(value.size());
    bool quote = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // Quotes are added only after the loop, around the finished text; double quotes within
        // have been replaced by then and cannot end it early.
        if (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char(':'))
            quote = true;
        if (caretEscapes && c == QLatin1Char('^')) {
            text += QLatin1String("^^");
        } else if (c == QLatin1Char('"')) {
            text += caretEscapes ? QStringLiteral("^'") : QStringLiteral("'");
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF counts as one line end, so its LF is skipped.
            if (c == QLatin1Char('\r') && i + 1 < value.size() && value[i + 1] == QLatin1Char('\n'))
                ++i;
            text += caretEscapes ? QStringLiteral("^n") : QStringLiteral(" ");
        } else {
            text += c;
        }
    }
    return quote ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

QString contentLine(const ZVCardProperty &property, bool caretEscapes)
{
    QString line;
    if (!property.group.isEmpty())
        line += property.group + QLatin1Char('.');
    line += property.name;
    for (const ZVCardParameter &parameter : property.parameters) {
        line += QLatin1Char(';') + parameter.name + QLatin1Char('=');
        for (qsizetype i = 0; i < parameter.values.size(); ++i) {
            if (i > 0)
                line += QLatin1Char(',');
            line += parameterValue(parameter.values[i], caretEscapes);
        }
    }
    line += QLatin1Char(':');
    line += property.value;
    return line;
}

// Appends the line folded: a continuation starts with one space, and a cut
// never falls inside a UTF-8 sequence.
void appendFolded(QByteArray &out, const QByteArray &line)
{
    qsizetype start = 0;
    // A continuation has one byte less because its leading space counts: 160 ASCII bytes are
    // written as 75, 74 and 11.
    qsizetype room = ZVCardWriter::maxLineBytes;
    while (line.size() - start > room) {
        qsizetype cut = start + room;
        // Moves back while the next piece would start with a UTF-8 continuation byte (binary
        // 10xxxxxx). Stopping at start + 1 makes each piece take at least one byte, so the loop
        // ends even on malformed bytes.
        while (cut > start + 1 && (quint8(line[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(line.constData() + start, cut - start);
        out.append("\r\n ");
        start = cut;
        room = ZVCardWriter::maxLineBytes - 1;
    }
    out.append(line.constData() + start, line.size() - start);
    out.append("\r\n");
}

} // namespace

namespace ZVCardWriter {

QByteArray data(const ZVCard &card)
{
    const QString version = card.version.isEmpty() ? QStringLiteral("4.0") : card.version;
    const bool caretEscapes = version == QLatin1String("4.0");
    QByteArray out("BEGIN:VCARD\r\n");
    // VERSION goes before the properties because ZVCardReader decides by it whether to decode
    // carets in the lines that follow.
    appendFolded(out, "VERSION:" + version.toUtf8());
    for (const ZVCardProperty &property : card.properties)
        appendFolded(out, contentLine(property, caretEscapes).toUtf8());
    out.append("END:VCARD\r\n");
    return out;
}

QByteArray data(const QList<ZVCard> &cards)
{
    QByteArray out;
    for (const ZVCard &card : cards)
        out += data(card);
    return out;
}

} // namespace ZVCardWriter
