/*
 * Turns enriched text into HTML in one forward pass and wraps the result in a complete page.
 * body() walks the text, escapes ordinary characters, folds line breaks and hands each "<...>" to
 * command(), which appends to the same output. Commands that take a parameter are remembered on a
 * stack; parameter() finds where the parameter ends and apply() writes the tag that the innermost
 * remembered command needs. A false return from command() ends the loop, and the caller still
 * closes the page around what was made.
 */
#include "Ostrel/viewer/html/ZEnrichedTextToHTML.h"

#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

#include <QStringList>

namespace ostrel {

namespace {

// A nominal size: only its ratio to a changed size reaches the page, as a percentage.
constexpr qint64 enrichedBaseSize = 12;

// The span of a size change from level to level + delta.
QString fontSizeSpan(qint64 level, qint64 delta)
{
    // CSS percentages are relative to the enclosing element, so each step starts from the current
    // level, not the base: "bigger" at level 0 gives 14 * 100 / 12 = 116%, a second one inside it
    // 16 * 100 / 14 = 114%.
    const qint64 oldSize = enrichedBaseSize + level;
    const qint64 newSize = oldSize + delta;
    // The sixth nested "smaller" would go from 2 to 0. From there on 100% keeps the size as it is,
    // and nothing is divided by zero.
    const qint64 percent = oldSize <= 0 || newSize <= 0 ? 100 : newSize * 100 / oldSize;
    return QStringLiteral("<span style=\"font-size:%1%\">").arg(percent);
}

// Parameter text goes into an attribute value: it must not end it.
QString escapedAttributeText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += u"&amp;"; break;
        case '<': escaped += u"&lt;"; break;
        case '>': escaped += u"&gt;"; break;
        // The attributes built in this file are in double quotes, so this is the quote that would
        // end them.
        case '"': escaped += u"&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Takes a color name or three hexadecimal 16-bit components separated by commas; further
// components are ignored. Null for an empty parameter or fewer than three components: apply() then
// writes a span with an empty color, which still pairs with the closing tag.
QString enrichedColor(const QString &parameter)
{
    // CSS "green" is only half bright; full green is called "lime" there.
    static const struct {
        const char16_t *name;
        const char16_t *css;
    } named[] = {{u"red", u"red"},     {u"blue", u"blue"},       {u"green", u"lime"},
                 {u"yellow", u"yellow"}, {u"cyan", u"aqua"},     {u"magenta", u"fuchsia"},
                 {u"black", u"black"}, {u"white", u"white"}};
    if (parameter.isEmpty())
        return QString();
    for (const auto &entry : named)
        if (parameter.compare(QStringView(entry.name), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(entry.css);
    const QStringList parts = parameter.split(u',');
    if (parts.size() < 3)
        return QString();
    QString color = QStringLiteral("#");
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Text that is not hexadecimal, or too large for 64 bits, fails here and counts as 0.
        quint64 value = parts.at(i).trimmed().toULongLong(&ok, 16);
        if (!ok)
            value = 0;
        // The limit keeps the scaled value within two digits. "ffff,8000,0" gives 255, 32768 * 255
        // / 65535 = 127 and 0, so "#FF7F00".
        value = std::min<quint64>(value, 0xFFFF);
        color += QStringLiteral("%1").arg(value * 255 / 0xFFFF, 2, 16, QChar(u'0')).toUpper();
    }
    return color;
}

// The parameter is compared as a whole, so a list such as "left,right" gets the plain div. Some
// div is needed in every case, because the closing command writes "</div>" without looking at the
// parameter.
QString paraindentDiv(const QString &parameter)
{
    if (parameter.compare(u"left", Qt::CaseInsensitive) == 0)
        return QStringLiteral("<div style=\"margin-left:40px\">");
    if (parameter.compare(u"right", Qt::CaseInsensitive) == 0)
        return QStringLiteral("<div style=\"margin-right:40px\">");
    if (parameter.compare(u"in", Qt::CaseInsensitive) == 0)
        return QStringLiteral("<div style=\"text-indent:40px\">");
    if (parameter.compare(u"out", Qt::CaseInsensitive) == 0)
        return QStringLiteral("<div style=\"text-indent:-40px\">");
    return QStringLiteral("<div>");
}

// Removes the innermost entry of that name, even when others were opened after it. A closing
// command without a match leaves the stack alone.
void removeLast(QStringList &stack, const QString &name)
{
    const qsizetype index = stack.lastIndexOf(name);
    if (index >= 0)
        stack.removeAt(index);
}

// Keeps a reference to the text, which must outlive the converter. Output and counters are not
// reset, so one object converts once.
class EnrichedConverter {
public:
    explicit EnrichedConverter(const QString &text) : m_text(text) {}

    QString body()
    {
        // Outside nofill a single line break becomes a space and a run of n breaks becomes n - 1
        // "<br>". m_newlines counts the run, and the space is held back until something other than
        // a break follows, since only then is the run known to be over.
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = m_text.at(i);
            if (c == u'<') {
                // The held-back space must go out before the tag, because the count is cleared
                // after the command: "a", a line break and "<bold>b" keep their words apart.
                if (m_newlines == 1)
                    m_out += u' ';
                if (i + 1 >= n)
                    break;
                // A doubled "<" stands for the character itself.
                if (m_text.at(i + 1) == u'<') {
                    m_out += u"&lt;";
                    m_newlines = 0;
                    i += 2;
                    continue;
                }
                const qsizetype close = m_text.indexOf(u'>', i + 1);
                if (close < 0)
                    break;
                const qsizetype open = i;
                // The position moves past the ">" before the call, because command() takes it by
                // reference and a parameter is read from there.
                i = close + 1;
                if (!command(open, close, i))
                    break;
                m_newlines = 0;
                continue;
            }
            // Inside nofill, breaks fall through to the plain copy below, as "<pre>" shows them
            // itself.
            if (m_nofill <= 0 && (c == u'\r' || c == u'\n')) {
                // CR LF is one break; counted as two it would add a "<br>" to every line end.
                i += c == u'\r' && i + 1 < n && m_text.at(i + 1) == u'\n' ? 2 : 1;
                if (m_newlines > 0)
                    m_out += u"<br>";
                ++m_newlines;
                continue;
            }
            if (m_newlines == 1)
                m_out += u' ';
            switch (c.unicode()) {
            case '>': m_out += u"&gt;"; break;
            case '&': m_out += u"&amp;"; break;
            case '"': m_out += u"&quot;"; break;
            default: m_out += c;
            }
            m_newlines = 0;
            ++i;
        }
        return m_out;
    }

private:
    // The command runs from open to close; next is the position after its ">" and
    // moves past a parameter. False when the conversion must stop.
    bool command(qsizetype open, qsizetype close, qsizetype &next)
    {
        const QString name = m_text.mid(open + 1, close - open - 1).toLower();
        static const QString spans[][2] = {
            {QStringLiteral("bold"), QStringLiteral("<span style=\"font-weight:bold\">")},
            {QStringLiteral("italic"), QStringLiteral("<span style=\"font-style:italic\">")},
            {QStringLiteral("underline"), QStringLiteral("<span style=\"text-decoration:underline\">")},
            {QStringLiteral("fixed"), QStringLiteral("<span style=\"font-family:monospace\">")},
        };
        static const QString divs[][2] = {
            {QStringLiteral("center"), QStringLiteral("<div style=\"text-align:center\">")},
            {QStringLiteral("flushleft"), QStringLiteral("<div style=\"text-align:left\">")},
            {QStringLiteral("flushright"), QStringLiteral("<div style=\"text-align:right\">")},
            {QStringLiteral("flushboth"), QStringLiteral("<div style=\"text-align:justify\">")},
        };
        static const struct {
            const char16_t *name;
            qint64 delta;
        } sizes[] = {{u"smaller", -2}, {u"bigger", 2}, {u"x-tad-smaller", -1}, {u"x-tad-bigger", 1}};
        const bool closing = name.startsWith(u'/');
        const QString bare = closing ? name.mid(1) : name;
        for (const auto &span : spans)
            if (bare == span[0]) {
                m_out += closing ? QStringLiteral("</span>") : span[1];
                return true;
            }
        for (const auto &div : divs)
            if (bare == div[0]) {
                m_out += closing ? QStringLiteral("</div>") : div[1];
                return true;
            }
        for (const auto &size : sizes)
            if (bare == QStringView(size.name)) {
                if (closing) {
                    m_out += u"</span>";
                    // The level must return to its value before the opening command, or later
                    // percentages would start from the wrong size.
                    m_level -= size.delta;
                } else {
                    m_out += fontSizeSpan(m_level, size.delta);
                    m_level += size.delta;
                }
                return true;
            }
        // Color, fontfamily and paraindent write no tag when opened, since their style depends on
        // the parameter; apply() writes it later. Excerpt needs no value and writes its tag at
        // once; lang writes nothing.
        if (bare == u"fontfamily" || bare == u"color" || bare == u"paraindent" || bare == u"excerpt" ||
            bare == u"lang") {
            if (closing) {
                removeLast(m_stack, bare);
                if (bare == u"fontfamily" || bare == u"color")
                    m_out += u"</span>";
                else if (bare == u"paraindent")
                    m_out += u"</div>";
                else if (bare == u"excerpt")
                    m_out += u"</blockquote>";
            } else {
                m_stack.append(bare);
                if (bare == u"excerpt")
                    m_out += u"<blockquote type=\"cite\">";
            }
            return true;
        }
        if (bare == u"nofill") {
            m_out += closing ? QStringLiteral("</pre>") : QStringLiteral("<pre>");
            m_nofill += closing ? -1 : 1;
            return true;
        }
        if (name == u"param")
            return parameter(next);
        return true; // unknown commands and a stray "/param" are dropped
    }

    // The parameter runs from next to its matching "</param>".
    bool parameter(qsizetype &next)
    {
        // Parameters may nest. In "<param>a<param>b</param>c</param>" the depth goes 1, 2, 1, 0,
        // and apply() gets "a<param>b</param>c".
        qsizetype depth = 1;
        qsizetype pos = next;
        for (;;) {
            const qsizetype lt = m_text.indexOf(u'<', pos);
            // A parameter without an end stops the whole conversion.
            if (lt < 0)
                return false;
            const QStringView rest = QStringView(m_text).mid(lt);
            if (rest.startsWith(u"<param>", Qt::CaseInsensitive)) {
                ++depth;
                pos = lt + 7;
            } else if (rest.startsWith(u"</param>", Qt::CaseInsensitive)) {
                if (--depth == 0) {
                    apply(m_text.mid(next, lt - next));
                    next = lt + 8;
                    return true;
                }
                pos = lt + 8;
            } else {
                pos = lt + 1;
            }
        }
    }

    void apply(const QString &parameter)
    {
        // A parameter with no remembered command is dropped; those of excerpt and lang are
        // consumed below without output.
        if (m_stack.isEmpty())
            return;
        const QString &top = m_stack.constLast();
        if (top == u"fontfamily")
            m_out += QStringLiteral("<span style=\"font-family:%1\">").arg(escapedAttributeText(parameter));
        else if (top == u"color")
            m_out += QStringLiteral("<span style=\"color:%1\">").arg(enrichedColor(parameter));
        else if (top == u"paraindent")
            m_out += paraindentDiv(parameter);
    }

    const QString &m_text;
    QString m_out;
    qint64 m_newlines = 0;
    qint64 m_nofill = 0;
    qint64 m_level = 0;
    QStringList m_stack;
};

} // namespace

QByteArray ZEnrichedTextToHTML(const QString &text, const QString &charset)
{
    if (text.isNull())
        return QByteArray();
    if (text.isEmpty())
        return QByteArray("");
    QString name = charset;
    // Settled before the page is built, so that the meta tag and the encoder get the same name.
    if (name.isEmpty() || ZMimeCharsetManager::sharedMimeCharsetManager().stringEncodingForMimeCharsetName(name) ==
                              ZNotFoundStringEncoding)
        name = QStringLiteral("utf-8");
    QString page = QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                                  "\"http://www.w3.org/TR/html4/strict.dtd\">\n<html><head>"
                                  "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">"
                                  "</head><body>")
                       .arg(escapedAttributeText(name));
    // Appended after arg() has run, so that a "%1" in the message stays text.
    page += EnrichedConverter(text).body();
    page += u"</body></html>";
    QByteArray bytes = zm::dataUsingMimeCharset(page, name, true);
    if (bytes.isNull())
        bytes = page.toUtf8();
    return bytes;
}

} // namespace ostrel
