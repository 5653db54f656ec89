/*
 * Finds the "#" codes of a template, works out what each stands for in a given message and puts
 * the results in their place. replacementsInTemplate is the one scanner: it walks the text from
 * left to right and returns ranges with outputs, and the two textFromTemplate overloads apply that
 * list, one to a string and one to a copy of a document. The outputs come from a ZTemplateOutputs
 * object that lives for one scan. convertTemplate stands apart: it rewrites the older percent
 * codes as "#" codes and expands nothing. The test clock is a global shared by all expansions, so
 * it is atomic.
 */
#include "Ostrel/composer/templates/ZTemplateManager.h"

#include "Ostrel/composer/templates/ZCalendarFormat.h"
#include "ZBasic/support/ZDateExtensions.h"
#include "ZBasic/text/ZStringExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"

#include <QTextCursor>
#include <QTextDocument>
#include <atomic>
#include <optional>

namespace {

std::atomic<ZDate (*)()> s_templateClock{nullptr};

// The form word of an argument: 1 Short to 4 Full, 0 for anything else.
quint64 templateFormNamed(const QString &word)
{
    // The place in this list is the form number, so the order must stay: "Medium" matches at index
    // 1 and returns 2.
    static const char *const names[] = {"short", "medium", "long", "full"};
    for (quint64 i = 0; i < 4; ++i)
        if (zb::isEqualToStringCaseInsensitive(word, QLatin1StringView(names[i])))
            return i + 1;
    return 0;
}

// These four codes look for a "{...}" behind them. After other codes a brace is plain text, so
// "#s{x}" gives the subject followed by "{x}". The scanner also counts the codes listed here as
// known ones.
bool templateCodeTakesArgument(char16_t code)
{
    return code == u'd' || code == u'D' || code == u'T' || code == u'h';
}

// Works out the text of one code at a time. It keeps a reference to the caller's clock, so that
// function must outlive the object; replacementsInTemplate meets this by keeping the object local.
class ZTemplateOutputs {
public:
    ZTemplateOutputs(const std::shared_ptr<ZMessage> &message, const std::function<ZDate()> &clock)
        : m_message(message), m_clock(clock)
    {}

    // Null for a code that stays as it is.
    QString output(char16_t code, const std::optional<QString> &argument)
    {
        switch (code) {
        case u'#': return QStringLiteral("#");
        case u'a': return fromAddresses(ZAddressText::AddrSpecOnly);
        case u'f': return fromAddresses(ZAddressText::WithDisplayName);
        case u't':
            return m_message ? ZInetAddress::stringWithAddresses(
                                   m_message->recipientsForType(ZMessage::To),
                                   ZAddressText::WithDisplayName)
                             : QString();
        case u'n': return senderNames();
        case u's': return m_message ? m_message->subject() : QString();
        case u'd': return argument ? sentDate(*argument) : rawDate();
        case u'D': {
            if (!argument)
                return zb::dateDescriptionWithDateForm(now(), zb::ZDateFormShort);
            const quint64 form = templateFormNamed(*argument);
            if (form != 0)
                return zb::dateDescriptionWithDateForm(now(), form);
            return ostrel::descriptionWithCalendarFormat(now(), *argument);
        }
        case u'T':
            if (!argument)
                return zb::timeDescriptionWithTimeForm(now(), zb::ZDateFormShort);
            // No form words here: the argument of #T goes straight to the calendar format, even
            // "short".
            return ostrel::descriptionWithCalendarFormat(now(), *argument);
        case u'h': return argument ? headerValues(*argument) : QString();
        default: return QString();
        }
    }

private:
    QString fromAddresses(ZAddressText text) const
    {
        return m_message ? ZInetAddress::stringWithAddresses(m_message->fromAddresses(), text)
                         : QString();
    }

    QString senderNames() const
    {
        if (!m_message)
            return QString();
        QStringList names;
        for (const auto &address : m_message->fromAddresses()) {
            const auto inet = std::dynamic_pointer_cast<ZInetAddress>(address);
            if (!inet)
                continue;
            QString name = inet->displayName();
            if (name.isEmpty())
                name = inet->addrSpec();
            if (!name.isEmpty())
                names << name;
        }
        return names.join(QStringLiteral(", "));
    }

    QString rawDate() const
    {
        if (!m_message)
            return QString();
        const QByteArray value = m_message->headerForName(ZStrDate);
        // The value is taken over undecoded, so one with a byte above 0x7F gives nothing. The cast
        // matters where char is signed: 0xE9 would be negative there and pass the test.
        for (const char byte : value)
            if (uchar(byte) > 0x7F)
                return QString();
        return QString::fromLatin1(value);
    }

    QString sentDate(const QString &argument) const
    {
        const quint64 form = templateFormNamed(argument);
        double seconds = 0;
        qint64 offset = 0;
        if (form == 0 || !m_message || !m_message->getSentTimeIntervalSince1970(&seconds, &offset))
            return QString();
        // QTimeZone takes the offset as seconds east of UTC, so 7200 shows the time at UTC+02:00
        // and not in the local zone.
        return zb::dateTimeDescriptionWithDateForm(ZDate::withTimeIntervalSince1970(seconds), form,
                                                   form, QStringLiteral(" "),
                                                   QTimeZone(int(offset)));
    }

    QString headerValues(const QString &name) const
    {
        if (!m_message || name.isEmpty())
            return QString();
        QStringList values;
        const QString charset = m_message->correctedCharset();
        // A header may occur several times. Each value is decoded on its own and empty ones are
        // left out, so "a", "" and "b" give "a, b".
        for (const QByteArray &value : m_message->headersForName(name)) {
            const QString text = zm::stringByDecodingTextOrAsIs(
                value, charset, "-[ZTemplateManager textFromTemplate:withMessage:]");
            if (!text.isEmpty())
                values << text;
        }
        return values.join(QStringLiteral(", "));
    }

    ZDate now()
    {
        // Read on first need and then kept, so #D and #T of one template cannot fall on different
        // sides of midnight, and a template without them does not read the clock.
        if (!m_now)
            m_now = m_clock();
        return *m_now;
    }

    std::shared_ptr<ZMessage> m_message;
    const std::function<ZDate()> &m_clock;
    std::optional<ZDate> m_now;
};

std::function<ZDate()> templateClock()
{
    return [] {
        ZDate (*clock)() = s_templateClock.load();
        return clock ? clock() : ZDate::now();
    };
}

} // namespace

std::shared_ptr<ZTemplateManager> ZTemplateManager::sharedTemplateManager()
{
    static const std::shared_ptr<ZTemplateManager> *shared =
        new std::shared_ptr<ZTemplateManager>(new ZTemplateManager);
    return *shared;
}

void ZTemplateManager::setClockForTesting(ZDate (*clock)())
{
    s_templateClock.store(clock);
}

qint64 ZTemplateManager::templateVersion() const
{
    return 1;
}

QList<ZTemplateReplacement> ZTemplateManager::replacementsInTemplate(
    const QString &text, const std::shared_ptr<ZMessage> &message,
    const std::function<ZDate()> &clock)
{
    QList<ZTemplateReplacement> replacements;
    ZTemplateOutputs outputs(message, clock);
    qsizetype position = 0;
    // The next "}" found so far, kept so that many unclosed braces cost one
    // scan of the text, not one each.
    qsizetype nextClose = 0;
    for (;;) {
        const qsizetype hash = text.indexOf(u'#', position);
        if (hash < 0 || hash + 1 >= text.size())
            break;
        const char16_t code = text.at(hash + 1).unicode();
        qsizetype end = hash + 2;
        std::optional<QString> argument;
        if (templateCodeTakesArgument(code) && end < text.size() && text.at(end) == u'{') {
            // A position at or before the brace is used up, so the next one is searched. Once the
            // search gives -1, no "}" can follow further on either, and later braces skip it.
            if (nextClose >= 0 && nextClose <= end)
                nextClose = text.indexOf(u'}', end + 1);
            const qsizetype close = nextClose;
            if (close >= 0) {
                // For "#d{short}" at 0, end is 2 and close is 8: the argument is the 5 characters
                // from 3, and end becomes 9, just past the brace.
                argument = text.mid(end + 1, close - end - 1);
                end = close + 1;
            }
        }
        const QString output = outputs.output(code, argument);
        // A code of no meaning stays; the search goes on after it.
        if (code == u'#' || code == u'a' || code == u'f' || code == u't' || code == u'n' ||
            code == u's' || templateCodeTakesArgument(code))
            replacements.append({ZRange(hash, end - hash), output});
        // Going on behind the whole code keeps the second "#" of "##a" from starting a code: "##"
        // gives "#" and the "a" stays text.
        position = end;
    }
    return replacements;
}

QString ZTemplateManager::textFromTemplate(const QString &text,
                                           const std::shared_ptr<ZMessage> &message) const
{
    if (text.isEmpty())
        return text;
    QString out;
    qint64 position = 0;
    for (const ZTemplateReplacement &replacement :
         replacementsInTemplate(text, message, templateClock())) {
        out += QStringView(text).mid(position, replacement.range.location - position);
        out += replacement.output;
        position = replacement.range.location + replacement.range.length;
    }
    out += QStringView(text).mid(position);
    return out;
}

std::unique_ptr<QTextDocument> ZTemplateManager::textFromTemplate(
    const QTextDocument *document, const std::shared_ptr<ZMessage> &message) const
{
    if (!document)
        return nullptr;
    std::unique_ptr<QTextDocument> copy(document->clone());
    // toRawText has one character for each cursor position, so ranges found in it serve as
    // document positions.
    const QList<ZTemplateReplacement> replacements =
        replacementsInTemplate(copy->toRawText(), message, templateClock());
    QTextCursor cursor(copy.get());
    cursor.beginEditBlock();
    // From last to first: an output longer or shorter than its code then shifts only text already
    // dealt with, and the earlier ranges stay right.
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) {
        // charFormat describes the character before the cursor, so it is read from just behind the
        // "#", before the insertion replaces that character.
        cursor.setPosition(int(it->range.location + 1));
        const QTextCharFormat format = cursor.charFormat();
        cursor.setPosition(int(it->range.location));
        cursor.setPosition(int(it->range.location + it->range.length), QTextCursor::KeepAnchor);
        cursor.insertText(it->output, format);
    }
    cursor.endEditBlock();
    return copy;
}

QString ZTemplateManager::convertTemplate(const QString &text, qint64 version) const
{
    if (version != 0 || text.isEmpty())
        return text;
    QString out;
    qsizetype position = 0;
    for (;;) {
        // The signs are taken in pairs from the left: "On %Date%, %Subject%" becomes "On #d,
        // #h{Subject}". A last "%" without a partner ends the loop and stays in the text.
        const qsizetype open = text.indexOf(u'%', position);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'%', open + 1);
        if (close < 0)
            break;
        out += QStringView(text).mid(position, open - position);
        const QString name = text.mid(open + 1, close - open - 1);
        if (zb::isEqualToStringCaseInsensitive(name, QStringLiteral("From")))
            out += QStringLiteral("#n");
        else if (zb::isEqualToStringCaseInsensitive(name, QStringLiteral("To")))
            out += QStringLiteral("#t");
        else if (zb::isEqualToStringCaseInsensitive(name, QStringLiteral("Date")))
            out += QStringLiteral("#d");
        else
            out += QStringLiteral("#h{") + name + u'}';
        position = close + 1;
    }
    out += QStringView(text).mid(position);
    return out;
}
