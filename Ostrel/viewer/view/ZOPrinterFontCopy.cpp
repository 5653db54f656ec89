/*
 * Produces a copy of a text document in one family and size, and hands over the images that go
 * with it. The copy is made in two steps, noting the format of each fragment and then rewriting
 * them all, with bold and italic limited to what the family's styles offer. Images are a separate
 * call because they belong to the document finally shown: printing first puts the copied text into
 * the printable view, then copies the images into that view's document.
 */
#include "Ostrel/viewer/view/ZOPrinterFontCopy.h"

#include <QFont>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <QVariant>
#include <vector>

namespace ostrel {

namespace {

struct FamilyTraits {
    bool bold = false;
    bool italic = false;
};

// Bold and italic are gathered over all styles separately, so a family with a bold and an italic
// face but no bold italic one has both. A family without styles has neither, and its text is set
// plain.
FamilyTraits traitsOf(const QString &family)
{
    FamilyTraits traits;
    for (const QString &style : QFontDatabase::styles(family)) {
        traits.bold = traits.bold || QFontDatabase::weight(family, style) >= QFont::DemiBold;
        // Oblique faces slant too (the database's italic() counts only italic).
        traits.italic = traits.italic || QFontDatabase::font(family, style, 12).style() != QFont::StyleNormal;
    }
    return traits;
}

} // namespace

std::unique_ptr<QTextDocument> ZOCopyInPrinterFont(const QTextDocument &text, const QFont &font)
{
    std::unique_ptr<QTextDocument> copy(text.clone());
    const FamilyTraits traits = traitsOf(font.family());
    // Formats are noted first: changing one fragment may merge it with the
    // next, which an iteration over fragments would then miss.
    struct Run {
        int start;
        // Exclusive: a fragment of 5 characters at position 10 runs from 10 to 15. The positions
        // stay valid while formats change, since no character is added or removed.
        int end;
        QTextCharFormat format;
    };
    std::vector<Run> runs;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                runs.push_back({fragment.position(), fragment.position() + fragment.length(), fragment.charFormat()});
        }
    }
    QTextCursor cursor(copy.get());
    cursor.beginEditBlock();
    for (Run &run : runs) {
        QTextCharFormat &format = run.format;
        const bool bold = format.fontWeight() >= QFont::DemiBold;
        const bool italic = format.fontItalic();
        // A pixel size, a relative size or a named style left in the format could override the
        // size and face set below.
        format.clearProperty(QTextFormat::FontPixelSize);
        format.clearProperty(QTextFormat::FontSizeAdjustment);
        format.clearProperty(QTextFormat::FontStyleName);
        format.setFontFamilies(QStringList{font.family()});
        // pointSizeF() is -1 for a font given in pixels; 12 points are used then.
        format.setFontPointSize(font.pointSizeF() > 0 ? font.pointSizeF() : 12.0);
        // Weights come down to two: DemiBold becomes Bold if the family has a bold face, and
        // Medium becomes Normal.
        format.setFontWeight(bold && traits.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(italic && traits.italic);
        cursor.setPosition(run.start);
        cursor.setPosition(run.end, QTextCursor::KeepAnchor);
        // Replaces the format instead of merging it, since a merge would keep the properties
        // cleared above. Colours and links survive because the noted format started from the
        // fragment's own.
        cursor.setCharFormat(format);
    }
    cursor.endEditBlock();
    return copy;
}

void copyImageResources(const QTextDocument &from, QTextDocument *to)
{
    for (QTextBlock block = from.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QUrl name(format.toImageFormat().name());
            if (name.isEmpty())
                continue;
            // Asked of the text's own document: its view answers from what
            // it loaded or may load.
            const QVariant image = from.resource(QTextDocument::ImageResource, name);
            if (image.isValid())
                to->addResource(QTextDocument::ImageResource, name, image);
        }
    }
}

} // namespace ostrel
