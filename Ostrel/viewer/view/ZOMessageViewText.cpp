// ZOMessageView as one document: its text, selection and clipboard forms.
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/messagetext/text/ZQuoteRuns.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "Ostrel/viewer/view/ZOUsenetSignature.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/text/ZRTFWriter.h"
#include "ZAppKit/text/ZTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <memory>

namespace {

const QString plainType = QStringLiteral("text/plain");
const QString rtfType = QStringLiteral("text/rtf");

// Matches by widget identity, so the header and the text views give null. writeStyledText relies
// on that null to pass over all but the web parts in its first pass.
ZWebView *webViewOf(const QList<ZWebView *> &webs, const QWidget *view)
{
    for (ZWebView *web : webs)
        if (web->widget() == view)
            return web;
    return nullptr;
}

QString textOf(const QList<ZWebView *> &webs, QWidget *view, bool selected)
{
    if (auto *text = qobject_cast<ZOTextView *>(view)) {
        if (!selected)
            return text->document()->toPlainText();
        // The selection goes through a fragment because QTextCursor::selectedText() separates
        // paragraphs with U+2029, while toPlainText() gives "\n" as in the unselected case.
        return text->textCursor().selection().toPlainText();
    }
    const ZWebView *web = webViewOf(webs, view);
    return !web ? QString() : selected ? web->selectedString() : web->string();
}

// A text view counts as selected as soon as its cursor spans anything, even just an image. A web
// view is judged by its selected string, so a selection there without text counts as none.
bool hasSelectionIn(const QList<ZWebView *> &webs, QWidget *view)
{
    if (auto *text = qobject_cast<ZOTextView *>(view))
        return text->textCursor().hasSelection();
    const ZWebView *web = webViewOf(webs, view);
    return web && !web->selectedString().isEmpty();
}

} // namespace

// The area is a set of bits. The header comes first and the body follows in stack order, which is
// the order of the text in every joined or styled form. A hidden header is left out even when
// asked for, and CopyWhole adds no view.
QList<QWidget *> ZOMessageView::textViews(int area) const
{
    QList<QWidget *> views;
    if ((area & CopyHeader) && showsHeader())
        views.append(m_headerView);
    if (area & CopyBody)
        views.append(m_stack);
    return views;
}

// The views' strings, each when not empty, joined by "\n"; the header is
// followed by an empty line when more comes.
static QString joined(const QList<QWidget *> &views, const QWidget *header, const QList<ZWebView *> &webs,
                      bool selected)
{
    // With the header "H" and bodies "A", "" and "B" the result grows from "H\n" to "H\n\nA",
    // skips the empty text and ends as "H\n\nA\nB".
    QString result;
    for (QWidget *view : views) {
        const QString text = textOf(webs, view, selected);
        if (text.isEmpty())
            continue;
        if (!result.isEmpty())
            result += u'\n';
        result += text;
        if (view == header && views.size() > 1)
            result += u'\n';
    }
    return result;
}

QString ZOMessageView::string() const
{
    return joined(textViews(CopyHeader | CopyBody), m_headerView, m_webViews, false);
}

QString ZOMessageView::headerString() const
{
    return showsHeader() ? m_headerView->document()->toPlainText() : QString();
}

QString ZOMessageView::bodyString() const
{
    return joined(textViews(CopyBody), m_headerView, m_webViews, false);
}

// Only the text views contribute; web parts are passed over without leaving a separator. The
// caller owns the document.
std::unique_ptr<QTextDocument> ZOMessageView::attributedString() const
{
    auto result = std::make_unique<QTextDocument>();
    QTextCursor cursor(result.get());
    bool first = true;
    for (QWidget *view : textViews(CopyBody)) {
        const auto *text = qobject_cast<ZOTextView *>(view);
        if (!text || !text->document()) continue;
        // A new QTextDocument already has one empty block, which the first text fills. Breaking
        // before it too would leave a blank paragraph on top.
        if (!first) cursor.insertBlock();
        first = false;
        cursor.insertFragment(QTextDocumentFragment(text->document()));
    }
    return result;
}

// Views without a selection give empty strings and drop out, so separators stand only between
// parts that have selected text.
QString ZOMessageView::selectedString() const
{
    return joined(textViews(CopyHeader | CopyBody), m_headerView, m_webViews, true);
}

QString ZOMessageView::selectedHeaderString() const
{
    return showsHeader() ? m_headerView->textCursor().selection().toPlainText() : QString();
}

QString ZOMessageView::selectedBodyString() const
{
    return joined(textViews(CopyBody), m_headerView, m_webViews, true);
}

bool ZOMessageView::hasSelection() const
{
    const QList<QWidget *> views = textViews(CopyHeader | CopyBody);
    return std::any_of(views.cbegin(), views.cend(),
                       [this](QWidget *view) { return hasSelectionIn(m_webViews, view); });
}

// Each view keeps a selection of its own, so selecting the whole message means selecting in every
// one of them; selectedString puts the pieces together again.
void ZOMessageView::selectAll()
{
    for (QWidget *view : textViews(CopyHeader | CopyBody)) {
        if (auto *text = qobject_cast<ZOTextView *>(view))
            text->selectAll();
        else if (ZWebView *web = webViewOf(m_webViews, view))
            web->selectAll();
    }
}

void ZOMessageView::deselectAll()
{
    for (QWidget *view : textViews(CopyHeader | CopyBody))
        deselect(view);
}

void ZOMessageView::deselect(QWidget *view)
{
    if (auto *text = qobject_cast<ZOTextView *>(view)) {
        // textCursor() returns a copy, so clearing its selection shows only once the cursor is set
        // back. The caret stays where it was.
        QTextCursor cursor = text->textCursor();
        cursor.clearSelection();
        text->setTextCursor(cursor);
    } else if (ZWebView *web = webViewOf(m_webViews, view)) {
        web->deselectAll();
    }
}

// Appends to the document in two passes: the web texts are fetched first, then all views are
// inserted in order without further waiting. Without CopyWhole only the selections are taken. When
// this view or the web part being asked goes away during the wait, it returns with the document
// untouched, so a caller has to check that the view still exists before using its members.
void ZOMessageView::writeStyledText(int area, QTextDocument *into) const
{
    const bool selected = !(area & CopyWhole);
    const QList<QWidget *> views = textViews(area);
    // A web view's text with its quote depths comes from its page, which
    // is waited for: first, with the views guarded.
    QPointer<const ZOMessageView> self(this);
    QHash<const QWidget *, ostrel::ZQuotedText> webTexts;
    for (QWidget *view : views) {
        QPointer<QWidget> guarded(view);
        ZWebView *web = webViewOf(m_webViews, view);
        if (!web)
            continue;
        zak::ZQuoteDepthText text =
            web->quotedString(selected ? ZWebView::TextRange::Selection : ZWebView::TextRange::Document);
        // Checked right after the wait, before the loop uses m_webViews or the view's pointer
        // again.
        if (!self || !guarded)
            return;
        // Only the string is moved out; the runs stay behind in the source for the loop below to
        // convert.
        ostrel::ZQuotedText quoted{std::move(text.text), {}};
        for (const zak::ZQuoteDepthRun &run : std::as_const(text.runs))
            quoted.quotes.append({run.range, run.depth});
        webTexts.insert(view, std::move(quoted));
    }
    QTextCursor cursor(into);
    cursor.movePosition(QTextCursor::End);
    // Starts from the document's own state, so text that is already there is separated from the
    // first fragment as well.
    bool empty = into->isEmpty();
    for (QWidget *view : views) {
        auto *text = qobject_cast<ZOTextView *>(view);
        QTextDocumentFragment fragment;
        if (text) {
            fragment = selected ? text->textCursor().selection() : QTextDocumentFragment(text->document());
        } else if (webTexts.contains(view)) {
            const std::unique_ptr<QTextDocument> quoted = ostrel::documentWithQuotedText(webTexts.value(view));
            // The fragment holds its own copy of the content, so the temporary document may go at
            // the end of this branch.
            if (!quoted->isEmpty())
                fragment = QTextDocumentFragment(quoted.get());
        }
        if (fragment.isEmpty())
            continue;
        // The line feed becomes a paragraph break. The default format keeps it from taking on the
        // link or colour of the text before it.
        if (!empty)
            cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
        cursor.insertFragment(fragment);
        empty = false;
        if (view == m_headerView && views.size() > 1)
            cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
    }
}

QStringList ZOMessageView::writablePasteboardTypes()
{
    return {plainType, rtfType, ZAttributedStringPboardType};
}

// Returns null when none of the types can be written, or when this view went away while the styled
// text was gathered; otherwise the caller owns the data. The styled text is built once and serves
// both the RTF and the attributed form.
QMimeData *ZOMessageView::mimeDataIn(int area, const QStringList &types) const
{
    const QStringList writable = writablePasteboardTypes();
    if (std::none_of(types.cbegin(), types.cend(), [&](const QString &type) { return writable.contains(type); }))
        return nullptr;
    QTextDocument styled;
    QPointer<const ZOMessageView> self(this);
    if (area & (CopyHeader | CopyBody))
        writeStyledText(area, &styled);
    // The plain text below is read from the members, which are gone if the view is.
    if (!self)
        return nullptr;
    auto *data = new ZLocalMimeData;
    for (const QString &type : types) {
        if (type == plainType) {
            const QList<QWidget *> views = textViews(area);
            data->setText((area & (CopyHeader | CopyBody)) ? joined(views, m_headerView, m_webViews, !(area & CopyWhole))
                                                           : QString());
        } else if (type == rtfType) {
            data->setData(rtfType, ZRTFWriter::RTFFromDocument(styled));
        } else if (type == ZAttributedStringPboardType) {
            // Quoting the whole message may leave its signature out; the
            // other types stay the message's text.
            const std::unique_ptr<QTextDocument> quoted(styled.clone());
            // Works on a clone because the types come in the caller's order: RTF may still be
            // written from the styled text after this. A copied selection keeps its signature.
            if ((area & CopyWhole) && ZComposeProperty::sharedProperty()->removesUsenetSignatureWhenQuotingAll()) {
                // Raw text has one character for each cursor position, so the range found in it
                // can be used directly to set the cursor. A length of 0 leaves the text whole.
                const ZRange signature = ostrel::usenetSignatureRange(quoted->toRawText());
                if (signature.length > 0) {
                    QTextCursor cursor(quoted.get());
                    cursor.setPosition(int(signature.location));
                    cursor.setPosition(int(signature.maxRange()), QTextCursor::KeepAnchor);
                    cursor.removeSelectedText();
                }
            }
            data->setObject(ZAttributedStringPboardType, QVariant::fromValue(QTextDocumentFragment(quoted.get())));
        }
    }
    return data;
}

// CopyWhole makes this ignore the selection.
void ZOMessageView::copyAll()
{
    if (!canCopyAll())
        return;
    QMimeData *data = mimeDataIn(CopyHeader | CopyBody | CopyWhole, writablePasteboardTypes());
    // Null leaves the clipboard as it was. The clipboard takes ownership of the data, and nothing
    // here touches the view after the wait.
    if (data)
        QApplication::clipboard()->setMimeData(data);
}
