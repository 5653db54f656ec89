/*
 * Walks the text line by line and lifts out the uuencoded blocks that decode, giving text runs and
 * files in their original order. Text is not copied as it is met: pendingStart and pendingEnd mark
 * the stretch still to be output, which is written before each decoded file and at the end. A
 * block that fails to decode only widens that stretch.
 */
#include "Ostrel/viewer/text/ZOSplitUUEncodedText.h"

#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZMessage/codecs/ZUUDecoder.h"

namespace ostrel {

namespace {

// The characters of the text as ASCII bytes; others are dropped.
QByteArray asciiBytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() < 0x80)
            bytes.append(char(c.unicode()));
    return bytes;
}

} // namespace

std::optional<QList<ZOTextRun>> ZOSplitUUEncodedText(const QString &text)
{
    if (text.isNull())
        return std::nullopt;
    QList<ZOTextRun> runs;
    if (text.isEmpty()) {
        runs.append(text);
        return runs;
    }
    const qsizetype length = text.size();
    qsizetype pendingStart = 0;
    qsizetype pendingEnd = 0;
    bool inside = false;
    qsizetype blockStart = 0;
    QString blockName;
    qsizetype lineStart = 0;
    while (lineStart < length) {
        // The line's contents end at CR or LF; the line end is CRLF, LF or CR.
        qsizetype contentsEnd = lineStart;
        while (contentsEnd < length && text[contentsEnd] != u'\n' && text[contentsEnd] != u'\r')
            ++contentsEnd;
        qsizetype lineEnd = contentsEnd;
        if (lineEnd < length) {
            // CRLF must be passed as one line end, or the text after a file would begin with a
            // stray LF.
            if (text[lineEnd] == u'\r' && lineEnd + 1 < length && text[lineEnd + 1] == u'\n')
                lineEnd += 2;
            else
                lineEnd += 1;
        }
        const QStringView contents = QStringView(text).mid(lineStart, contentsEnd - lineStart);
        if (!inside) {
            if (contents.startsWith(u"begin ")) {
                inside = true;
                blockStart = lineStart;
                // The search starts after "begin " and so finds the space behind the mode: "begin
                // 644 my file.txt" has it at 9, and the name is "my file.txt", inner spaces kept.
                // "begin 644" gives a null name.
                const qsizetype space = contents.indexOf(u' ', 6);
                blockName = space < 0 ? QString() : contents.mid(space + 1).toString();
            } else {
                pendingEnd = lineEnd;
            }
        } else if (contents.startsWith(u"end")) {
            inside = false;
            // The decoder gets the block up to and including the word "end", without the rest of
            // that line.
            const qsizetype blockEnd = lineStart + 3;
            const QByteArray decoded =
                ZUUDecoder(asciiBytes(QStringView(text).mid(blockStart, blockEnd - blockStart))).decodedData();
            if (!decoded.isNull()) {
                const QString name = preferredFileNameWithName(blockName);
                if (pendingEnd > pendingStart)
                    runs.append(text.mid(pendingStart, pendingEnd - pendingStart));
                runs.append(ZFileWrapper::regularFileWrapperWithContents(decoded, name));
                // Text resumes after the whole closing line, so neither the block nor its last
                // line end shows up in the next run.
                pendingStart = pendingEnd = lineEnd;
            } else {
                pendingEnd = lineEnd;
            }
        }
        lineStart = lineEnd;
    }
    // For a block never closed, pendingEnd still stands at its begin line; moving it to the end
    // returns those lines as text.
    if (inside)
        pendingEnd = length;
    if (pendingEnd > pendingStart)
        runs.append(text.mid(pendingStart, pendingEnd - pendingStart));
    return runs;
}

} // namespace ostrel
