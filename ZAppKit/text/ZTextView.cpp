/*
 * Puts a layer of decisions between a rich-text browser and what reaches it: link clicks, resource
 * requests, keys, and pasted or dropped data. Clicks arrive at openLink through anchorClicked, and
 * keys go from event to keyPressEvent, which asks the delegate first when the view is read-only.
 * Pasted files and the process's own styled text meet in replaceSelection, where a subclass can
 * refuse the change. Zooming swaps the paint device that the document layout measures with, so the
 * layout's pointer and m_scaledDevice have to change together.
 */
#include "ZAppKit/text/ZTextView.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/keys/ZKeyEvents.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZAppKit/workspace/ZWorkspace.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintDevice>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>

const QString ZAttributedStringPboardType = QStringLiteral("ZAttributedStringPboardType");

namespace {

// Compares exactly, so the scheme has to come in lower case; openLink lowers it before asking.
bool isDirectLinkScheme(const QString &scheme)
{
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

// The links of the document in order, as ranges of positions; neighbouring
// runs with one target are one link.
QList<std::pair<int, int>> linkRanges(const QTextDocument *document)
{
    QList<std::pair<int, int>> links;
    QString previousHref;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            if (href.isEmpty()) {
                previousHref.clear();
                continue;
            }
            const int start = fragment.position(), end = start + fragment.length();
            // A link with a bold word inside arrives as several fragments: pieces at 3 to 7 and 7
            // to 10 with the same target become the single range 3 to 10.
            if (href == previousHref && !links.isEmpty() && links.last().second == start)
                links.last().second = end;
            else
                links.append({start, end});
            previousHref = href;
        }
        // A link that runs over a paragraph end therefore counts as two, one in each block.
        previousHref.clear();
    }
    return links;
}

} // namespace

ZTextView::ZTextView(QWidget *parent)
    : QTextBrowser(parent),
      m_linkOpener([](const QUrl &url) {
          // The address is handed over fully encoded, so that spaces and non-ASCII characters
          // survive the way through a string.
          ZWorkspace::sharedWorkspace()->openURLs({ZURL::fromString(url.toString(QUrl::FullyEncoded))}, QString(),
                                                  nullptr);
      }),
      m_linkQuestion([this](const QUrl &url) {
          QMessageBox box(QMessageBox::Question, ZLocalizedString("Application", "Open Link"),
                          ZLocalizedString("Application", "Open %@?").replace(QStringLiteral("%@"), url.toString()),
                          QMessageBox::Open | QMessageBox::Cancel, this);
          // The address comes from the displayed text; as plain text it is shown literally, where
          // the box might otherwise read parts of it as markup.
          box.setTextFormat(Qt::PlainText);
          return box.exec() == QMessageBox::Open;
      })
{
    // With both switched off QTextBrowser does not follow a click itself but still emits
    // anchorClicked, which leaves the decision to openLink.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &ZTextView::openLink);
    ZTextAttachmentCell::registerWithDocument(document());
}

// The layout holds a bare pointer to the scaled device, which dies with this view, so the pointer
// is withdrawn first. A different device that was set in the meantime is left in place.
ZTextView::~ZTextView()
{
    // The document may outlive the view (one set from outside).
    if (m_scaledDevice && document()->documentLayout()->paintDevice() == m_scaledDevice.get())
        document()->documentLayout()->setPaintDevice(nullptr);
}

namespace {
// What the layout measures against at a zoom: the screen's resolution, which
// the layout uses without a device, multiplied by the scale. Fonts sized in
// points, images and attachments take their size from it, so they grow
// alike; fonts sized in pixels keep their size. Nothing is painted on it.
class ScaledDevice : public QPaintDevice {
public:
    // The widget is kept as a bare pointer and asked for its size whenever the layout measures, so
    // it has to outlive this device.
    ScaledDevice(const QWidget *view, QSizeF scale) : m_view(view), m_scale(scale)
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        m_dpi = screen ? QSizeF(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY())
                       : QSizeF(view->logicalDpiX(), view->logicalDpiY());
    }
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    // Scales the resolution and nothing else. At 96 dots per inch and a scale of 1.5 the layout is
    // told 144, so a 12-point font takes 24 pixels instead of 16, while the width and height still
    // come unscaled from the widget.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return qRound(m_dpi.width() * m_scale.width());
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return qRound(m_dpi.height() * m_scale.height());
        case PdmWidth:
            return m_view->width();
        case PdmHeight:
            return m_view->height();
        case PdmWidthMM:
            return m_view->widthMM();
        case PdmHeightMM:
            return m_view->heightMM();
        case PdmDepth:
            return m_view->depth();
        case PdmNumColors:
            return m_view->colorCount();
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    const QWidget *m_view;
    QSizeF m_scale;
    QSizeF m_dpi;
};
} // namespace

// The order matters in both branches because the layout does not own its device: it lets go of the
// old one, or is given the new one, before the old one is destroyed. Marking the whole document
// dirty afterwards makes the layout measure the text again.
void ZTextView::scaleFactorChanged()
{
    const QSizeF scale = scaleFactor();
    auto *layout = document()->documentLayout();
    if (scale == QSizeF(1, 1)) {
        layout->setPaintDevice(nullptr);
        m_scaledDevice.reset();
    } else {
        auto device = std::make_unique<ScaledDevice>(viewport(), scale);
        layout->setPaintDevice(device.get());
        m_scaledDevice = std::move(device);
    }
    document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
}

// The delegate is not owned. The hook is looked up once, here, and is null for a delegate that
// does not implement it or for a null delegate; such a view handles its keys by itself.
void ZTextView::setDelegate(QObject *delegate)
{
    m_delegate = delegate;
    m_keyHook = dynamic_cast<ZTextViewHandleKeyDownEvent *>(delegate);
}

void ZTextView::setUsesAntialiasText(bool on)
{
    if (on == m_usesAntialiasText)
        return;
    m_usesAntialiasText = on;
    QFont font = document()->defaultFont();
    font.setStyleStrategy(on ? QFont::PreferDefault : QFont::NoAntialias);
    document()->setDefaultFont(font);
    viewport()->update();
}

// Answers a request from the document for an image, style sheet or the like. Only cid and data
// addresses pass, plus http and https while remote content is allowed; a refused scheme, a missing
// handler and a handler that finds nothing all give the same empty bytes.
QVariant ZTextView::loadResource(int type, const QUrl &name)
{
    const QString scheme = name.scheme().toLower();
    const bool allowed =
        scheme == u"cid" || scheme == u"data" || (m_allowsRemoteContent && (scheme == u"http" || scheme == u"https"));
    QVariant loaded;
    if (allowed && m_resourceHandler)
        loaded = m_resourceHandler(type, name);
    // A value that is not null keeps the document from reading the resource
    // itself (it would read local files).
    return loaded.isNull() ? QVariant(QByteArray()) : loaded;
}

void ZTextView::openLink(const QUrl &url)
{
    // A bare fragment such as "#top" points into this document, so it scrolls there and neither
    // the question nor the opener is involved.
    if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
        scrollToAnchor(url.fragment());
        return;
    }
    // The question is asked only when the scheme is not one of the direct ones. Without a question
    // callback the other schemes are refused, and without an opener nothing happens.
    if (isDirectLinkScheme(url.scheme().toLower()) || (m_linkQuestion && m_linkQuestion(url))) {
        if (m_linkOpener)
            m_linkOpener(url);
    }
}

bool ZTextView::event(QEvent *event)
{
    // Qt moves the focus (or, read-only, between links) on Tab before the key
    // reaches keyPressEvent; here the delegate sees it first, and Tab always
    // means the next widget.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab in an editable view is not caught here: it takes Qt's usual way and ends up as text.
        if (key->key() == Qt::Key_Backtab || (isReadOnly() && key->key() == Qt::Key_Tab)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QTextBrowser::event(event);
}

// An editable view does not ask the delegate at all; its keys go to Qt apart from Shift-Tab. A
// read-only view tries the delegate, then the Tab keys, then sideways scrolling, and leaves the
// rest to QTextBrowser.
void ZTextView::keyPressEvent(QKeyEvent *event)
{
    if (!isReadOnly()) {
        // Shift-Tab moves the focus back; Tab stays text.
        if (event->key() == Qt::Key_Backtab) {
            // Called on QWidget by name, because QTextBrowser's own version would step through the
            // links instead of leaving the view.
            QWidget::focusNextPrevChild(false);
            event->accept();
            return;
        }
        QTextBrowser::keyPressEvent(event);
        return;
    }
    // m_delegate becomes null by itself when the delegate is destroyed, but m_keyHook does not, so
    // both are tested before the hook is called.
    if (m_keyHook && m_delegate && m_keyHook->textViewHandleKeyDownEvent(this, event)) {
        event->accept();
        return;
    }
    // Tab and Shift-Tab leave the view, so that a message with many links
    // is one stop on the way round the window; Control-Tab and
    // Control-Shift-Tab go from link to link inside it (Return opens the
    // chosen one by the same rule as a click).
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    // Shift-Tab may arrive as Backtab or as Tab with the shift modifier; both mean backwards.
    const bool back = event->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
    if (tab && !(modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier))) {
        if (modifiers & Qt::ControlModifier)
            selectNextLink(!back);
        else
            QWidget::focusNextPrevChild(!back);
        event->accept();
        return;
    }
    if (scrollSideways(event)) {
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

// Compares the link ranges with both ends of the selection, so a link that is already selected is
// passed over. With links at 0 to 5, 10 to 15 and 20 to 25 and the middle one selected, forward
// takes the one at 20 and backward the one at 0; forward again from the last one wraps to the
// first.
bool ZTextView::selectNextLink(bool forward)
{
    if (!(textInteractionFlags() & Qt::LinksAccessibleByKeyboard))
        return false;
    const QList<std::pair<int, int>> links = linkRanges(document());
    if (links.isEmpty())
        return false;
    // From the chosen link (or the cursor) onwards, round to the other end.
    const QTextCursor cursor = textCursor();
    const std::pair<int, int> *chosen = nullptr;
    if (forward) {
        for (const auto &link : links)
            if (link.first >= cursor.selectionEnd()) {
                chosen = &link;
                break;
            }
        if (!chosen)
            chosen = &links.constFirst();
    } else {
        for (auto it = links.crbegin(); it != links.crend(); ++it)
            if (it->second <= cursor.selectionStart()) {
                chosen = &*it;
                break;
            }
        if (!chosen)
            chosen = &links.constLast();
    }
    QTextCursor selection(document());
    selection.setPosition(chosen->first);
    selection.setPosition(chosen->second, QTextCursor::KeepAnchor);
    setTextCursor(selection);
    ensureCursorVisible();
    return true;
}

// Returns false for other keys and for other modifier combinations, such as Shift, which then go
// on to QTextBrowser. An arrow key it accepts counts as handled even when there is nothing to
// scroll.
bool ZTextView::scrollSideways(QKeyEvent *event)
{
    const bool right = event->key() == Qt::Key_Right;
    if (!right && event->key() != Qt::Key_Left)
        return false;
    // Read as the key bindings read them: the control key pages, the command
    // key goes to the end.
    const quint64 modifiers = zak::modifierFlags(event->modifiers()) & ~quint64(ZNumericPadKeyMask);
    QAbstractSlider::SliderAction action;
    if (modifiers == 0)
        action = right ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub;
    else if (modifiers == ZControlKeyMask)
        action = right ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub;
    else if (modifiers == ZCommandKeyMask)
        action = right ? QAbstractSlider::SliderToMaximum : QAbstractSlider::SliderToMinimum;
    else
        return false;
    horizontalScrollBar()->triggerAction(action);
    return true;
}

void ZTextView::mouseMoveEvent(QMouseEvent *event)
{
    // Qt's handling comes first because it may set a cursor of its own; the choice below has to be
    // the last one.
    QTextBrowser::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    const bool onLink = !anchorAt(at).isEmpty();
    bool onAttachment = false;
    if (m_createsCursorRectsForAttachments) {
        // The event is in viewport coordinates and the layout works in document coordinates, so
        // the scroll position is added.
        const QPointF inDocument = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int position = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
        if (position >= 0 && document()->characterAt(position) == QChar::ObjectReplacementCharacter) {
            QTextCursor cursor(document());
            // A text cursor reports the format of the character before it, so for an attachment at
            // position 5 it has to stand at 6.
            cursor.setPosition(position + 1);
            onAttachment = cursor.charFormat().objectType() != QTextFormat::NoObject;
        }
    }
    if (onLink && m_createsCursorRectsForLinks)
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (onAttachment)
        viewport()->setCursor(Qt::ArrowCursor);
    else
        viewport()->setCursor(isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor);
}

// Copies Qt's formats into a ZLocalMimeData, which can also carry an object within the process.
// The styled text itself is added for a selection that is not empty and that
// canCopyCharactersInRange accepts. The caller owns the result.
QMimeData *ZTextView::createMimeDataFromSelection() const
{
    std::unique_ptr<QMimeData> plain(QTextBrowser::createMimeDataFromSelection());
    auto *data = new ZLocalMimeData;
    if (plain) {
        for (const QString &format : plain->formats())
            data->setData(format, plain->data(format));
    }
    const QTextCursor cursor = textCursor();
    const ZRange selection(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
    if (selection.length > 0 && zak::canCopyCharactersInRange(document(), selection))
        data->setObject(ZAttributedStringPboardType, QVariant::fromValue(cursor.selection()));
    return data;
}

bool ZTextView::shouldChangeTextInRange(ZRange, const QString &)
{
    return true;
}

// File names (local file URLs, or an empty list) in a view that makes
// attachments of them; other URLs are left to the usual reading.
bool ZTextView::readsFileNames(const QMimeData *source) const
{
    if (!(m_storesResourceForkAndFinderInfo || m_resolvesAliases) || !source->hasUrls())
        return false;
    const QList<QUrl> urls = source->urls();
    // One local file is enough to claim the data. When web addresses are mixed in,
    // insertFromMimeData attaches the files and drops the other addresses.
    return urls.isEmpty() || std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

// Collects the attachments in a scratch document first, so that the selection is replaced once,
// with one question to shouldChangeTextInRange however many files there are. If no file could be
// read, the selection stays as it was.
void ZTextView::insertFiles(const QStringList &paths)
{
    QTextDocument attachments;
    for (const QString &given : paths) {
        const QString path = m_resolvesAliases ? zb::ZB_stringByResolvingAliasFile(given) : given;
        const std::shared_ptr<ZFileWrapper> wrapper = ZFileWrapper::fileWrapperWithPath(path);
        if (!wrapper)
            continue; // gone or unreadable: nothing to attach
        if (m_storesResourceForkAndFinderInfo)
            wrapper->readResourceForkAndFinderInfoFromFile(path);
        zak::appendAttachment(&attachments, zak::textAttachmentWithFileWrapper(wrapper));
    }
    if (zak::documentLength(&attachments) > 0)
        replaceSelection(QTextDocumentFragment(&attachments));
}

// The common end of pasting files and styled text. The question is asked with the old range and
// the new plain text before anything is touched, so a refusal leaves the document and the
// selection unchanged.
void ZTextView::replaceSelection(const QTextDocumentFragment &text)
{
    if (isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const QString plain = text.toPlainText();
    if (!shouldChangeTextInRange(ZRange(start, cursor.selectionEnd() - start), plain)) {
        QApplication::beep();
        return;
    }
    // Removing the old text and inserting the new one becomes a single undo step.
    cursor.beginEditBlock();
    if (acceptRichText())
        cursor.insertFragment(text);
    else
        cursor.insertText(plain);
    cursor.endEditBlock();
    // The anchor stays behind the new text while the position goes back to its start, which leaves
    // the new text selected: five characters put in at 10 give an anchor of 15 and a position of
    // 10.
    cursor.setPosition(start, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

// Has to accept what insertFromMimeData can handle, so it applies the same two tests before
// falling back on Qt's.
bool ZTextView::canInsertFromMimeData(const QMimeData *source) const
{
    const auto *local = qobject_cast<const ZLocalMimeData *>(source);
    if (m_storesResourceForkAndFinderInfo && local && local->hasObject(ZAttributedStringPboardType))
        return true;
    return readsFileNames(source) || QTextBrowser::canInsertFromMimeData(source);
}

// File names are tried first, then the process's own styled text, and what remains is read by Qt.
// An empty URL list also ends in the first branch and inserts nothing.
void ZTextView::insertFromMimeData(const QMimeData *source)
{
    if (readsFileNames(source)) {
        QStringList paths;
        for (const QUrl &url : source->urls()) {
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
        insertFiles(paths);
        return;
    }
    const auto *local = qobject_cast<const ZLocalMimeData *>(source);
    if (m_storesResourceForkAndFinderInfo && local && local->hasObject(ZAttributedStringPboardType)) {
        if (isReadOnly())
            return;
        QTextDocumentFragment text = local->object(ZAttributedStringPboardType).value<QTextDocumentFragment>();
        // Attachments are made anew from their files, not shared with the
        // view they were copied from.
        QTextDocument copy;
        // The fragment is unpacked into a document of its own because attachments are renewed by
        // range within a document; text without attachments is inserted as it came.
        QTextCursor(&copy).insertFragment(text);
        if (zak::containsAttachmentsInRange(&copy, ZRange(0, zak::documentLength(&copy)))) {
            zak::renewTextAttachmentsInRange(&copy, ZRange(0, zak::documentLength(&copy)));
            text = QTextDocumentFragment(&copy);
        }
        replaceSelection(text);
        return;
    }
    QTextBrowser::insertFromMimeData(source);
}
