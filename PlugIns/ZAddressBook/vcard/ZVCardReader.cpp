/*
 * Reads vCard bytes into cards through a chain of steps: feed() cuts physical lines,
 * endPhysicalLine() joins folded ones, endLogicalLine() decodes the result, and handleLine()
 * opens, fills or closes the current card. A logical line is handled only when the next unfolded
 * line begins or finish() is called, since a continuation may still follow. Thus finish() must run
 * before takeCards() for the last card to be there. Defects are only counted on the way and turned
 * into text at the end.
 */
#include "PlugIns/ZAddressBook/vcard/ZVCardReader.h"

#include "Platform/core/ZLog.h"

#include <QStringDecoder>
#include <cstring>

namespace {

// Tests for ASCII by code, so a letter such as "é" ends a name.
bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
           || u == '_';
}

// The name characters from i on; i moves past them.
QStringView nameToken(const QString &line, qsizetype &i)
{
    const qsizetype start = i;
    while (i < line.size() && isNameCharacter(line[i]))
        ++i;
    return QStringView(line).mid(start, i - start);
}

bool isParameterEnd(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char(':');
}

// RFC 6868: ^n a line end, ^^ a caret, ^' a double quote; any other caret
// stays as it is.
QString caretDecoded(const QString &value)
{
    if (!value.contains(QLatin1Char('^')))
        return value;
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('^') && i + 1 < value.size()) {
            const QChar next = value[i + 1];
            if (next == QLatin1Char('n')) {
                text += QLatin1Char('\n');
                ++i;
                continue;
            }
            // Both characters of a pair are consumed, so "^^n" gives "^n" and not a caret with a
            // line end.
            if (next == QLatin1Char('^') || next == QLatin1Char('\'')) {
                text += next == QLatin1Char('^') ? QLatin1Char('^') : QLatin1Char('"');
                ++i;
                continue;
            }
        }
        text += value[i];
    }
    return text;
}

bool isKnownVersion(const QString &version)
{
    return version == QLatin1String("3.0") || version == QLatin1String("4.0");
}

} // namespace

ZVCardReader::ZVCardReader(const QString &sourceName) : m_source(sourceName)
{
}

// Collects bytes up to each LF; a line cut between two calls stays in m_physical until its LF
// arrives or the input is finished.
void ZVCardReader::feed(QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const char *end = static_cast<const char *>(std::memchr(data, '\n', size_t(left)));
        const qsizetype take = end ? qsizetype(end - data) : left;
        // The first byte is kept apart because an overflow empties the buffer, and
        // endPhysicalLine() must still tell a continuation from a new line.
        if (m_physical.isEmpty() && !m_physicalOverflowed && take > 0)
            m_physicalFirst = data[0];
        if (!m_physicalOverflowed) {
            // One byte more than a line may hold, for the CR of its end.
            if (m_physical.size() + take > maxLineBytes + 1) {
                // From here to the LF the bytes are passed over; the flag stops them from being
                // collected as if they began a line.
                m_physicalOverflowed = true;
                m_physical.clear();
                m_physical.squeeze();
            } else {
                m_physical.append(data, take);
            }
        }
        if (!end)
            return;
        endPhysicalLine(m_physical, m_physicalOverflowed);
        m_physical.clear();
        m_physicalOverflowed = false;
        m_physicalFirst = 0;
        data += take + 1;
        left -= take + 1;
    }
}

// Joins a line that starts with a space or tab to the logical line before it; any other line first
// completes that logical line and then starts the next.
void ZVCardReader::endPhysicalLine(QByteArrayView line, bool overflowed)
{
    if (!overflowed && line.endsWith('\r'))
        line.chop(1);
    // An empty line does not end the logical line, so a continuation after it is still joined.
    if (!overflowed && line.isEmpty())
        return;
    const char first = overflowed ? m_physicalFirst : line.front();
    if (first == ' ' || first == '\t') {
        if (!m_hasLogical) {
            note(m_inCard ? NotAProperty : OutsideCard);
            return;
        }
        // The leading space or tab only marks the fold and is not counted or kept. One piece too
        // many drops the whole logical line, and the flag makes later continuations of it be
        // dropped too.
        if (overflowed || m_logical.size() + line.size() - 1 > maxLineBytes) {
            m_logicalOverflowed = true;
            m_logical.clear();
        } else if (!m_logicalOverflowed) {
            m_logical.append(line.sliced(1));
        }
        return;
    }
    endLogicalLine();
    m_hasLogical = true;
    m_logicalOverflowed = overflowed;
    if (!overflowed)
        m_logical = line.toByteArray();
}

// Hands the collected line on once; without one it does nothing, which makes it harmless before
// the first line.
void ZVCardReader::endLogicalLine()
{
    if (!m_hasLogical)
        return;
    m_hasLogical = false;
    if (m_logicalOverflowed) {
        m_logicalOverflowed = false;
        note(LineTooLong);
        if (m_inCard)
            m_card.readInPart = true;
        return;
    }
    // A new decoder for each line keeps a broken sequence from affecting the next one. Decoding
    // waits for the unfolded line because a fold may fall inside a UTF-8 sequence.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString line = decoder.decode(m_logical);
    if (decoder.hasError()) {
        // The line is still handled, but its original bytes are lost in decoding, so the card
        // counts as read in part.
        note(NotUTF8);
        if (m_inCard)
            m_card.readInPart = true;
    }
    const qsizetype bytes = m_logical.size();
    m_logical.clear();
    // Added before the line is handled, so the bound includes the present line; beginCard() then
    // sets the count back to zero, leaving the BEGIN line out.
    m_cardBytes += bytes;
    handleLine(line);
}

void ZVCardReader::handleLine(const QString &line)
{
    ZVCardProperty property;
    if (!parseProperty(line, property)) {
        note(m_inCard ? NotAProperty : OutsideCard);
        if (m_inCard)
            m_card.readInPart = true;
        return;
    }
    // BEGIN and END count as marks only with the value VCARD; within a card, "BEGIN:OTHER" is kept
    // as an ordinary property.
    const bool isCardMark = property.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
    if (property.name == QLatin1String("BEGIN") && isCardMark) {
        beginCard();
        return;
    }
    if (property.name == QLatin1String("END") && isCardMark) {
        if (m_inCard)
            endCard();
        else
            note(OutsideCard);
        return;
    }
    if (!m_inCard) {
        note(OutsideCard);
        return;
    }
    if (property.name == QLatin1String("VERSION")) {
        m_card.version = property.value.trimmed();
        return;
    }
    // The bounds are checked after END and VERSION, so a card that is already full can still be
    // closed.
    if (m_card.properties.size() >= maxPropertiesPerCard) {
        note(TooManyProperties);
        m_card.readInPart = true;
        return;
    }
    if (m_cardBytes > maxCardBytes) {
        note(CardTooLong);
        m_card.readInPart = true;
        return;
    }
    m_card.properties.append(std::move(property));
}

// Reads "group.NAME;PARAM=a,b:value" from left to right, with i at the next unread character. On
// false the property may be half filled and must not be used.
bool ZVCardReader::parseProperty(const QString &line, ZVCardProperty &property)
{
    qsizetype i = 0;
    QStringView name = nameToken(line, i);
    if (name.isEmpty())
        return false;
    if (i < line.size() && line[i] == QLatin1Char('.')) {
        property.group = name.toString();
        ++i;
        name = nameToken(line, i);
        if (name.isEmpty())
            return false;
    }
    property.name = name.toString().toUpper();
    // Depends on the VERSION line having been read already; properties before it are read without
    // caret escapes.
    const bool caretEscapes = m_card.version == QLatin1String("4.0");
    qsizetype values = 0; // of all parameters, bounded as the parameters are
    while (i < line.size() && line[i] == QLatin1Char(';')) {
        ++i;
        const QStringView parameterName = nameToken(line, i);
        if (parameterName.isEmpty())
            return false;
        ZVCardParameter parameter;
        if (i < line.size() && line[i] == QLatin1Char('=')) {
            parameter.name = parameterName.toString().toUpper();
            ++i;
            for (;;) {
                QString value;
                if (i < line.size() && line[i] == QLatin1Char('"')) {
                    const qsizetype close = line.indexOf(QLatin1Char('"'), i + 1);
                    if (close < 0)
                        return false;
                    // Between quotes "," ";" and ":" are plain text, so "a,b" in quotes is one
                    // value.
                    value = line.mid(i + 1, close - i - 1);
                    i = close + 1;
                }
                // Text after a closing quote, or an unquoted value.
                const qsizetype start = i;
                while (i < line.size() && !isParameterEnd(line[i]))
                    ++i;
                value += QStringView(line).mid(start, i - start);
                // Values beyond the bound are counted and parsed but not kept, so that i still
                // reaches the colon.
                if (++values <= maxParametersPerProperty)
                    parameter.values << (caretEscapes ? caretDecoded(value) : value);
                if (i < line.size() && line[i] == QLatin1Char(','))
                    ++i;
                else
                    break;
            }
        } else {
            parameter.name = QStringLiteral("TYPE");
            parameter.values << parameterName.toString();
        }
        // A parameter that takes the total past the bound is dropped whole, and so are those after
        // it: with 60 values in the first and 50 in the second, only the first stays.
        if (property.parameters.size() >= maxParametersPerProperty || values > maxParametersPerProperty) {
            note(TooManyParameters);
            m_card.readInPart = true;
        } else {
            property.parameters.append(std::move(parameter));
        }
    }
    if (i >= line.size() || line[i] != QLatin1Char(':'))
        return false;
    // Only the first colon outside quotes separates; later ones, as in "URL:http:", belong to the
    // value.
    property.value = line.mid(i + 1);
    return true;
}

void ZVCardReader::beginCard()
{
    // A BEGIN inside an open card closes that card first, so what was read of it is kept.
    if (m_inCard) {
        note(NoEnd);
        m_card.readInPart = true;
        endCard();
    }
    m_inCard = true;
    m_card = ZVCard();
    m_cardBytes = 0;
}

void ZVCardReader::endCard()
{
    m_inCard = false;
    if (m_card.version.isEmpty())
        note(NoVersion);
    else if (!isKnownVersion(m_card.version))
        note(OtherVersion);
    // Counts the cards ended, not those held, so calling takeCards() in between does not raise the
    // bound.
    if (m_cardCount++ >= maxCardsPerInput) {
        note(TooManyCards);
        return;
    }
    m_cards.append(std::move(m_card));
    m_card = ZVCard();
}

void ZVCardReader::note(Defect defect)
{
    ++m_counts[defect];
}

void ZVCardReader::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // The last line may lack its LF. It must go through both line steps before the test for an
    // open card, as it may be the END:VCARD itself.
    if (!m_physical.isEmpty() || m_physicalOverflowed)
        endPhysicalLine(m_physical, m_physicalOverflowed);
    m_physical.clear();
    endLogicalLine();
    if (m_inCard) {
        note(NoEnd);
        m_card.readInPart = true;
        endCard();
    }
    // Both tables are indexed by Defect and must keep the order of that enum; a zero bound belongs
    // to a text that shows no number.
    static const char *const texts[DefectCount] = {
        "a line longer than %ld bytes was left out",
        "a line that is no property was left out",
        "text outside BEGIN:VCARD and END:VCARD was ignored",
        "a card without END:VCARD was read in part",
        "a card without VERSION was read as version 3.0",
        "a card of another version than 3.0 or 4.0 was read as version 3.0",
        "a card holds bytes that are not UTF-8",
        "a card of more than %ld properties was read in part",
        "a card longer than %ld bytes was read in part",
        "a property with more than %ld parameters or values was cut",
        "the text holds more than %ld cards; the rest were left out",
    };
    static const qsizetype bounds[DefectCount] = {
        maxLineBytes, 0, 0, 0, 0, 0, 0, maxPropertiesPerCard, maxCardBytes, maxParametersPerProperty,
        maxCardsPerInput};
    for (int defect = 0; defect < DefectCount; ++defect) {
        const qsizetype count = m_counts[defect];
        if (count == 0)
            continue;
        QString text = zFormat(texts[defect], qint64(bounds[defect]));
        if (count > 1)
            text += zFormat(" (%ld times)", qint64(count));
        m_logged << text;
        ZLog("%@: %@", m_source, text);
    }
}

QList<ZVCard> ZVCardReader::takeCards()
{
    return std::exchange(m_cards, {});
}

QList<ZVCard> ZVCardReader::cardsFromData(QByteArrayView data, const QString &sourceName)
{
    ZVCardReader reader(sourceName);
    reader.feed(data);
    reader.finish();
    return reader.takeCards();
}
