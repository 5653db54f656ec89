/*
 * Builds the shared pop-up list on demand and takes it down again. The static pointer clears
 * itself when the window dies, so the next call that asks for creation builds a fresh one.
 * Showing, placing and filling the table are left to the caller; closing drops the model, so a
 * caller sets it again before the next showing.
 */
#include "ZAppKit/text/ZCompletionWindow.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/views/ZTableView.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace {
constexpr qreal popUpOpacity = 0.9;
} // namespace

ZCompletionWindow *ZCompletionWindow::defaultWindow(bool create)
{
    static QPointer<ZCompletionWindow> s_window;
    if (!s_window && create) {
        s_window = new ZCompletionWindow;
        // Gone with the application, before the widgets' world is.
        if (ZApplication *app = ZApplication::sharedApplication()) {
            ZCompletionWindow *window = s_window;
            // The window is also the connection's context object, so a window destroyed earlier
            // drops the connection and is not deleted twice.
            QObject::connect(app, &ZApplication::aboutToBeDestroyed, window, [window] { delete window; });
        }
    }
    return s_window;
}

ZCompletionWindow::ZCompletionWindow()
    : QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowStaysOnTopHint),
      _tableView(new ZTableView(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowOpacity(popUpOpacity);
    setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_tableView);
    _tableView->setObjectName(QStringLiteral("candidate"));
    _tableView->setAccessibleName(ZLocalizedString("Common", "Completions"));
    _tableView->horizontalHeader()->hide();
    _tableView->horizontalHeader()->setStretchLastSection(true);
    _tableView->verticalHeader()->hide();
    _tableView->setShowGrid(false);
    _tableView->setFocusPolicy(Qt::NoFocus);
    _tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    _tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _tableView->setFrameShape(QFrame::NoFrame);
    resize(100, 100);
}

int ZCompletionWindow::heightWithNumberOfVisibleItems(qint64 count) const
{
    if (count <= 0)
        return 0;
    // Rows count at the default height, not at a measured one: 5 rows of 20 pixels give 100.
    return int(count) * _tableView->verticalHeader()->defaultSectionSize();
}

void ZCompletionWindow::closeWindow()
{
    // A hidden window is left alone, whatever model its table holds.
    if (isVisible()) {
        hide();
        _tableView->clearSelection();
        _tableView->setModel(nullptr);
    }
}
