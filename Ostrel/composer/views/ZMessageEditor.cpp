/*
 * Keeps a message text in the look the viewer settings ask for while it is edited, and handles
 * attachments, pasting, dragging and spelling around it. The document reports new text to
 * contentsDidChange, which has fixAttributesInRange compare it with the default formats and
 * rewrite what differs. m_fixing is set during such a rewrite, because the rewrite is itself
 * reported as a change. While an input method is composing, the range is noted instead and dealt
 * with in inputMethodEvent. Changed viewer settings and a new document send the whole text through
 * the same method; setNewPlainText inserts text already in its final formats and goes round it.
 */
#include "Ostrel/composer/views/ZMessageEditor.h"

#include "Ostrel/composer/views/ZSpellChecker.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Ostrel/messagetext/text/ZQuoting.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/support/ZBByteFormatter.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

std::shared_ptr<ZMessageViewerProperty> editorViewerProperty()
{
    return ZViewProperty::sharedProperty()->messageViewerProperty();
}

// Character formatting a message's text never keeps. Font and colour are
// set, not removed; other properties (the quote depth among them) stay.
constexpr int editorRemovedProperties[] = {
    QTextFormat::TextUnderlineStyle,  QTextFormat::TextUnderlineColor,    QTextFormat::TextVerticalAlignment,
    QTextFormat::TextBaselineOffset,  QTextFormat::TextSuperScriptBaseline, QTextFormat::TextSubScriptBaseline,
    QTextFormat::BackgroundBrush,     QTextFormat::FontKerning,           QTextFormat::FontLetterSpacing,
    QTextFormat::FontLetterSpacingType, QTextFormat::FontWordSpacing,     QTextFormat::IsAnchor,
    QTextFormat::AnchorHref,          QTextFormat::AnchorName,            QTextFormat::TextOutline,
    QTextFormat::FontStrikeOut,       QTextFormat::FontOverline,          QTextFormat::TextToolTip,
    QTextFormat::FontStretch,         QTextFormat::FontCapitalization,    QTextFormat::ForegroundBrush,
};

// Lines checked for spelling beyond those on screen, before and after.
constexpr int spellingMarginBlocks = 200;

QTextCharFormat editorNormalised(const QTextCharFormat &current, const QTextCharFormat &defaults)
{
    QTextCharFormat wanted = current;
    // Clearing comes first: the text colour is among the cleared properties and is put back by the
    // defaults when the settings have a valid one. Weight and slant need no clearing, since the
    // defaults carry a full set of font properties and overwrite them.
    for (int property : editorRemovedProperties) wanted.clearProperty(property);
    const auto properties = defaults.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) wanted.setProperty(it.key(), it.value());
    return wanted;
}

QTextBlockFormat editorNormalisedBlock(const QTextBlockFormat &current, const QTextBlockFormat &paragraph)
{
    // The paragraph style replaces the block's own; only the program's own
    // marks (user properties) stay.
    QTextBlockFormat wanted = paragraph;
    const auto properties = current.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        if (it.key() >= QTextFormat::UserProperty) wanted.setProperty(it.key(), it.value());
    return wanted;
}

// Formats compare their properties in the order they were set; what
// matters here is only which they are.
bool isSameFormat(const QTextFormat &a, const QTextFormat &b)
{
    return a.type() == b.type() && a.properties() == b.properties();
}

bool isEditorAttachment(const QTextCharFormat &format)
{
    return format.objectType() == zak::ZTextAttachmentObjectType;
}

QFont editorFontWithAntialiasing(QFont font, bool antialias)
{
    font.setStyleStrategy(antialias ? QFont::PreferDefault : QFont::NoAntialias);
    return font;
}

// What a cell is made from, besides the settings of the moment.
struct EditorCellSettings {
    bool showsImageContents = true;
    bool showsImageInfo = false;
    // Kept in lower case, because the file extension looked up in it is lowered too.
    QStringList shownImageTypes;
    QFont labelFont;
    QColor labelColor;
};

// Equal keys mean that a cell need not be made again. The key holds the wrapper's address, so
// another file gets its own, and the settings, so a changed label font or image option makes the
// old key differ.
QString editorCellKey(const ZFileWrapper &wrapper, const EditorCellSettings &settings)
{
    // The last three strings go into one arg call, so a "%5" inside one of them is not taken for a
    // placeholder.
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(quintptr(&wrapper))
        .arg(settings.showsImageContents)
        .arg(settings.showsImageInfo)
        .arg(settings.shownImageTypes.join(u','), settings.labelFont.toString(), settings.labelColor.name());
}

// The attachment with the cell the editor shows for it (the key of what it
// was made from included); the format itself when it has no file.
QTextCharFormat editorAttachmentWithCell(const QTextCharFormat &attachment, const EditorCellSettings &settings)
{
    const std::shared_ptr<ZFileWrapper> wrapper = zak::fileWrapperOfAttachment(attachment);
    if (!wrapper) return attachment;
    QTextCharFormat cell = attachment;
    const bool messageFile = ostrel::isMessageFile(*wrapper);
    std::optional<QByteArray> contents;
    // Contents stay unset for what is neither a message nor a regular file, such as a folder; its
    // label then has no size and no picture is tried.
    if (messageFile || wrapper->isRegularFile()) contents = wrapper->regularFileContents();
    const QString label = ZMessageEditor::attachmentLabel(*wrapper, contents);
    zak::setAllowsTextAttachmentView(&cell, false);
    cell.setProperty(zak::ZTextAttachmentCaptionFontProperty, settings.labelFont);
    if (settings.labelColor.isValid())
        cell.setProperty(zak::ZTextAttachmentCaptionColorProperty, settings.labelColor);
    else
        cell.clearProperty(zak::ZTextAttachmentCaptionColorProperty);
    cell.setProperty(ostrel::ZMessageEditorCellKeyProperty, editorCellKey(*wrapper, settings));
    if (messageFile) {
        zak::swapAttachmentCellWithAttributedString(&cell, label, QImage());
        return cell;
    }
    if (contents && settings.showsImageContents) {
        const QString extension = zb::pathExtension(wrapper->preferredFilename()).toLower();
        // A picture is shown when the setting allows it, the type is listed and the data can be
        // decoded. "Photo.PNG" is looked up as "png"; data that cannot be decoded gives a null
        // image and falls through to the icon.
        if (!extension.isEmpty() && settings.shownImageTypes.contains(extension)) {
            const QImage picture = QImage::fromData(*contents);
            if (!picture.isNull()) {
                zak::swapAttachmentCellWithAttributedString(&cell, settings.showsImageInfo ? label : QString(), picture);
                return cell;
            }
        }
    }
    // The file's icon with its label; a picture shown before is replaced.
    const QImage icon =
        zak::textAttachmentWithFileWrapper(wrapper).property(zak::ZTextAttachmentImageProperty).value<QImage>();
    // The icon comes from a freshly made attachment of the same file, because the cell at hand may
    // still carry a picture.
    zak::swapAttachmentCellWithAttributedString(&cell, label, icon);
    return cell;
}

QString editorTextOfUrls(const QList<QUrl> &urls)
{
    QStringList texts;
    for (const QUrl &url : urls) texts << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    return texts.join(u'\n');
}

} // namespace

ZMessageEditor::ZMessageEditor(QWidget *parent) : ZTextView(parent)
{
    setReadOnly(false);
    setUndoRedoEnabled(true);
    setOpenLinks(false);
    setAcceptRichText(true);
    setTextInteractionFlags(Qt::TextEditorInteraction);
    // Dropped and pasted files become attachments that keep their metadata,
    // of what their links point to.
    setStoresResourceForkAndFinderInfo(true);
    setResolvesAliases(true);
    setCreatesCursorRectsForAttachments(true);
    // The highlighter must exist before attachDocument and initProperty run, as both reach it.
    m_highlighter = new ZSpellingHighlighter(nullptr, this);
    m_highlighter->setShownBlocks(0, spellingMarginBlocks);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateShownBlocks(); });
    // The document the view starts with did not come through this class's setDocument, so it is
    // connected here.
    attachDocument(document());
    initProperty();
}

ZMessageEditor::~ZMessageEditor()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    // The handler calls into this object; cutting it here keeps changes to the document from
    // arriving while the members are being destroyed.
    disconnect(m_contentsConnection);
    // The document may outlive the view: the underline goes with the view.
    m_highlighter->setDocument(nullptr);
}

void ZMessageEditor::initProperty()
{
    const auto viewer = editorViewerProperty();
    applyViewerAppearance();
    auto &center = ZNotificationCenter::defaultCenter();
    // Both observers are registered under this object, so the one removeObserver call in the
    // destructor drops them together.
    center.addObserver(this, ZPropertyDidChangeNotification, viewer.get(),
                       [this](const ZNotification &) { viewerPropertyDidChange(); });
    center.addObserver(this, ZPropertyDidChangeNotification, ZComposeProperty::sharedProperty().get(),
                       [this](const ZNotification &) { composePropertyDidChange(); });
    composePropertyDidChange();
    _showsImageContents = true;
}

// The tab width and the default font belong to the document and not to the view, so setDocument
// has to call this for each new document.
void ZMessageEditor::applyParagraphDefaults()
{
    QTextOption option = document()->defaultTextOption();
    option.setTabStopDistance(m_paragraphStyle.tabInterval);
    document()->setDefaultTextOption(option);
    document()->setDefaultFont(m_stringAttributes.font());
}

void ZMessageEditor::composePropertyDidChange()
{
    const auto compose = ZComposeProperty::sharedProperty();
    setContinuousSpellCheckingEnabled(compose->isContinuousSpellCheckingEnabled());
    setAutomaticSpellingCorrectionEnabled(compose->isAutomaticSpellingCorrectionEnabled());
}

void ZMessageEditor::applyViewerAppearance()
{
    const auto viewer = editorViewerProperty();
    // The stored defaults must be fresh before the next two calls, which take the font and the tab
    // interval from them.
    readDefaults();
    setFont(defaultStringAttributes().font());
    applyParagraphDefaults();
    const QColor foreground = viewer->foregroundColor();
    const QColor background = viewer->backgroundColor();
    QPalette colours = palette();
    // With an invalid colour the palette keeps the one it has.
    if (foreground.isValid()) colours.setColor(QPalette::Text, foreground);
    if (background.isValid()) colours.setColor(QPalette::Base, background);
    setPalette(colours);
}

void ZMessageEditor::viewerPropertyDidChange()
{
    applyViewerAppearance();
    // The text and every label take the new appearance.
    fixAttributesInRange(ZRange(0, zak::documentLength(document())), true);
    viewport()->update();
}

void ZMessageEditor::readDefaults()
{
    m_stringAttributes = readStringAttributes();
    m_attachmentAttributes = readAttachmentStringAttributes();
    const auto viewer = editorViewerProperty();
    // The tab interval is worked out from the text font, so this has to follow the reading of
    // m_stringAttributes.
    m_paragraphStyle = ostrel::defaultParagraphStyleWithTabIntervalForFont(
        m_stringAttributes.font(), viewer->lineSpacingMultiple(), viewer->tabWidth());
}

QTextCharFormat ZMessageEditor::readStringAttributes()
{
    const auto viewer = editorViewerProperty();
    QTextCharFormat attributes;
    const QFont font = viewer->usesFixedPitchFontForPlainText() ? viewer->fixedPitchFont() : viewer->font();
    // FontPropertiesAll writes the full set of font properties into the format, so laying it over
    // pasted text also turns off bold or italic that the settings' font does not have.
    attributes.setFont(editorFontWithAntialiasing(font, viewer->usesAntialiasText()), QTextCharFormat::FontPropertiesAll);
    const QColor foreground = viewer->foregroundColor();
    if (foreground.isValid()) attributes.setForeground(foreground);
    return attributes;
}

QTextCharFormat ZMessageEditor::readAttachmentStringAttributes()
{
    const auto viewer = editorViewerProperty();
    QTextCharFormat attributes;
    // Labels take the general font even when the text is set in the fixed-pitch one.
    attributes.setFont(editorFontWithAntialiasing(viewer->font(), viewer->usesAntialiasText()),
                       QTextCharFormat::FontPropertiesAll);
    const QColor foreground = viewer->foregroundColor();
    if (foreground.isValid()) attributes.setForeground(foreground);
    return attributes;
}

void ZMessageEditor::setDocument(QTextDocument *document)
{
    if (!document || document == this->document()) return;
    // The base class goes first, since the steps below reach the new text through document().
    ZTextView::setDocument(document);
    ZTextAttachmentCell::registerWithDocument(document);
    attachDocument(document);
    applyParagraphDefaults();
    fixAttributesInRange(ZRange(0, zak::documentLength(document)), true);
}

void ZMessageEditor::attachDocument(QTextDocument *document)
{
    // The connection to the previous document is cut first; otherwise edits made there would be
    // applied as positions in this one.
    disconnect(m_contentsConnection);
    m_contentsConnection = connect(document, &QTextDocument::contentsChange, this,
                                   [this](int position, int removed, int added) {
                                       contentsDidChange(position, removed, added);
                                   });
    m_highlighter->setDocument(m_continuousSpellChecking && m_spellChecker ? document : nullptr);
}

void ZMessageEditor::updateShownBlocks()
{
    // Once the event at hand is done: scrolling may be reported from inside
    // a layout step, and checking a line changes its layout.
    if (m_shownBlocksPending) return;
    m_shownBlocksPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so scrolling from here on queues a new call, while the
            // reports that came in before it share this one.
            m_shownBlocksPending = false;
            const int first = cursorForPosition(QPoint(0, 0)).blockNumber();
            const int last = cursorForPosition(QPoint(viewport()->width(), viewport()->height())).blockNumber();
            m_highlighter->setShownBlocks(qMax(0, first - spellingMarginBlocks), last + spellingMarginBlocks);
        },
        Qt::QueuedConnection);
}

void ZMessageEditor::resizeEvent(QResizeEvent *event)
{
    ZTextView::resizeEvent(event);
    updateShownBlocks();
}

void ZMessageEditor::contentsDidChange(int position, int, int added)
{
    // A pure deletion brings in no text whose formats would have to be set.
    if (m_fixing || added <= 0) return;
    if (hasMarkedText()) {
        // Normalised once the composition is committed.
        m_pendingStart = m_pendingStart < 0 ? position : qMin<qint64>(m_pendingStart, position);
        // The noted range grows to span the changes of the whole composition: 10 to 12 and then 8
        // to 9 give 8 to 12. A start of -1 means that nothing is noted.
        m_pendingEnd = qMax<qint64>(m_pendingEnd, position + added);
        return;
    }
    fixAttributesInRange(ZRange(position, added), true);
}

void ZMessageEditor::setShowsImageContents(bool shows)
{
    if (shows == _showsImageContents) return;
    // Stored before the pass, since the pass reads the setting from this field. In a text without
    // attachments nothing shown depends on it.
    _showsImageContents = shows;
    const ZRange all(0, zak::documentLength(document()));
    if (zak::containsAttachmentsInRange(document(), all)) {
        fixAttributesInRange(all, true);
        viewport()->update();
    }
}

// Works in two steps, collecting the changes and then applying them. With force, an attachment
// gets a new cell when its key no longer fits the file and the settings; without it, only when it
// has no key yet. When nothing differs the method returns before opening an edit block, so the
// document is not touched.
void ZMessageEditor::fixAttributesInRange(ZRange range, bool force)
{
    if (m_fixing) return;
    QTextDocument *text = document();
    const qint64 length = zak::documentLength(text);
    // Both ends are held inside the document, since the text may have shrunk after the range was
    // noted: with a length of 20, a range from 15 to 30 becomes 15 to 20.
    const qint64 start = qBound<qint64>(0, range.location, length);
    const qint64 end = qBound<qint64>(start, range.maxRange(), length);
    const QTextCharFormat defaults = defaultStringAttributes();
    const QTextBlockFormat paragraph = defaultParagraphStyle();
    EditorCellSettings cells;
    bool cellsRead = false;
    // The display settings are read at the first attachment met and shared by the rest of the
    // pass; a range without attachments does not ask for them.
    const auto readCells = [&] {
        if (cellsRead) return;
        cellsRead = true;
        const auto display = ZDisplayProperty::sharedProperty();
        cells.showsImageContents = _showsImageContents;
        cells.showsImageInfo = display->showsImageInfo();
        for (const QString &type : display->shownImageTypes()) cells.shownImageTypes << type.toLower();
        const QTextCharFormat label = defaultAttachmentStringAttributes();
        cells.labelFont = label.font();
        // A label format without a brush becomes an invalid colour, which makes
        // editorAttachmentWithCell remove the caption colour.
        cells.labelColor = label.foreground().style() == Qt::NoBrush ? QColor() : label.foreground().color();
    };

    // What must change is found first, then changed: changing formats
    // splits and merges the fragments being walked.
    struct CharChange {
        qint64 start, end;
        QTextCharFormat format;
    };
    struct BlockChange {
        qint64 position;
        QTextBlockFormat format;
        QTextCharFormat charFormat;
        bool leaveList;
        bool setFormat;
        bool setCharFormat;
    };
    QList<CharChange> charChanges;
    QList<BlockChange> blockChanges;
    // A block that begins exactly at the end counts too: a line break typed at 5 gives the range 5
    // to 6, and the new line, whose block format must be checked, begins at 6.
    for (QTextBlock block = text->findBlock(int(start)); block.isValid() && block.position() <= end;
         block = block.next()) {
        BlockChange change{block.position(), editorNormalisedBlock(block.blockFormat(), paragraph),
                           editorNormalised(block.charFormat(), defaults), block.textList() != nullptr, false, false};
        // Leaving a list forces the format to be set, because QTextList::remove adds the list's
        // indent to the block, and that has to be overwritten afterwards.
        change.setFormat = !isSameFormat(change.format, block.blockFormat()) || change.leaveList;
        change.setCharFormat = !isSameFormat(change.charFormat, block.charFormat());
        if (change.setFormat || change.setCharFormat) blockChanges << change;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A fragment can reach beyond the range, and only the shared part is changed: a
            // fragment from 0 to 50 and a range from 10 to 20 give 10 to 20.
            const qint64 from = qMax<qint64>(start, fragment.position());
            const qint64 to = qMin<qint64>(end, fragment.position() + fragment.length());
            if (from >= to) continue;
            const QTextCharFormat current = fragment.charFormat();
            QTextCharFormat wanted = editorNormalised(current, defaults);
            if (isEditorAttachment(current) && zak::fileWrapperOfAttachment(current)) {
                readCells();
                const auto wrapper = zak::fileWrapperOfAttachment(current);
                const QVariant key = current.property(ostrel::ZMessageEditorCellKeyProperty);
                const bool stale = force ? key.toString() != editorCellKey(*wrapper, cells) : !key.isValid();
                // The cell is built on the normalised format, so the text attributes and the new
                // cell go in as one change.
                if (stale) wanted = editorAttachmentWithCell(wanted, cells);
            }
            if (!isSameFormat(wanted, current)) charChanges << CharChange{from, to, wanted};
        }
    }
    if (charChanges.isEmpty() && blockChanges.isEmpty()) return;

    m_fixing = true;
    QTextCursor cursor(text);
    // The normalisation is part of the edit that called for it.
    cursor.joinPreviousEditBlock();
    // Changing formats and list membership leaves the text length alone, so the positions
    // collected above hold through both loops.
    for (const BlockChange &change : std::as_const(blockChanges)) {
        cursor.setPosition(int(change.position));
        if (change.leaveList) {
            if (QTextList *list = cursor.block().textList()) list->remove(cursor.block());
        }
        if (change.setFormat) cursor.setBlockFormat(change.format);
        if (change.setCharFormat) cursor.setBlockCharFormat(change.charFormat);
    }
    for (const CharChange &change : std::as_const(charChanges)) {
        cursor.setPosition(int(change.start));
        cursor.setPosition(int(change.end), QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
    cursor.endEditBlock();
    // The document reports the change when the edit block ends, so the flag may be lowered only
    // after endEditBlock; lowered earlier, the report would start another pass.
    m_fixing = false;
}

void ZMessageEditor::setNewPlainText(const QString &text)
{
    QTextDocument *document = this->document();
    // No caret while the text goes in: carried along to the end (or
    // selecting the text), it would have the whole text laid out at once to
    // repaint where it was. Its listeners hear only of the new caret.
    {
        const QSignalBlocker quiet(this);
        setTextCursor(QTextCursor());
    }
    // The text is shown from its top: the spelling checks its first lines.
    m_highlighter->setShownBlocks(0, spellingMarginBlocks);
    const bool undo = document->isUndoRedoEnabled();
    // Switching undo off also empties the undo stack, so undo cannot bring back the text replaced
    // here. The former setting returns below.
    document->setUndoRedoEnabled(false);
    // Cleared inside the edit: the change then covers the whole document
    // and the layout takes it as a new one, a screenful at a time. The
    // text is made normalised, so the normalisation is not run over it.
    m_fixing = true;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    document->clear();
    // insertText gives further lines the block format of the line the cursor is in, so setting it
    // on the single empty block covers the whole text.
    cursor.setBlockFormat(defaultParagraphStyle());
    cursor.setBlockCharFormat(defaultStringAttributes());
    cursor.insertText(text, defaultStringAttributes());
    cursor.endEditBlock();
    m_fixing = false;
    document->setUndoRedoEnabled(undo);
    setTextCursor(QTextCursor(document));
}

QString ZMessageEditor::attachmentLabel(const ZFileWrapper &wrapper, const std::optional<QByteArray> &contents)
{
    QString name = wrapper.preferredFilename();
    if (wrapper.fileAttributes().value(ostrel::ZFileExtensionHiddenAttribute).toBool()) {
        const QString extension = zb::pathExtension(name);
        // "report.pdf" with a hidden extension loses 4 characters, the three of "pdf" and the dot,
        // and becomes "report".
        if (!extension.isEmpty()) name.chop(extension.size() + 1);
    }
    // Only unset contents leave the size out; an empty file still shows one.
    if (!contents) return name;
    // Both parts go into one arg call, so a "%2" within a file name stays as it is.
    return QStringLiteral("%1 (%2)").arg(name, ZBByteFormatter::stringForBytes(quint64(contents->size())));
}

// Tells whether a local URL leads to a folder; alias files are resolved and stat follows symbolic
// links. An entry that cannot be examined counts as no folder: a missing one is passed over
// silently, other errors are logged.
bool ZMessageEditor::existsDirectoryInMimeData(const QMimeData *data)
{
    if (!data || !data->hasUrls()) return false;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = zb::ZB_stringByResolvingAliasFile(url.toLocalFile());
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            // Saved at once, because the calls that build the log text may change errno.
            const int error = errno;
            if (error != ENOENT)
                ZLog("%@: %@", QStringLiteral("-[ZMessageEditor _existsDirectoryInPasteboard:]"),
                     QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
            continue;
        }
        if (S_ISDIR(info.st_mode)) return true;
    }
    return false;
}

bool ZMessageEditor::canInsertFromMimeData(const QMimeData *source) const
{
    if (!source) return false;
    // Every URL is welcome, as a file or as text.
    return source->hasUrls() || source->hasHtml() || source->hasText() || ZTextView::canInsertFromMimeData(source);
}

// One source can offer several kinds of data, so the order of the tests decides: folder names,
// then files or the program's own text, then HTML, plain text and last the URLs. A web link that
// comes with HTML or text goes in as that, and as its address only when it has neither.
void ZMessageEditor::insertFromMimeData(const QMimeData *source)
{
    if (!source || isReadOnly()) return;
    // A folder among the names: the names go in as text, nothing is attached.
    m_existsDirectoryInPasteboard = existsDirectoryInMimeData(source);
    if (m_existsDirectoryInPasteboard) {
        m_existsDirectoryInPasteboard = false;
        insertPlainText(editorTextOfUrls(source->urls()));
        return;
    }
    const QList<QUrl> urls = source->hasUrls() ? source->urls() : QList<QUrl>();
    const bool files = std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
    const auto *local = qobject_cast<const ZLocalMimeData *>(source);
    const bool ownText = local && local->hasObject(ZAttributedStringPboardType);
    if (files || ownText) {
        // Attachments of the files, or the program's own text with its
        // attachments.
        ZTextView::insertFromMimeData(source);
        return;
    }
    if (source->hasHtml()) {
        // Qt reads no RTF: HTML stands in for styled text. Only its text is
        // kept, so nothing of it is loaded (images, style sheets).
        QString plain = QTextDocumentFragment::fromHtml(source->html()).toPlainText();
        // Pictures leave this character behind in the plain text; without an attachment format it
        // would stand there as a stray placeholder.
        plain.remove(QChar::ObjectReplacementCharacter);
        plain.replace(QChar::Nbsp, u' ');
        insertPlainText(plain);
        return;
    }
    if (source->hasText()) {
        insertPlainText(source->text());
        return;
    }
    if (source->hasUrls()) insertPlainText(editorTextOfUrls(source->urls()));
}

// A drag that contains a folder is refused here, while moving and on the drop, whereas pasted
// folders go in as names.
void ZMessageEditor::dragEnterEvent(QDragEnterEvent *event)
{
    if (existsDirectoryInMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    ZTextView::dragEnterEvent(event);
}

void ZMessageEditor::dragMoveEvent(QDragMoveEvent *event)
{
    if (existsDirectoryInMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    ZTextView::dragMoveEvent(event);
}

void ZMessageEditor::dropEvent(QDropEvent *event)
{
    if (existsDirectoryInMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    ZTextView::dropEvent(event);
}

void ZMessageEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // Taken before the base class handles the event, so it already describes this event when the
    // text changes during the handling.
    m_preedit = event->preeditString();
    ZTextView::inputMethodEvent(event);
    if (m_preedit.isEmpty() && m_pendingStart >= 0) {
        const ZRange pending(m_pendingStart, m_pendingEnd - m_pendingStart);
        // Reset before the pass, so the next composition starts with nothing noted; pending holds
        // its own copy of the range.
        m_pendingStart = m_pendingEnd = -1;
        fixAttributesInRange(pending, true);
    }
}

void ZMessageEditor::setContinuousSpellCheckingEnabled(bool on)
{
    m_continuousSpellChecking = on;
    // The checker is made on first use and kept when checking is switched off. If none can be had,
    // the highlighter gets no document and nothing is underlined.
    if (on && !m_spellChecker) m_spellChecker = ZSpellChecker::checkerForLanguage();
    m_highlighter->setChecker(m_spellChecker.get());
    QTextDocument *wanted = on && m_spellChecker ? document() : nullptr;
    if (m_highlighter->document() != wanted) m_highlighter->setDocument(wanted);
}

void ZMessageEditor::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    // A character such as a space or a full stop ends a word. The correction runs before the base
    // class inserts it, while the caret still stands directly behind the word. An apostrophe
    // belongs to the word, as in "don't".
    if (m_automaticCorrection && typed.size() == 1 && !typed[0].isLetterOrNumber() && typed[0] != u'\'' &&
        !isReadOnly() && !textCursor().hasSelection())
        correctWordBeforeCaret();
    ZTextView::keyPressEvent(event);
}

void ZMessageEditor::correctWordBeforeCaret()
{
    if (!m_spellChecker || !m_continuousSpellChecking) return;
    QTextCursor caret = textCursor();
    const QTextBlock block = caret.block();
    const QString line = block.text();
    const qint64 column = caret.position() - block.position();
    qint64 start = column;
    while (start > 0 && (line[start - 1].isLetter() || line[start - 1] == u'\'')) --start;
    if (start == column) return;
    // A word that runs on after the caret is not finished.
    if (column < line.size() && line[column].isLetter()) return;
    const QString word = line.mid(start, column - start);
    const QString corrected = m_spellChecker->correction(word);
    if (corrected.isEmpty()) return;
    // A cursor of its own makes the replacement; the view's caret is pushed along and ends behind
    // the new word, where the typed character then goes.
    QTextCursor replace(document());
    replace.setPosition(int(block.position() + start));
    replace.setPosition(int(caret.position()), QTextCursor::KeepAnchor);
    replace.insertText(corrected);
}

void ZMessageEditor::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (m_continuousSpellChecking && m_spellChecker) {
        // This cursor keeps the word selected and follows changes to the document, so a suggestion
        // chosen later still replaces that word.
        QTextCursor at = cursorForPosition(event->pos());
        at.select(QTextCursor::WordUnderCursor);
        const QString word = at.selectedText();
        if (!word.isEmpty() && !m_spellChecker->isCorrect(word)) {
            // The new entries go in before the first standard one and so keep the order in which
            // they are inserted; with a null action insertAction appends.
            QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().constFirst();
            const QStringList offered = m_spellChecker->suggestions(word);
            if (offered.isEmpty()) {
                QAction *none = new QAction(tr("No Guesses Found"), menu);
                none->setEnabled(false);
                menu->insertAction(first, none);
            }
            for (const QString &suggestion : offered) {
                QAction *action = new QAction(suggestion, menu);
                connect(action, &QAction::triggered, this, [this, at, suggestion]() mutable {
                    if (!isReadOnly()) at.insertText(suggestion);
                });
                menu->insertAction(first, action);
            }
            QAction *ignore = new QAction(tr("Ignore Spelling"), menu);
            connect(ignore, &QAction::triggered, this, [this, word] {
                m_spellChecker->ignoreWord(word);
                // The text has to be gone over again, or the ignored word would keep its
                // underline.
                m_highlighter->rehighlight();
            });
            menu->insertAction(first, ignore);
            menu->insertSeparator(first);
        }
    }
    menu->popup(event->globalPos());
}

QTextCharFormat ZMessageEditor::attachmentAt(const QPoint &point, qint64 *index) const
{
    // hitTest expects document coordinates, so the scroll offsets are added: a point at y 10 in a
    // view scrolled down by 300 lies at 310.
    const QPointF inDocument =
        QPointF(point) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
    if (position < 0) return {};
    // The hit names the position before or after the object, by the half hit.
    for (int at : {position, position - 1}) {
        // An object at 12 that is hit on its right half gives 13, and the second try finds it at
        // 12.
        if (at < 0 || document()->characterAt(at) != QChar::ObjectReplacementCharacter) continue;
        QTextCursor cursor(document());
        // charFormat describes the character before the cursor, hence the step past the object.
        cursor.setPosition(at + 1);
        const QTextCharFormat format = cursor.charFormat();
        if (isEditorAttachment(format)) {
            if (index) *index = at;
            return format;
        }
    }
    return {};
}

void ZMessageEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A delegate that does not implement this interface gives null here, and the double click is
    // then handled as one on ordinary text.
    auto *delegate = dynamic_cast<ZMessageEditorAttachmentDelegate *>(this->delegate());
    qint64 index = -1;
    const QTextCharFormat attachment = attachmentAt(event->position().toPoint(), &index);
    if (delegate && event->button() == Qt::LeftButton && isEditorAttachment(attachment)) {
        delegate->textViewDoubleClickedOnCell(this, attachment, index);
        event->accept();
        return;
    }
    ZTextView::mouseDoubleClickEvent(event);
}

void ZMessageEditor::mousePressEvent(QMouseEvent *event)
{
    m_pressedIndex = -1;
    if (event->button() == Qt::LeftButton) {
        // The attachment is only noted here; a drag begins in mouseMoveEvent. The index stays at
        // -1 when the point is not on an attachment, which rules a drag out.
        m_pressedAttachment = attachmentAt(event->position().toPoint(), &m_pressedIndex);
        m_pressPoint = event->position().toPoint();
    }
    ZTextView::mousePressEvent(event);
}

void ZMessageEditor::mouseMoveEvent(QMouseEvent *event)
{
    auto *delegate = dynamic_cast<ZMessageEditorAttachmentDelegate *>(this->delegate());
    if (delegate && m_pressedIndex >= 0 && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // Copied and reset before the delegate is called: exec runs its own event loop, in which
        // other mouse events may change these members, and one press is to start one drag at most.
        const QTextCharFormat attachment = m_pressedAttachment;
        const qint64 index = m_pressedIndex;
        m_pressedIndex = -1;
        // QDrag takes ownership of the data. When the delegate returns none, the move ends here
        // without a drag and without reaching the base class.
        if (QMimeData *data = delegate->textViewWriteCell(this, attachment, index)) {
            auto *drag = new QDrag(this);
            drag->setMimeData(data);
            drag->exec(Qt::CopyAction);
        }
        return;
    }
    ZTextView::mouseMoveEvent(event);
}

void ZMessageEditor::mouseReleaseEvent(QMouseEvent *event)
{
    // The press is over, so a later move must not start a drag from it.
    m_pressedIndex = -1;
    ZTextView::mouseReleaseEvent(event);
}
