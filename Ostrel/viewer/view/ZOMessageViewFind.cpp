// ZOMessageView as the Find panel's target: one search over its text and
// web views in stack order.
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "ZAppKit/text/ZTextEditFinderTarget.h"
#include "ZAppKit/text/ZTextFinder.h"
#include "ZAppKit/text/ZTextFinding.h"

#include <QPointer>
#include <QScrollArea>

namespace {

// The target refers to the view without owning it: a panel that keeps the target after the view is
// destroyed gets 0 from the action instead of reaching a dead view.
class ZOMessageViewFinderTarget : public ZTextFinderTarget {
public:
    explicit ZOMessageViewFinderTarget(ZOMessageView *view) : m_view(view) {}
    qint64 performTextFinderAction(ZTextFinder *finder) override
    {
        return m_view ? m_view->performTextFinderAction(finder) : 0;
    }

private:
    QPointer<ZOMessageView> m_view;
};

// How much is kept in sight around a match.
constexpr int findMargin = 40;

} // namespace

// Each call makes a new target. It carries no search state, so targets for the same view are
// interchangeable.
std::shared_ptr<ZTextFinderTarget> ZOMessageView::textFinderTarget()
{
    return std::make_shared<ZOMessageViewFinderTarget>(this);
}

qint64 ZOMessageView::performTextFinderAction(ZTextFinder *finder)
{
    switch (finder->tag()) {
    case ZTextFinder::SetFindString: {
        // A text view with the focus gives its own selection.
        QWidget *focus = window()->focusWidget();
        auto *text = qobject_cast<ZOTextView *>(focus);
        // A focused text view outside this message view doesn't count; the string then comes from
        // the message's own selection.
        if (text && isAncestorOf(text))
            ZTextEditFinderTarget(text).takeFindStringFromSelection();
        else
            finder->setFindString(selectedString());
        // Reported as handled even when nothing was selected.
        return 1;
    }
    case ZTextFinder::FindNext:
    case ZTextFinder::FindPrevious: {
        ZStringCompareOptions options = finder->caseSensitive() ? 0 : NSCaseInsensitiveSearch;
        if (finder->tag() == ZTextFinder::FindPrevious)
            options |= NSBackwardsSearch;
        return searchFor(finder->findString(), options, finder->wrap(), finder->matchOption()) ? 1 : 0;
    }
    default: return 0;
    }
}

// Builds a list of view indexes with a wrap flag each, then tries them in turn until searchIn
// selects a match. Returns false for an empty string or when there are no views.
bool ZOMessageView::searchFor(const QString &find, ZStringCompareOptions options, bool wrap, qint64 matchOption)
{
    // Guarded: a web view's search serves the event loop while it waits.
    QList<QPointer<QWidget>> views;
    for (QWidget *view : textViews(CopyHeader | CopyBody))
        views.append(view);
    if (views.isEmpty() || find.isEmpty())
        return false;
    const bool backwards = options & NSBackwardsSearch;
    const qsizetype count = views.size();
    qsizetype start = backwards ? count - 1 : 0;
    if (QWidget *focus = window()->focusWidget()) {
        for (qsizetype i = 0; i < count; ++i) {
            // isAncestorOf is false for the widget itself, so both tests are needed: the focus may
            // be on the view or on a child inside it.
            if (views.at(i) == focus || views.at(i)->isAncestorOf(focus)) {
                start = i;
                break;
            }
        }
    }
    // The starting view alone, then onwards, then round to it again.
    QList<std::pair<qsizetype, bool>> order{{start, false}};
    const qsizetype step = backwards ? -1 : 1;
    for (qsizetype i = start + step; i >= 0 && i < count; i += step)
        order.append({i, true});
    if (wrap) {
        // Ends after the starting view, which is searched a second time, now wrapping. With four
        // views and start 1, forwards gives 1, 2, 3, 0, 1 and backwards gives 1, 0, 3, 2, 1.
        for (qsizetype i = backwards ? count - 1 : 0; i != start + step; i += step)
            order.append({i, true});
    }
    QPointer<ZOMessageView> self(this);
    for (const auto &[index, wrapping] : order) {
        QWidget *view = views.at(index);
        if (!view)
            continue;
        const bool found = searchIn(view, find, options, wrapping, matchOption);
        // Must come before deselect, which needs a living message view; a match found meanwhile is
        // given up.
        if (!self)
            return false;
        if (!found)
            continue;
        for (const QPointer<QWidget> &other : std::as_const(views)) {
            if (other && other != view)
                deselect(other);
        }
        return true;
    }
    return false;
}

bool ZOMessageView::searchIn(QWidget *view, const QString &find, ZStringCompareOptions options, bool wrap,
                             qint64 matchOption)
{
    QRect match;
    if (auto *text = qobject_cast<ZOTextView *>(view)) {
        if (!ZTextEditFinderTarget(text).searchFor(find, options, wrap, matchOption))
            return false;
        // Moves the rectangle from the text view's coordinates to this view's, which the scroll
        // area expects.
        match = text->cursorRect().translated(text->pos());
    } else {
        ZWebView *web = nullptr;
        for (ZWebView *candidate : std::as_const(m_webViews))
            if (candidate->widget() == view)
                web = candidate;
        // The engine finds plain text: every match option, patterns too,
        // searches for the string as it is.
        if (!web)
            return false;
        QPointer<QWidget> guarded(view);
        const std::optional<QRectF> found =
            web->findString(find, !(options & NSCaseInsensitiveSearch), options & NSBackwardsSearch, wrap);
        if (!found || !guarded)
            return false;
        // Offset by the part's place in the stack, not by the widget's position, because the
        // widget covers only a stretch of a long document.
        match = found->toAlignedRect().translated(webViewPlace(web).topLeft());
        view->setFocus(Qt::OtherFocusReason);
    }
    // ensureVisible takes a point and margins, so half the match is added to each margin: a match
    // 100 by 20 gives 90 and 50.
    if (QScrollArea *scroll = enclosingScrollArea())
        scroll->ensureVisible(match.center().x(), match.center().y(), match.width() / 2 + findMargin,
                              match.height() / 2 + findMargin);
    return true;
}
