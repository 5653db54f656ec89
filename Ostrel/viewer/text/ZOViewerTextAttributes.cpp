/*
 * Builds the viewer's text styles from the settings as they are at each call, puts a style onto a
 * document, and reads the list of link schemes. Both styles come from viewerAttributes and differ
 * only in the choice of font. A field left unset is skipped when the style is applied, so missing
 * settings leave the document as it was. The scheme list, unlike the styles, is kept once read.
 */
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"

#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/messagetext/text/ZQuoting.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"

#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>

namespace ostrel {

QTextCharFormat ZOTextAttributes::charFormat() const
{
    QTextCharFormat format;
    // FontPropertiesAll sets every font property, also those the font leaves at their defaults, so
    // the merge replaces bold or italic already in the text.
    if (font)
        format.setFont(*font, QTextCharFormat::FontPropertiesAll);
    if (foregroundColor)
        format.setForeground(*foregroundColor);
    return format;
}

void ZOTextAttributes::applyTo(QTextDocument *document) const
{
    QTextCursor cursor(document);
    // The merges below work on the selection; without it they would not reach the whole text.
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(charFormat());
    if (paragraphStyle)
        cursor.mergeBlockFormat(*paragraphStyle);
    if (tabInterval > 0) {
        // The option is changed as a copy and put back, so the document's wrapping and alignment
        // survive.
        QTextOption option = document->defaultTextOption();
        option.setTabStopDistance(tabInterval);
        document->setDefaultTextOption(option);
    }
}

namespace {

ZOTextAttributes viewerAttributes(bool plainText)
{
    ZOTextAttributes attributes;
    const auto view = ZViewProperty::sharedProperty();
    const auto viewer = view ? view->messageViewerProperty() : nullptr;
    if (!viewer)
        return attributes;
    const QFont font = plainText && viewer->usesFixedPitchFontForPlainText() ? viewer->fixedPitchFont()
                                                                             : viewer->font();
    attributes.font = font;
    // Uses the font just chosen, so that tab stops fit the fixed-pitch font when that one is in
    // use.
    const ZPlainTextParagraphStyle style = defaultParagraphStyleWithTabIntervalForFont(
        font, viewer->lineSpacingMultiple(), viewer->tabWidth());
    attributes.paragraphStyle = style.blockFormat;
    attributes.tabInterval = style.tabInterval;
    const QColor color = viewer->foregroundColor();
    // An invalid colour counts as none and leaves the text's own colour alone.
    if (color.isValid())
        attributes.foregroundColor = color;
    return attributes;
}

} // namespace

ZOTextAttributes ZOViewerTextAttributes()
{
    return viewerAttributes(false);
}

ZOTextAttributes ZOViewerPlainTextAttributes()
{
    return viewerAttributes(true);
}

std::optional<QTextCharFormat> ZOLinkTextAttributes()
{
    return std::nullopt;
}

ZODisplayAttributes ZOViewerTextAttributesDictionary()
{
    ZODisplayAttributes attributes;
    attributes.textAttributes = ZOViewerTextAttributes();
    attributes.plainTextAttributes = ZOViewerPlainTextAttributes();
    return attributes;
}

QStringList linkSchemesFromFile(const QString &path)
{
    QStringList schemes;
    // A missing file is normal and passes without a log line; only a failed read is logged below.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return schemes;
    try {
        const QVariant list = ZPropertyList::readFile(path);
        if (list.metaType() != QMetaType::fromType<QVariantList>())
            return schemes;
        // Types are compared exactly because toString() would turn a number into text: of "http",
        // 8 and "", only "http" is kept.
        for (const QVariant &item : list.toList())
            if (item.metaType() == QMetaType::fromType<QString>() && !item.toString().isEmpty())
                schemes.append(item.toString());
    } catch (const ZException &exception) {
        ZLog("Could not read the link schemes '%@': %@", path, exception.reason());
    }
    return schemes;
}

const QStringList &ZOLinkSchemes()
{
    // An empty result is kept like any other, so a resource added later is not seen by this
    // process.
    static const QStringList schemes = [] {
        const auto bundle = ZBundle::mainBundle();
        return linkSchemesFromFile(bundle ? bundle->pathForResource(QStringLiteral("LinkSchemes"), QString())
                                          : QString());
    }();
    return schemes;
}

} // namespace ostrel
