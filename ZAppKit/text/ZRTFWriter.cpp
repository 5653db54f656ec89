/*
 * Turns a stretch of a QTextDocument into RTF bytes in one pass over its blocks and their
 * fragments. Each fragment becomes a group of its own, holding its character controls and its
 * escaped text. While the body is built, the font and colour tables collect what the runs refer to
 * and give out the numbers. The header that defines those numbers can therefore be written only
 * once the body is complete, although it precedes the body in the output.
 */
#include "ZAppKit/text/ZRTFWriter.h"

#include "ZAppKit/text/ZAttributedStringExtensions.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <cmath>

namespace {

void appendEscaped(QByteArray &out, QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\': out += "\\\\"; break;
        case u'{': out += "\\{"; break;
        case u'}': out += "\\}"; break;
        case u'\t': out += "\\tab "; break;
        case u'\n':
        case 0x2028: out += "\\line "; break;
        case 0xFFFC: break; // an attachment: RTF has no place for it
        default:
            // Other control characters are dropped, as they have no meaning as RTF text.
            if (u < 0x20)
                break;
            if (u < 0x80)
                out += char(u);
            else
                // Signed 16-bit, as RTF readers take it; "?" for readers
                // without Unicode.
                out += "\\u" + QByteArray::number(qint16(u)) + "?";
        }
    }
}

// A semicolon ends an entry of the font table, so one inside a name would cut the entry short.
QByteArray escapedName(const QString &name)
{
    QByteArray out;
    appendEscaped(out, name);
    out.replace(';', "");
    return out;
}

// Tables of the document's fonts and colours, numbered as RTF refers to them.
class ZRTFTables {
public:
    // The number is the family's position in m_fontOrder, the order in which header() writes the
    // entries. The hash only speeds up the lookup, so the two must grow together.
    int font(const QString &family)
    {
        const auto found = m_fonts.constFind(family);
        if (found != m_fonts.cend())
            return *found;
        const int index = int(m_fontOrder.size());
        m_fonts.insert(family, index);
        m_fontOrder.append(family);
        return index;
    }
    // 0 is the reader's default colour.
    int colour(const QColor &colour)
    {
        // rgb() drops the alpha, so colours that differ only in opacity share an entry.
        const QRgb rgb = colour.rgb();
        const int index = int(m_colourOrder.indexOf(rgb));
        if (index >= 0)
            return index + 1;
        m_colourOrder.append(rgb);
        return int(m_colourOrder.size());
    }
    QByteArray header() const
    {
        QByteArray out = "{\\fonttbl";
        for (qsizetype i = 0; i < m_fontOrder.size(); ++i)
            out += "{\\f" + QByteArray::number(i) + "\\fnil " + escapedName(m_fontOrder.at(i)) + ";}";
        // The lone semicolon is entry 0, the default colour. That is why colour() returns the list
        // index plus one.
        out += "}\n{\\colortbl;";
        for (const QRgb rgb : m_colourOrder)
            out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) + "\\blue" +
                   QByteArray::number(qBlue(rgb)) + ";";
        out += "}\n";
        return out;
    }

private:
    QHash<QString, int> m_fonts;
    QList<QString> m_fontOrder;
    QList<QRgb> m_colourOrder;
};

// Half points, as \fs takes them.
int halfPoints(const QFont &font)
{
    if (font.pointSizeF() > 0)
        return int(std::lround(font.pointSizeF() * 2));
    // A pixel counts as 3/4 point: 16 pixels are 12 points, which gives 24.
    if (font.pixelSize() > 0)
        return int(std::lround(font.pixelSize() * 0.75 * 2));
    return 24;
}

// Only switches attributes on. The caller puts each run in a group, whose end switches them off
// again.
QByteArray characterControls(const QTextCharFormat &format, ZRTFTables &tables)
{
    const QFont font = format.font();
    QByteArray out = "\\f" + QByteArray::number(tables.font(font.family())) + "\\fs" +
                     QByteArray::number(halfPoints(font));
    if (font.bold())
        out += "\\b";
    if (font.italic())
        out += "\\i";
    if (font.underline())
        out += "\\ul";
    if (font.strikeOut())
        out += "\\strike";
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
        out += "\\cf" + QByteArray::number(tables.colour(format.foreground().color()));
    // The space ends the last control word; without it, text starting with a letter or digit would
    // be read as part of that word.
    return out + ' ';
}

QByteArray alignment(Qt::Alignment align)
{
    if (align & Qt::AlignHCenter)
        return "\\qc";
    if (align & Qt::AlignRight)
        return "\\qr";
    if (align & Qt::AlignJustify)
        return "\\qj";
    return "\\ql";
}

} // namespace

QByteArray ZRTFWriter::RTFFromRange(const QTextDocument &document, ZRange range)
{
    const qint64 length = zak::documentLength(&document);
    // The end is clamped from the start upwards, so it never precedes it. In a document of length
    // 10, location 8 and length 5 give 8 to 10.
    const qint64 start = std::clamp<qint64>(range.location, 0, length);
    const qint64 end = std::clamp<qint64>(range.location + std::max<qint64>(range.length, 0), start, length);
    ZRTFTables tables;
    // Registered first so that the default font gets number 0, which \deff0 names.
    tables.font(document.defaultFont().family());
    QByteArray body;
    bool firstBlock = true;
    // A block that begins exactly at the end still counts: it adds no text, but its \par keeps a
    // paragraph break that closes the range.
    for (QTextBlock block = document.findBlock(int(start)); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (block.position() + block.length() <= start)
            continue;
        if (!firstBlock)
            body += "\\par\n";
        firstBlock = false;
        // \pard resets the paragraph settings, so the alignment of the block before does not carry
        // over.
        body += "\\pard" + alignment(block.blockFormat().alignment()) + ' ';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Cuts the fragment to the range: one at 10 with length 5, in a range of 12 to 14,
            // gives mid(2, 2).
            const qint64 from = std::max<qint64>(fragment.position(), start);
            const qint64 to = std::min<qint64>(fragment.position() + fragment.length(), end);
            if (from >= to)
                continue;
            const QString text = fragment.text().mid(from - fragment.position(), to - from);
            const QTextCharFormat format = fragment.charFormat();
            QByteArray run = "{" + characterControls(format, tables);
            appendEscaped(run, text);
            run += "}";
            if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                QByteArray href;
                appendEscaped(href, format.anchorHref());
                // Quotes delimit the address in the field instruction, so one within it must not
                // appear as such.
                href.replace('"', "%22");
                run = "{\\field{\\*\\fldinst{HYPERLINK \"" + href + "\"}}{\\fldrslt" + run + "}}";
            }
            body += run;
        }
    }
    return "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n" + tables.header() + body + "\n}\n";
}

QByteArray ZRTFWriter::RTFFromDocument(const QTextDocument &document)
{
    return RTFFromRange(document, ZRange(0, zak::documentLength(&document)));
}
