// Message shapes and their shares follow what a year of a working mailbox
// holds: mostly short text and text+HTML mail, a fifth with attachments,
// newsletters with inline images, forwarded messages, Japanese mail in its
// two usual charsets, and a handful of broken messages. Everything here is
// written by hand (encoders included) so the corpus never depends on the
// code it measures.

#include "bench/corpus/CorpusGenerator.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <cstdio>
#include <random>

namespace bench {
namespace {

// Builds a corpus of synthetic mail messages from a seed, and writes such a corpus to a directory
// or reads one back. One generator with a single random engine serves a whole run: for each
// message it draws a shape, builds the envelope headers and the text, then appends one or more
// MIME parts that bring their own Content headers. Small helpers draw words, names and dates, and
// free functions turn them into charset bytes, quoted-printable, Base64 and folded header lines.
// Since the engine is shared, adding, dropping or moving a draw changes everything generated after
// it for the same seed. The entry points at the end collect the messages in memory or hand them
// out singly.
class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}
    QByteArray message(int index, Corpus &corpus);

private:
    // Gives 0 to n - 1. n must be positive, since it is the divisor.
    int pick(int n) { return int(m_random() % unsigned(n)); }
    // Short-circuits matter around this call: a chance() that is skipped takes no draw, so the
    // engine's later values depend on which branches ran.
    bool chance(int percent) { return pick(100) < percent; }
    // Both ends are included: between(1, 7) is 1 + pick(7), so 1 to 7.
    int between(int low, int high) { return low + pick(high - low + 1); }

    QString words(int count);
    QString japanese(int count);
    QString paragraphs(int count, bool isJapanese);
    QByteArray wrapped(const QString &text);
    QByteArray encodedWords(const QString &text, const QByteArray &charset);
    QByteArray headerText(const QString &text, bool isJapanese);
    QByteArray mailbox(bool isJapanese);
    QByteArray addressList(int count, bool isJapanese);
    QByteArray messageID();
    QByteArray date();
    QByteArray envelope(int index, bool isJapanese, bool isList);
    QByteArray boundary();
    QByteArray textPart(const QString &text, bool isJapanese);
    QByteArray randomBytes(int size);
    QByteArray htmlPart(const QString &text);
    QByteArray attachment();
    QByteArray inlineImage(const QByteArray &cid);
    // A non-empty extra holds further Content-Type parameters and must end in a semicolon, because
    // the boundary parameter is written right after it.
    QByteArray multipart(const QByteArray &subType, const QList<QByteArray> &parts,
                         const QByteArray &extra = QByteArray());
    QByteArray malformed(const QByteArray &headers, const QString &text);

    // The generator's only state apart from the counts kept in the caller's Corpus; each message
    // continues where the previous one left the engine.
    std::mt19937 m_random;
};

// Kept to ASCII, because words() reads these through QLatin1String.
const char *const englishWords[] = {
    "the", "meeting", "report", "quarter", "budget", "please", "review", "attached", "draft",
    "schedule", "project", "customer", "release", "thanks", "update", "numbers", "team",
    "tomorrow", "afternoon", "agenda", "notes", "question", "answer", "server", "deploy", "issue",
    "invoice", "contract", "travel", "holiday", "office", "lunch", "decision", "proposal",
    "feedback", "changes", "version", "and", "of", "to", "in", "for", "with", "on", "we", "you",
    "is", "this", "that", "will", "be", "can", "our", "as", "at", "from", "by", "an", "it", "if"};
// All characters here lie within Latin-1, so text from words() can be encoded as iso-8859-1 as
// well as UTF-8. A word outside that range would be lost whenever textPart() picks iso-8859-1.
const char16_t *const accentedWords[] = {u"Grüße", u"Bücher", u"Straße", u"déjà", u"façade",
                                         u"naïve", u"Zürich", u"Ærø", u"señor", u"über"};
const char16_t *const japanesePhrases[] = {
    u"お世話になっております。", u"会議の資料を添付します。", u"ご確認をお願いいたします。",
    u"来週の予定について", u"よろしくお願いします。", u"本日の打ち合わせ", u"報告書",
    u"見積もりの件", u"東京", u"大阪支店"};
// Several tables from here on are indexed with a literal count (pick(12) here, pick(10) for last
// names, pick(6) for domains, pick(7) for zones and days). Changing a table's length means
// changing those literals too: a shorter table would be read past its end, and added entries would
// not be drawn.
const char *const firstNames[] = {"Ann", "Bob", "Carla", "Dieter", "Eve", "Frank", "Grace",
                                  "Hugo", "Ines", "Jon", "Kemal", "Lena"};
const char *const lastNames[] = {"Lee", "Smith", "Okafor", "Nguyen", "Schmidt", "Rossi",
                                 "Kowalski", "Haddad", "Moreau", "Berg"};
// Mixes names that fit Latin-1 with one that does not (the one starting with U+0141), so
// headerText() has to use UTF-8 for that one.
const char16_t *const foreignNames[] = {u"Jörg Müller", u"Zoë Ångström", u"Émile Zola",
                                        u"Łukasz Żółw", u"Søren Kierkegaard", u"Ilse Groß"};
const char16_t *const japaneseNames[] = {u"山田 太郎", u"鈴木 花子", u"佐藤 健", u"田中 美咲"};
const char *const domains[] = {"example.com", "mail.example.org", "corp.example.net",
                               "example.de", "lists.example.org", "example.co.jp"};
const char *const zones[] = {"+0000", "+0100", "+0200", "-0500", "-0800", "+0900", "+0530"};
const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Turns text into the bytes of the named charset. Each call stands alone, which lets
// encodedWords() encode a header piece by piece. ISO-2022-JP and Shift_JIS are not among the
// encodings built into QStringConverter, so Qt needs ICU support for them.
QByteArray encoded(const QString &text, const QByteArray &charset)
{
    QStringEncoder encoder(charset.constData(), QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    // The encoder leaves ISO-2022-JP in the mode of its last character.
    if (charset == "iso-2022-jp" && bytes.lastIndexOf("\x1b$B") > bytes.lastIndexOf("\x1b(B"))
        bytes += "\x1b(B";
    return bytes;
}

// Quoted-printable for text whose line ends are CR LF. Only that pair passes through as a line
// break; a lone CR or LF is escaped like any other control byte, so callers convert line ends
// first. As an example, the UTF-8 bytes C3 A9 come out as =C3=A9.
QByteArray qpEncoded(const QByteArray &bytes)
{
    QByteArray out;
    qsizetype column = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            ++i;
            column = 0;
            continue;
        }
        // A blank before a line end or at the end of the data must be written as =20, since
        // transports may strip trailing white space. The signature line "-- " ends in such a
        // blank.
        const bool atLineEnd = i + 1 == bytes.size() || bytes[i + 1] == '\r';
        QByteArray piece;
        if ((c >= 33 && c <= 126 && c != '=') || (c == ' ' && !atLineEnd))
            piece = QByteArray(1, char(c));
        else
            piece = '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        // The limit is 75 so that the soft break's own "=" still fits within the 76 characters a
        // line may have. The test looks at the whole piece, so an escape is not split: after 25
        // escapes the column is 75, and the 26th starts a new line.
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

// Cuts the Base64 text into lines of 76 characters, each ended with CR LF, the last one included,
// so callers add no line end. 100 bytes give 136 characters, in lines of 76 and 60. Empty input
// gives empty output.
QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray all = bytes.toBase64();
    QByteArray out;
    for (qsizetype at = 0; at < all.size(); at += 76)
        out += all.mid(at, 76) + "\r\n";
    return out;
}

// Folds at blanks so no line passes 78 bytes where it can be helped.
QByteArray folded(const QByteArray &line)
{
    QByteArray out;
    qsizetype lineStart = 0;
    qsizetype at = 0;
    while (at < line.size()) {
        // The search starts one past at, because after the first round at itself sits on a blank
        // and would be found again.
        qsizetype blank = line.indexOf(' ', at + 1);
        if (blank < 0) blank = line.size();
        // The second condition prevents a fold while the current line is still empty, which would
        // put a bare line break at the start of the header.
        if (out.size() - lineStart + (blank - at) > 78 && out.size() > lineStart + 1) {
            out += "\r\n";
            lineStart = out.size();
            ++at; // the blank becomes the continuation's first byte
            out += ' ';
        }
        out += line.mid(at, blank - at);
        at = blank;
    }
    return out + "\r\n";
}

} // namespace

// A count of 0 gives an empty string; callers that go on to change the first character ask for at
// least one word.
QString Generator::words(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i) text += u' ';
        if (chance(4))
            text += QString::fromUtf16(accentedWords[pick(std::size(accentedWords))]);
        else
            text += QLatin1String(englishWords[pick(std::size(englishWords))]);
    }
    return text;
}

QString Generator::japanese(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::fromUtf16(japanesePhrases[pick(std::size(japanesePhrases))]);
    return text;
}

// Ends each paragraph with an empty line, the separator htmlPart() later splits on. The quoted
// reply and the signature use single line feeds, so they stay together as lines of one block.
QString Generator::paragraphs(int count, bool isJapanese)
{
    QString text;
    for (int p = 0; p < count; ++p) {
        QString paragraph = isJapanese ? japanese(between(2, 8)) : words(between(15, 90));
        // Needs a non-empty paragraph, which the lower bounds of 2 phrases and 15 words guarantee.
        paragraph[0] = paragraph[0].toUpper();
        text += paragraph + (isJapanese ? QString() : QStringLiteral(".")) + QStringLiteral("\n\n");
    }
    if (chance(40)) {
        // A quoted reply below the text.
        text += QStringLiteral("On Monday, someone wrote:\n");
        for (int i = between(2, 12); i > 0; --i)
            text += QStringLiteral("> ") + words(between(4, 11)) + u'\n';
    }
    return text + QStringLiteral("\n-- \n") + QLatin1String(firstNames[pick(12)]) + u'\n';
}

// Text lines of at most 72 characters, CR LF ended.
QByteArray Generator::wrapped(const QString &text)
{
    QString out;
    for (const QString &line : text.split(u'\n')) {
        qsizetype start = 0;
        while (line.size() - start > 72) {
            // The search may find a blank at offset 72 exactly, which still leaves a line of 72
            // characters in front of it.
            qsizetype cut = line.lastIndexOf(u' ', start + 72);
            // Without a usable blank, as in Japanese text, the line is cut hard at 72 characters.
            // This also keeps the loop moving, since start would otherwise not advance.
            if (cut <= start) cut = start + 72;
            out += line.mid(start, cut - start) + QStringLiteral("\r\n");
            // The blank at a break is dropped, while a hard cut must keep the character it falls
            // on.
            start = cut < line.size() && line[cut] == u' ' ? cut + 1 : cut;
        }
        out += line.mid(start) + QStringLiteral("\r\n");
    }
    // split() yields one more piece than there are line feeds, so the last CR LF is surplus:
    // "a\nb" becomes "a\r\nb", with no line end added.
    out.chop(2);
    return out.toUtf8(); // re-encoded by the caller
}

// Encoded words of at most 75 bytes; each stands on its own (a stateful
// charset returns to ASCII inside every word).
QByteArray Generator::encodedWords(const QString &text, const QByteArray &charset)
{
    // Latin-1 always uses the Q form and the Japanese charsets always the B form; only UTF-8 draws
    // between the two.
    const bool isB = charset != "iso-8859-1" && (charset != "utf-8" || chance(50));
    // Counted in characters, with fewer for the Japanese charsets. Eight kanji in ISO-2022-JP take
    // 16 bytes plus two escape sequences of 3, so 22 bytes or 32 Base64 characters, and about 50
    // with the word's frame.
    const qsizetype chunk = charset == "iso-8859-1" || charset == "utf-8" ? 12 : 8;
    QByteArray out;
    for (qsizetype at = 0; at < text.size(); at += chunk) {
        const QByteArray bytes = encoded(text.mid(at, chunk), charset);
        QByteArray word = "=?" + charset + (isB ? "?B?" : "?Q?");
        if (isB) {
            word += bytes.toBase64();
        } else {
            for (char c : bytes) {
                const unsigned char u = static_cast<unsigned char>(c);
                if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
                    word += c;
                else if (c == ' ')
                    word += '_';
                else
                    word += '=' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
            }
        }
        out += (out.isEmpty() ? "" : " ") + word + "?=";
    }
    return out;
}

// Pure ASCII goes out as it is. Other text becomes UTF-8 encoded words, or in half the cases
// iso-8859-1 if each character fits in it. The Japanese flag skips these tests and picks one of
// the two Japanese charsets.
QByteArray Generator::headerText(const QString &text, bool isJapanese)
{
    if (isJapanese) return encodedWords(text, chance(60) ? "iso-2022-jp" : "shift_jis");
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 128;
    if (ascii) return text.toLatin1();
    bool latin1 = true;
    for (QChar c : text) latin1 = latin1 && c.unicode() < 256;
    return encodedWords(text, latin1 && chance(50) ? "iso-8859-1" : "utf-8");
}

// Picks one of several address spellings: bare, quoted name, trailing comment, encoded name or
// plain name. Draws 5 to 9 fall through to the plain form, making it half of the non-Japanese
// addresses. The display name is drawn apart from the local part, so the two need not agree.
QByteArray Generator::mailbox(bool isJapanese)
{
    const QByteArray local = QByteArray(firstNames[pick(12)]).toLower() + '.' +
                             QByteArray(lastNames[pick(10)]).toLower();
    const QByteArray spec = local + '@' + domains[pick(6)];
    const int form = isJapanese ? 4 : pick(10);
    if (form == 0) return spec;
    // The quotes are required here: an unquoted comma, as in Lee, Ann, would separate two
    // addresses.
    if (form == 1) return '"' + QByteArray(lastNames[pick(10)]) + ", " + firstNames[pick(12)] +
                          "\" <" + spec + '>';
    if (form == 2) return spec + " (" + firstNames[pick(12)] + ')';
    if (form == 3)
        return headerText(QString::fromUtf16(foreignNames[pick(std::size(foreignNames))]), false) +
               " <" + spec + '>';
    if (form == 4)
        return headerText(QString::fromUtf16(japaneseNames[pick(std::size(japaneseNames))]), true) +
               " <" + spec + '>';
    return QByteArray(firstNames[pick(12)]) + ' ' + lastNames[pick(10)] + " <" + spec + '>';
}

QByteArray Generator::addressList(int count, bool isJapanese)
{
    QByteArray list;
    for (int i = 0; i < count; ++i)
        list += (i ? ", " : "") + mailbox(isJapanese && chance(50));
    return list;
}

// Joins a 32-bit and a 20-bit draw into one number of up to 52 bits, written in base 36. The
// widening to 64 bits must come before the shift, or the high bits would be lost.
QByteArray Generator::messageID()
{
    return '<' + QByteArray::number(quint64(m_random()) << 20 | m_random() % 1048576, 36) + '.' +
           QByteArray::number(m_random() % 100000) + '@' + domains[pick(6)] + '>';
}

// Days stop at 28 so that each month accepts them, and hours and minutes start at 10 so that they
// need no zero padding. The weekday is drawn independently of the date.
QByteArray Generator::date()
{
    QByteArray d = QByteArray(days[pick(7)]) + ", " + QByteArray::number(between(1, 28)) + ' ' +
                   months[pick(12)] + ' ' + QByteArray::number(between(2019, 2026)) + ' ' +
                   QByteArray::number(between(10, 23)) + ':' + QByteArray::number(between(10, 59)) +
                   ':' + QByteArray::number(between(10, 59)) + ' ';
    if (chance(5)) return d + "GMT";
    d += zones[pick(7)];
    return chance(15) ? d + " (UTC)" : d;
}

// Writes the headers from Received to MIME-Version and leaves the header block open, without the
// empty line. The caller must append something that begins with the content headers, which is why
// the part functions all start with Content-Type.
QByteArray Generator::envelope(int index, bool isJapanese, bool isList)
{
    QByteArray h;
    for (int i = between(1, 4); i > 0; --i)
        h += folded("Received: from mx" + QByteArray::number(pick(40)) + '.' + domains[pick(6)] +
                    " (mx.example.net [192.0.2." + QByteArray::number(pick(250)) +
                    "]) by mail.example.com with ESMTPS id " +
                    QByteArray::number(m_random(), 36) + " for <inbox@example.com>; " + date());
    if (chance(40))
        h += folded("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; s=sel; "
                    "h=from:to:subject:date:message-id; bh=" +
                    QByteArray::number(m_random(), 36).repeated(4).toBase64() + "; b=" +
                    QByteArray::number(m_random(), 16).repeated(8).toBase64());
    h += folded("From: " + mailbox(isJapanese));
    h += folded("To: " + addressList(chance(70) ? 1 : between(2, 8), isJapanese));
    if (chance(30)) h += folded("Cc: " + addressList(between(1, 5), isJapanese));
    QString subject = isJapanese ? japanese(between(1, 3)) : words(between(2, 10));
    subject[0] = subject[0].toUpper();
    // The second draw happens only if the first fails, so replies make up 35 percent and forwards
    // 10 percent of the remaining 65, or 6.5 percent.
    QByteArray prefix = chance(35) ? "Re: " : chance(10) ? "Fwd: " : "";
    if (isList) prefix = "[team-" + QByteArray::number(pick(20)) + "] " + prefix;
    // The prefix and the number stay outside the encoded words, so the message's position in the
    // corpus can be read from the raw subject even in Japanese mail.
    h += folded("Subject: " + prefix + headerText(subject, isJapanese) + " #" +
                QByteArray::number(index));
    h += "Date: " + date() + "\r\n";
    h += "Message-ID: " + messageID() + "\r\n";
    if (!prefix.isEmpty() || isList) {
        // A thread: long ones run to dozens of ids.
        const int length = chance(15) ? between(20, 80) : between(1, 8);
        QByteArray references = "References:";
        // The ids are freshly drawn and do not refer to other messages of the corpus, so these
        // headers exercise parsing rather than real threads.
        for (int i = 0; i < length; ++i) references += ' ' + messageID();
        h += folded(references);
        h += "In-Reply-To: " + messageID() + "\r\n";
    }
    if (isList) {
        h += "List-Id: Team list <team.lists.example.org>\r\n";
        h += "List-Unsubscribe: <mailto:team-leave@lists.example.org>\r\n";
        h += "Precedence: list\r\n";
    }
    if (chance(50)) h += "X-Mailer: Mailer " + QByteArray::number(pick(9)) + ".0\r\n";
    return h + "MIME-Version: 1.0\r\n";
}

// The sequence "=_" cannot occur in Base64 or quoted-printable output, where "=" is followed only
// by hex digits or a line break, so such a body cannot contain the delimiter. The "=" also means
// the value must be quoted in the header, as multipart() does.
QByteArray Generator::boundary()
{
    return "----=_Part_" + QByteArray::number(m_random(), 16) + '_' +
           QByteArray::number(m_random(), 16);
}

QByteArray Generator::randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    // One draw fills four bytes, lowest byte first, so the data does not depend on the machine's
    // byte order. The inner bound handles the remainder: a size of 6 takes two draws and uses two
    // bytes of the second.
    for (int i = 0; i < size; i += 4) {
        const quint32 r = m_random();
        for (int k = 0; k < 4 && i + k < size; ++k) data[i + k] = char(r >> (8 * k));
    }
    return data;
}

// Returns content headers, the empty line and the body, so the result fits both after envelope()
// and after a multipart delimiter. The encoding must suit the charset: ISO-2022-JP uses only 7-bit
// bytes and can be sent as 7bit, while Shift_JIS goes as Base64.
QByteArray Generator::textPart(const QString &text, bool isJapanese)
{
    QByteArray charset = isJapanese ? "iso-2022-jp" : chance(30) ? "iso-8859-1" : "utf-8";
    QByteArray cte = "7bit";
    QByteArray body;
    if (isJapanese) {
        if (chance(30)) {
            charset = "shift_jis";
            cte = "base64";
            body = base64Lines(encoded(QString::fromUtf8(wrapped(text)), charset));
        } else {
            body = encoded(QString::fromUtf8(wrapped(text)), charset) + "\r\n";
        }
    } else {
        const QByteArray bytes = encoded(QString::fromUtf8(wrapped(text)), charset);
        // Six in ten parts become quoted-printable, two 8bit and two Base64.
        const int which = pick(10);
        if (which < 6) {
            cte = "quoted-printable";
            body = qpEncoded(bytes) + "\r\n";
        } else if (which < 8) {
            cte = "8bit";
            body = bytes + "\r\n";
        } else {
            cte = "base64";
            body = base64Lines(bytes);
        }
    }
    const QByteArray format = chance(30) && !isJapanese ? "; format=flowed" : "";
    // A charset parameter may be written with or without quotes, and both forms occur here.
    return "Content-Type: text/plain; charset=" + (chance(20) ? '"' + charset + '"' : charset) +
           format + "\r\nContent-Transfer-Encoding: " + cte + "\r\n\r\n" + body;
}

// Makes one block per paragraph and always declares UTF-8, for Japanese text too.
QByteArray Generator::htmlPart(const QString &text)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                  "<style>p{font-family:sans-serif;margin:0 0 1em}</style>"
                                  "</head><body>\n");
    for (const QString &paragraph : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        // Escaping has to come before the line breaks are inserted, or the br tags themselves
        // would be escaped.
        QString p = paragraph.toHtmlEscaped();
        p.replace(u'\n', QStringLiteral("<br>\n"));
        html += QStringLiteral("<div class=\"para\"><p style=\"color:#222\">") + p +
                QStringLiteral("</p></div>\n");
    }
    html += QStringLiteral("<table><tr><td><a href=\"https://www.example.com/\">example</a></td>"
                           "</tr></table></body></html>\n");
    // qpEncoded() takes only CR LF as a line end; with bare line feeds the whole page would become
    // one line full of =0A.
    const QByteArray bytes = html.toUtf8().replace("\n", "\r\n");
    if (chance(75))
        return "Content-Type: text/html; charset=utf-8\r\n"
               "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
               qpEncoded(bytes) + "\r\n";
    return "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64Lines(bytes);
}

QByteArray Generator::attachment()
{
    static const char *const kinds[][3] = {
        {"application/pdf", "report", "pdf"}, {"image/jpeg", "photo", "jpg"},
        {"image/png", "chart", "png"}, {"application/vnd.ms-excel", "figures", "xls"},
        {"application/zip", "archive", "zip"}, {"text/csv", "export", "csv"},
        {"text/calendar", "invite", "ics"}};
    const auto &kind = kinds[pick(std::size(kinds))];
    // Mostly small files, now and then a large one.
    const int size = chance(97) ? between(1000, 16000) : between(40000, 200000);
    QString name = QLatin1String(kind[1]) + u'-' + QString::number(pick(1000)) + u'.' +
                   QLatin1String(kind[2]);
    if (chance(15)) name = QString::fromUtf16(u"Übersicht ") + name;
    // A name that is not ASCII becomes encoded words inside the quoted parameter. "Übersicht
    // report-7.pdf" has 22 characters and so needs two words of up to 12.
    const QByteArray encodedName = headerText(name, false);
    const QByteArray quotedName = '"' + encodedName + '"';
    QByteArray headers = "Content-Type: " + QByteArray(kind[0]) + "; name=" + quotedName +
                         "\r\nContent-Disposition: attachment; filename=" + quotedName + "\r\n";
    if (QByteArray(kind[0]).startsWith("text/")) {
        QByteArray text;
        // Builds lines of cells separated by semicolons until a quarter of the drawn size is
        // reached: a size of 4000 stops at the first line that brings the text to 1000 bytes or
        // more.
        while (text.size() < size / 4)
            text += words(between(3, 12)).toUtf8().replace(' ', ';') + "\r\n";
        return headers + "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + qpEncoded(text) +
               "\r\n";
    }
    return headers + "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(randomBytes(size));
}

QByteArray Generator::inlineImage(const QByteArray &cid)
{
    return "Content-Type: image/png\r\nContent-ID: <" + cid +
           ">\r\nContent-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64Lines(randomBytes(between(1500, 15000)));
}

QByteArray Generator::multipart(const QByteArray &subType, const QList<QByteArray> &parts,
                                const QByteArray &extra)
{
    const QByteArray b = boundary();
    QByteArray out = "Content-Type: multipart/" + subType + ";" + extra + "\r\n\tboundary=\"" + b +
                     "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n";
    // The line break before each delimiter belongs to the delimiter and not to the part before it,
    // so it is written even if the part already ends in one. Each part must bring its own headers
    // and empty line.
    for (const QByteArray &part : parts) out += "\r\n--" + b + "\r\n" + part;
    return out + "\r\n--" + b + "--\r\n";
}

// A message broken in one of the ways real mail is.
QByteArray Generator::malformed(const QByteArray &headers, const QString &text)
{
    const QByteArray body = text.toUtf8().replace("\n", "\r\n");
    switch (pick(8)) {
    case 0: { // closing delimiter missing, message cut short
        const QByteArray m = headers + multipart("mixed", {textPart(text, false), attachment()});
        // Keeping three quarters of the bytes always removes the closing delimiter at the end; a
        // message of 4000 bytes keeps 3000.
        return m.left(m.size() * 3 / 4);
    }
    case 1: // the boundary never shows
        return headers + "Content-Type: multipart/alternative; boundary=\"nowhere\"\r\n\r\n" + body;
    case 2: // Base64 with junk and a bad length
        return headers + "Content-Type: text/plain; charset=utf-8\r\n"
                         "Content-Transfer-Encoding: base64\r\n\r\n" +
               base64Lines(body).replace('A', '*').chopped(3) + "\r\n";
    case 3: // unterminated and unknown-charset encoded words, 8-bit bytes in a header
        // These fields go in front of the normal envelope, so the message holds Subject, From and
        // To twice, with the broken ones first.
        return "Subject: =?utf-8?B?SGVsbG8gd29ybGQ\r\nFrom: =?x-unknown?Q?Someone?= "
               "<s@example.com>\r\nTo: J\xF6rg <j@example.de>\r\n" +
               headers + "\r\n" + body;
    case 4: // header lines without colon, bare LF line ends
        return QByteArray(headers + "this line has no colon\r\n\r\n" + body).replace("\r\n", "\n");
    case 5: // headers only, no empty line
        return headers;
    case 6: // garbage Date and address lists
        return "Date: Someday 45 Foo 99999 99:99\r\nTo: <<@@>>, ,, \"unterminated\r\n" +
               headers + "\r\n" + body;
    default: // a multipart within one using the same boundary
        return headers + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n\r\n" +
               body + "\r\n--b--\r\n--b--\r\n";
    }
}

// Draws a shape in thousandths: 400 plain, 80 Japanese, 200 alternative, 60 HTML, 160 with
// attachments, 50 newsletters, 45 forwarded and 5 malformed. The tests below run in rising order,
// so moving one limit changes the shares of both neighbours. Headers and text are drawn before the
// branch, whatever the shape.
QByteArray Generator::message(int index, Corpus &corpus)
{
    const int shape = pick(1000);
    const bool isJapanese = shape >= 400 && shape < 480;
    const bool isList = chance(20);
    const QByteArray headers = envelope(index, isJapanese, isList);
    const QString text = paragraphs(between(1, 7), isJapanese);
    auto record = [&](const char *name, QByteArray m) {
        ++corpus.shapes[name];
        // A quarter comes from stores that keep LF line ends.
        if (chance(25)) m.replace("\r\n", "\n");
        return m;
    };
    // A lambda, so that its parts are built, and their random draws taken, only for shapes that
    // use it.
    auto alternative = [&] { return multipart("alternative", {textPart(text, isJapanese), htmlPart(text)}); };
    if (shape < 480)
        return record(isJapanese ? "plain, Japanese" : "plain", headers + textPart(text, isJapanese));
    if (shape < 680) return record("alternative", headers + alternative());
    if (shape < 740)
        return record("html", headers + htmlPart(text));
    if (shape < 900) {
        QList<QByteArray> parts{chance(50) ? alternative() : textPart(text, false)};
        for (int i = between(1, 3); i > 0; --i) parts.append(attachment());
        return record("mixed with attachments", headers + multipart("mixed", parts));
    }
    if (shape < 950) {
        // The second image appends an x to this id, which keeps the two Content-IDs within the
        // message distinct.
        const QByteArray cid = "img" + QByteArray::number(pick(100000)) + "@example.com";
        const QByteArray related =
            multipart("related", {htmlPart(text), inlineImage(cid), inlineImage(cid + 'x')},
                      " type=\"text/html\";");
        return record("newsletter (alternative, related)",
                      headers + multipart("alternative", {textPart(text, false), related}));
    }
    if (shape < 995) {
        const QString inner = paragraphs(between(1, 4), false);
        // The inner message gets the same index as the outer one, so both subjects end in the same
        // number.
        QByteArray attached = envelope(index, false, false) +
                              (chance(50) ? multipart("alternative", {textPart(inner, false), htmlPart(inner)})
                                          : textPart(inner, false));
        return record("forwarded message",
                      headers + multipart("mixed", {textPart(text, false),
                                                    "Content-Type: message/rfc822\r\n"
                                                    "Content-Disposition: inline\r\n\r\n" + attached}));
    }
    // Counted by hand because record() may rewrite the line ends, while a malformed message keeps
    // exactly those its case produced.
    ++corpus.shapes["malformed"];
    return malformed(headers, text);
}

// count must not be negative, as it is converted to an unsigned size for the reservation. The byte
// total is taken after the line ends are settled, so it matches the stored messages.
Corpus generateCorpus(int count, unsigned seed)
{
    Corpus corpus;
    Generator generator(seed);
    corpus.messages.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        corpus.messages.push_back(generator.message(i, corpus));
        corpus.bytes += corpus.messages.back().size();
    }
    return corpus;
}

// Yields the same messages as generateCorpus() for the same count and seed, but holds only one at
// a time, which suits counts too large for memory. The shape counts are needed by message() and
// dropped here.
void forEachCorpusMessage(int count, unsigned seed, const std::function<void(const QByteArray &)> &take)
{
    Corpus shapes;
    Generator generator(seed);
    for (int i = 0; i < count; ++i)
        take(generator.message(i, shapes));
}

// Stops at the first failure and leaves the files already written. Files of the same name are
// overwritten, but other .eml files in the directory stay and would be picked up by readCorpus().
bool writeCorpus(const Corpus &corpus, const QString &directory)
{
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(directory));
        return false;
    }
    for (size_t i = 0; i < corpus.messages.size(); ++i) {
        // The zero padding makes name order equal index order, on which readCorpus() relies:
        // message 42 becomes 000042.eml. This holds up to 999999.
        QFile file(QDir(directory).filePath(QString::asprintf("%06zu.eml", i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(corpus.messages[i]) != corpus.messages[i].size()) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file.fileName()),
                         qPrintable(file.errorString()));
            return false;
        }
    }
    return true;
}

// Fills in only the messages and their byte total; the shape counts stay empty, since the files do
// not record them. A missing directory gives an empty corpus.
Corpus readCorpus(const QString &directory)
{
    Corpus corpus;
    const QDir dir(directory);
    for (const QString &name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        // An unreadable file is skipped without a message, so the corpus may hold fewer messages
        // than the directory has files.
        if (!file.open(QIODevice::ReadOnly)) continue;
        corpus.messages.push_back(file.readAll());
        corpus.bytes += corpus.messages.back().size();
    }
    return corpus;
}

} // namespace bench
