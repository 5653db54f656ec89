/*
 * Stores the viewer's settings in the property holder and turns some of them into the style sheet
 * for HTML mail. A setter whose value fills a placeholder returns early on an equal value, then
 * stores, then rewrites the sheet if the file exists. The sheet is first written when its location
 * is asked for. Link colour, quote colours and the quote character set are cached, so their
 * setters must renew or drop the cache before anything reads the value again.
 */
#include "Ostrel/core/ZMessageViewerProperty.h"

#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZArchivedColor.h"
#include "Ostrel/core/ZWebEngineLink.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/extensions/ZColorExtensions.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSaveFile>

namespace {
namespace viewerkeys {
const QString fixedPitchForPlainText = QStringLiteral("UseFixedPitchFontForPlainText");
const QString printerFontName = QStringLiteral("PrinterFontName");
const QString printerFontSize = QStringLiteral("PrinterFontSize");
const QString linkColor = QStringLiteral("LinkColor");
const QString underlineLinks = QStringLiteral("UnderlineLinks");
const QString imageMaxWidth = QStringLiteral("ImageMaxWidth");
const QString colorQuotedText = QStringLiteral("UseColorQuotedText");
const QString quoteCharacters = QStringLiteral("QuoteCharacters");
const QString tabWidth = QStringLiteral("TabWidth");
const QString lineSpacing = QStringLiteral("LineSpacingMultiple");
const QString foregroundColor = QStringLiteral("ForegroundColor");
const QString backgroundColor = QStringLiteral("BackgroundColor");
} // namespace viewerkeys

const QString styleSheetFileName = QStringLiteral("userStyleSheet.css");

QString quoteColorKey(qint64 depth)
{
    return QStringLiteral("ColorForQuotedDepth %1").arg(depth);
}

bool isStyleSheetTokenCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// Replaces each occurrence of the token that stands as a whole word, so
// "blockquote-color1" leaves "blockquote-color10" alone; answers whether
// there was one.
bool replaceStyleSheetToken(QString &text, const QString &token, const QString &replacement)
{
    bool found = false;
    qsizetype from = 0;
    while ((from = text.indexOf(token, from)) >= 0) {
        const qsizetype end = from + token.size();
        const bool whole = (from == 0 || !isStyleSheetTokenCharacter(text.at(from - 1))) &&
                           (end == text.size() || !isStyleSheetTokenCharacter(text.at(end)));
        if (!whole) {
            // Moves on by one character, not by the token's length, so that an occurrence
            // overlapping the rejected one is still found.
            ++from;
            continue;
        }
        text.replace(from, token.size(), replacement);
        // Resumes behind the inserted text. Searching it again would never end if a replacement,
        // such as the freely chosen image width, contained its own token.
        from += replacement.size();
        found = true;
    }
    return found;
}

// Six lower-case hexadecimal digits; the template writes the "#".
QString styleSheetColor(const QColor &color)
{
    return color.isValid() ? zak::ZAK_hexadecimalCode(color).mid(1) : QString();
}

} // namespace

Z_DEFINE_CLASS(ZMessageViewerProperty, ZViewBasicProperty, 0) {}

ZMessageViewerProperty::ZMessageViewerProperty(const QVariantMap &properties)
    : ZViewBasicProperty(properties)
{
}

void ZMessageViewerProperty::getDefaultProperties(QVariantMap &defaults) const
{
    // The base class goes first, so an entry inserted below replaces one it made under the same
    // key.
    ZViewBasicProperty::getDefaultProperties(defaults);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    defaults.insert(viewerkeys::fixedPitchForPlainText, true);
    defaults.insert(viewerkeys::printerFontName, fixed.family());
    // pointSizeF() is -1 for a font whose size is set in pixels; 12 points stand in then.
    defaults.insert(viewerkeys::printerFontSize,
                    fixed.pointSizeF() > 0 ? fixed.pointSizeF() : 12.0);
    defaults.insert(viewerkeys::linkColor, ZArchivedColor::archivedData(QColor(Qt::blue)));
    defaults.insert(viewerkeys::underlineLinks, true);
    defaults.insert(viewerkeys::imageMaxWidth, QStringLiteral("100%"));
    defaults.insert(viewerkeys::colorQuotedText, true);
    // The default depths must follow each other from 1 without a gap, because quoteColorCache()
    // stops reading at the first depth that has no colour.
    defaults.insert(quoteColorKey(1), ZArchivedColor::archivedData(QColor(Qt::blue)));
    defaults.insert(quoteColorKey(2), ZArchivedColor::archivedData(QColor(Qt::green)));
    defaults.insert(quoteColorKey(3), ZArchivedColor::archivedData(QColor(Qt::red)));
    defaults.insert(viewerkeys::quoteCharacters, QStringLiteral(">"));
    defaults.insert(viewerkeys::tabWidth, quint64(4));
    defaults.insert(viewerkeys::lineSpacing, 0.25);
}

bool ZMessageViewerProperty::usesFixedPitchFontForPlainText() const
{
    return boolForKey(viewerkeys::fixedPitchForPlainText);
}

// Only stores: this setting fills no placeholder of the style sheet. The same holds for the
// printer font, quote characters, tab width and line spacing.
void ZMessageViewerProperty::setUsesFixedPitchFontForPlainText(bool uses)
{
    setBool(uses, viewerkeys::fixedPitchForPlainText);
}

QString ZMessageViewerProperty::printerFontName() const
{
    return stringForKey(viewerkeys::printerFontName);
}

void ZMessageViewerProperty::setPrinterFontName(const QString &name)
{
    setObject(name, viewerkeys::printerFontName);
}

double ZMessageViewerProperty::printerFontSize() const
{
    return doubleForKey(viewerkeys::printerFontSize);
}

void ZMessageViewerProperty::setPrinterFontSize(double size)
{
    setDouble(size, viewerkeys::printerFontSize);
}

QFont ZMessageViewerProperty::printerFont() const
{
    return fontForKeys(viewerkeys::printerFontName, viewerkeys::printerFontSize,
                       QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

QColor ZMessageViewerProperty::linkColor()
{
    return cachedColor(_linkColor, viewerkeys::linkColor);
}

void ZMessageViewerProperty::setLinkColor(const QColor &color)
{
    // The comparison spares a file write and an emptied web cache when nothing changed.
    if (color == linkColor()) return;
    // Must come before the rewrite, which reads the colour back through linkColor(). The other
    // setters that rewrite the sheet keep the same order.
    storeCachedColor(_linkColor, viewerkeys::linkColor, color);
    updateUserStyleSheetIfPresent();
}

bool ZMessageViewerProperty::underlinesLinks() const
{
    return boolForKey(viewerkeys::underlineLinks);
}

void ZMessageViewerProperty::setUnderlinesLinks(bool underlines)
{
    if (underlines == underlinesLinks()) return;
    setBool(underlines, viewerkeys::underlineLinks);
    updateUserStyleSheetIfPresent();
}

QString ZMessageViewerProperty::imageMaxWidth() const
{
    return stringForKey(viewerkeys::imageMaxWidth);
}

void ZMessageViewerProperty::setImageMaxWidth(const QString &width)
{
    if (width == imageMaxWidth()) return;
    setObject(width, viewerkeys::imageMaxWidth);
    updateUserStyleSheetIfPresent();
}

bool ZMessageViewerProperty::usesColorQuotedText() const
{
    return boolForKey(viewerkeys::colorQuotedText);
}

void ZMessageViewerProperty::setUsesColorQuotedText(bool uses)
{
    if (uses == usesColorQuotedText()) return;
    setBool(uses, viewerkeys::colorQuotedText);
    updateUserStyleSheetIfPresent();
}

QString ZMessageViewerProperty::quoteCharacters() const
{
    return stringForKey(viewerkeys::quoteCharacters);
}

void ZMessageViewerProperty::setQuoteCharacters(const QString &characters)
{
    // Drops the set built from the former characters; quoteCharacterSet() builds the new one when
    // next asked.
    _quoteCharacterSetCache.reset();
    setObject(characters, viewerkeys::quoteCharacters);
}

ZCharacterSet ZMessageViewerProperty::quoteCharacterSet()
{
    if (!_quoteCharacterSetCache)
        _quoteCharacterSetCache =
            ZCharacterSet::characterSetWithCharactersInString(quoteCharacters());
    return *_quoteCharacterSetCache;
}

quint64 ZMessageViewerProperty::tabWidth() const
{
    return unsignedIntegerForKey(viewerkeys::tabWidth);
}

void ZMessageViewerProperty::setTabWidth(quint64 width)
{
    setUnsignedInteger(width, viewerkeys::tabWidth);
}

double ZMessageViewerProperty::lineSpacingMultiple() const
{
    return doubleForKey(viewerkeys::lineSpacing);
}

void ZMessageViewerProperty::setLineSpacingMultiple(double multiple)
{
    setDouble(multiple, viewerkeys::lineSpacing);
}

const QList<QColor> &ZMessageViewerProperty::quoteColorCache()
{
    if (!_quoteColorCache) {
        // The invalid colour at index 0 makes the index equal the depth, so the number of usable
        // colours is the size less one.
        QList<QColor> colors{QColor()};
        for (qint64 depth = 1;; ++depth) {
            const QColor color =
                codingObjectForKey(quoteColorKey(depth)).value<QColor>();
            // Ends at the first gap: with colours for depths 1, 2, 3 and 5 the list stops at 3,
            // and the one for 5 stays unused until depth 4 has a colour.
            if (!color.isValid()) break;
            colors.append(color);
        }
        _quoteColorCache = colors;
    }
    // The reference points into the cache and holds only until setColor() resets it.
    return *_quoteColorCache;
}

QColor ZMessageViewerProperty::colorForQuotedDepth(qint64 depth)
{
    if (depth < 0) return QColor();
    if (depth == 0) return foregroundColor();
    const QList<QColor> &colors = quoteColorCache();
    const qint64 count = colors.size() - 1;
    // Also keeps the modulo below from dividing by zero.
    if (count == 0) return QColor();
    if (depth <= count) return colors.at(depth);
    // Deeper quotes repeat the colours in turn. With three colours, depth 4 leaves 1 and takes the
    // first, depth 5 the second, and depth 6 leaves 0 and takes the third.
    const qint64 remainder = depth % count;
    return colors.at(remainder == 0 ? count : remainder);
}

void ZMessageViewerProperty::setColor(const QColor &color, qint64 depth)
{
    // Compares with the colour the depth shows, which may be a repeated one: with blue, green and
    // red in use, depth 4 already answers blue, so setting it to blue stores nothing.
    if (depth < 1 || color == colorForQuotedDepth(depth)) return;
    setCodingObject(QVariant::fromValue(color), quoteColorKey(depth));
    // Still the count from before the store, since the comparison above has filled the cache.
    const qint64 cached = quoteColorCache().size() - 1;
    // With three colours in use, depth 4 extends the run and goes on to the reset. Depth 6 is
    // stored but can't be shown while 4 and 5 are missing, so cache and sheet stay as they are.
    if (depth > cached + 1) return;
    // Must precede the rewrite, which would otherwise fill in the former colours.
    _quoteColorCache.reset();
    updateUserStyleSheetIfPresent();
}

void ZMessageViewerProperty::setForegroundColor(const QColor &color)
{
    if (color == foregroundColor()) return;
    ZViewBasicProperty::setForegroundColor(color);
    updateUserStyleSheetIfPresent();
}

void ZMessageViewerProperty::setBackgroundColor(const QColor &color)
{
    if (color == backgroundColor()) return;
    ZViewBasicProperty::setBackgroundColor(color);
    updateUserStyleSheetIfPresent();
}

QUrl ZMessageViewerProperty::userStyleSheetLocation()
{
    const QString path = userStyleSheetPath();
    if (path.isEmpty()) return QUrl();
    // An existing file is taken as current, because the setters rewrite it on each change of its
    // inputs.
    if (!QFileInfo::exists(path)) updateUserStyleSheetWithPath(path);
    return QFileInfo::exists(path) ? QUrl::fromLocalFile(path) : QUrl();
}

QString ZMessageViewerProperty::userStyleSheetWithTemplate(const QString &templateText)
{
    QString sheet = templateText;
    replaceStyleSheetToken(sheet, QStringLiteral("body-color"), styleSheetColor(foregroundColor()));
    replaceStyleSheetToken(sheet, QStringLiteral("body-background-color"),
                           styleSheetColor(backgroundColor()));
    replaceStyleSheetToken(sheet, QStringLiteral("link-color"), styleSheetColor(linkColor()));
    replaceStyleSheetToken(sheet, QStringLiteral("link-text-decoration"),
                           underlinesLinks() ? QStringLiteral("underline")
                                             : QStringLiteral("none"));
    replaceStyleSheetToken(sheet, QStringLiteral("image-max-width"), imageMaxWidth());
    const bool colored = usesColorQuotedText();
    for (qint64 depth = 1;; ++depth) {
        // With quote colours off the loop still runs, so that the placeholders are removed and
        // don't remain in the sheet.
        const QString color = colored ? styleSheetColor(colorForQuotedDepth(depth)) : QString();
        // The template's own numbering ends the loop, not the number of colours, so depths beyond
        // them get repeated colours. A template with "blockquote-color1" and "blockquote-color3"
        // but no 2 would keep the last unfilled.
        if (!replaceStyleSheetToken(sheet, QStringLiteral("blockquote-color%1").arg(depth), color))
            break;
    }
    return sheet;
}

QString ZMessageViewerProperty::userStyleSheetTemplate()
{
    const std::shared_ptr<ZBundle> bundle = ZBundle::mainBundle();
    const QString path =
        bundle ? bundle->pathForResource(QStringLiteral("userStyleSheet"), QStringLiteral("css"))
               : QString();
    QFile file(path);
    // The null string tells updateUserStyleSheetWithPath() that there is no template, and it then
    // leaves the file alone.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(file.readAll());
}

QString ZMessageViewerProperty::userStyleSheetPath()
{
    const QString folder = ZTemporaryFolderPath();
    // Without the check an empty folder would give a path in the root directory.
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + styleSheetFileName;
}

bool ZMessageViewerProperty::updateUserStyleSheetWithPath(const QString &path)
{
    const QString templateText = userStyleSheetTemplate();
    if (templateText.isNull()) return false;
    // Encoded as the template was decoded, so its untouched bytes come out unchanged.
    const QByteArray bytes = userStyleSheetWithTemplate(templateText).toLatin1();
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a reader finds the
    // former sheet or the whole new one, and a failure leaves the former.
    QSaveFile file(path);
    // Private before the first byte is in it.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        // Logged before cancelWriting(), which can replace the error text with its own.
        ZLog("Could not write the style sheet %@: %@", path, file.errorString());
        file.cancelWriting();
        return false;
    }
    // The path is the same after a rewrite, so the cache is emptied once the new file is in place.
    ZWebEngineLink::emptyWebKitCache();
    return true;
}

void ZMessageViewerProperty::updateUserStyleSheetIfPresent()
{
    const QString path = userStyleSheetPath();
    // Changes made before the sheet was first asked for write nothing; userStyleSheetLocation()
    // then creates it from the values of that moment.
    if (!path.isEmpty() && QFileInfo::exists(path)) updateUserStyleSheetWithPath(path);
}
