// Header text written as encoded words: runs of words that hold non-ASCII
// or line-break characters become B or Q words of at most 75 characters,
// split at grapheme-cluster boundaries.
#include "ZMessage/codecs/ZEncodedWords.h"

#include <QTextBoundaryFinder>

#include "Platform/text/ZCharacterSet.h"
#include "ZBasic/streams/ZBase64.h"
#include "ZBasic/support/ZCharacterSetExtensions.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

namespace zm {
namespace {

bool isSpecial(char16_t unit)
{
    return zb::ZB_nonASCIICharacterSet().characterIsMember(unit) ||
           zb::ZB_newlineCharacterSet().characterIsMember(unit);
}

bool hasSpecial(QStringView text)
{
    for (QChar c : text) {
        if (isSpecial(c.unicode()))
            return true;
    }
    return false;
}

// A mimeEncoding of 0 leaves the choice to the charset manager, and B is used when that answers 0
// too. Any other value that is not B counts as Q.
bool usesQ(const QString &charset, qint64 mimeEncoding)
{
    if (mimeEncoding == 0) {
        mimeEncoding = ZMimeCharsetManager::sharedMimeCharsetManager()
                           .defaultMimeHeaderEncodingForMimeCharsetName(charset);
        if (mimeEncoding == 0)
            return false;
    }
    return mimeEncoding != ZMimeHeaderEncodingB;
}

// The start of the grapheme cluster holding index, or the end of that cluster
// when it starts the text (a text can always be split somewhere unless it is
// one cluster, which gives 0).
qsizetype splitPoint(const QString &text, qsizetype index)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(index);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    qsizetype at = finder.position();
    if (at <= 0) {
        finder.setPosition(index);
        at = finder.toNextBoundary();
    }
    // A boundary at the very end would leave the second half empty, so it counts as no split: a
    // lone surrogate pair asked at index 1 steps back to 0, then forward to 2, its size, and gives
    // 0.
    return at > 0 && at < text.size() ? at : 0;
}

// Collects the words for one string in out. The charset, prefix and budget are fixed before the
// first add(), so every word it writes repeats the same prefix.
struct WordEncoder {
    QString charset;
    bool q;
    bool encodingWord;
    QByteArray prefix;
    qint64 budget;
    QByteArray out;

    QByteArray encodePiece(const QString &piece) const
    {
        // Null, unlike empty, means the conversion failed; only then is it tried again with the
        // third argument set.
        QByteArray bytes = dataUsingMimeCharset(piece, charset, false, false);
        if (bytes.isNull())
            bytes = dataUsingMimeCharset(piece, charset, true, false);
        if (q)
            return encodingWord ? dataByEncodingQuotedPrintableHeaderWord(bytes)
                                : dataByEncodingQuotedPrintableHeaderText(bytes);
        return zb::base64DataWithoutLineBreaks(bytes);
    }

    void add(const QString &piece)
    {
        QByteArray encoded = encodePiece(piece);
        // Size is judged on the encoded bytes, so a piece is encoded first and halved when too
        // long; the left half goes first to keep text order. A single cluster over the budget, or
        // a prefix that leaves no budget, is written whole and overlong.
        if (budget > 0 && piece.size() >= 2 && encoded.size() > budget) {
            const qsizetype at = splitPoint(piece, piece.size() / 2);
            if (at > 0) {
                add(piece.left(at));
                add(piece.mid(at));
                return;
            }
        }
        // Readers drop the blank space between adjacent encoded words, so this fold adds nothing
        // to the decoded text.
        if (!out.isEmpty())
            out += "\r\n ";
        out += prefix;
        out += encoded;
        out += "?=";
    }
};

// The nearest index, from included, whose character is a space or tab (blank true) or is neither
// (blank false); -1 when there is none.
qsizetype indexOfBlank(QStringView s, qsizetype from, bool blank, bool forward)
{
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    if (forward) {
        for (qsizetype i = from; i < s.size(); ++i) {
            if (isBlank(s[i]) == blank)
                return i;
        }
    } else {
        for (qsizetype i = qMin(from, s.size() - 1); i >= 0; --i) {
            if (isBlank(s[i]) == blank)
                return i;
        }
    }
    return -1;
}

} // namespace

QByteArray dataByEncodingWordWithMimeCharset(const QString &string, const QString &mimeCharset,
                                             qint64 mimeEncoding, bool encodingWord)
{
    if (!hasSpecial(string))
        return string.toLatin1();
    WordEncoder encoder;
    encoder.charset = mimeCharset.isEmpty() ? preferredMimeCharset(string) : mimeCharset;
    encoder.q = usesQ(encoder.charset, mimeEncoding);
    encoder.encodingWord = encodingWord;
    encoder.prefix = "=?" + encoder.charset.toLatin1() + (encoder.q ? "?Q?" : "?B?");
    // The 2 is for the closing "?=". With "=?UTF-8?B?" (10) and a limit of 75, 63 remain: 45 bytes
    // make 60 Base64 characters and fit, 48 make 64 and are split.
    encoder.budget = ZEncodedWordMaxLen - encoder.prefix.size() - 2;
    encoder.add(string);
    return encoder.out;
}

QByteArray dataByEncodingTextWithMimeCharset(const QString &string, const QString &mimeCharset,
                                             qint64 mimeEncoding)
{
    const qsizetype length = string.size();
    QByteArray out;
    qsizetype pendingStart = -1, pendingEnd = -1;
    // Writes the waiting stretch, if any. It must run before plain text is appended, or the output
    // would lose its order. With no charset given, each stretch gets its own preferred one.
    auto emitPending = [&]() {
        if (pendingStart >= 0)
            out += dataByEncodingWordWithMimeCharset(string.mid(pendingStart, pendingEnd - pendingStart),
                                                     mimeCharset, mimeEncoding, false);
        pendingStart = pendingEnd = -1;
    };
    qsizetype p = 0;
    while (p < length) {
        qsizetype special = -1;
        for (qsizetype i = p; i < length; ++i) {
            if (isSpecial(string.at(i).unicode())) {
                special = i;
                break;
            }
        }
        if (special < 0) {
            emitPending();
            out += string.mid(p).toLatin1();
            return out;
        }
        qsizetype stretchStart = p;
        const qsizetype blank = indexOfBlank(string, special, true, false);
        const qsizetype word = blank < 0 ? -1 : indexOfBlank(string, blank, false, false);
        // Plain words before the special one go out as they are, with one blank as separator;
        // further blanks are encoded so they survive. In "Hi  é" word is 1, so "Hi " is plain and
        // " é" is encoded.
        if (word >= p && word > p) {
            emitPending();
            out += string.mid(p, word + 2 - p).toLatin1();
            stretchStart = word + 2;
        }
        // The stretch stops before the last blank ahead of the next word, leaving that blank as
        // the separator. Trailing blanks with no word after them are encoded too.
        qsizetype stretchEnd = length;
        const qsizetype wordEnd = indexOfBlank(string, special, true, true);
        if (wordEnd >= 0) {
            const qsizetype next = indexOfBlank(string, wordEnd, false, true);
            if (next >= 0)
                stretchEnd = next - 1;
        }
        // A stretch still waiting is extended, not restarted, so neighbouring special words share
        // one encoding and keep the blank between them: "é ü" is encoded as a whole.
        if (pendingStart < 0)
            pendingStart = stretchStart;
        pendingEnd = stretchEnd;
        // stretchEnd lies past special, so each round advances.
        p = stretchEnd;
    }
    emitPending();
    return out;
}

} // namespace zm
