#include "Ostrel/app/ZProgressPanel.h"

#include "Ostrel/core/ZPostedCommand.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/panels/ZProgressViewItem.h"
#include "ZAppKit/views/ZLineLayoutView.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

const QString ZShowProgressPanelKey = QStringLiteral("ShowProgressPanel");

namespace {

const QString panelFrameKey = QStringLiteral("NSWindow Frame ProgressPanel");
constexpr int snapDistancePoints = 5;
constexpr int frameSaveDelayMs = 300;
const QSize initialPanelSize(420, 260);

bool applicationIsActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool userWantsPanel()
{
    return ZUserDefaults::standardUserDefaults().boolForKey(ZShowProgressPanelKey);
}

// The frontmost visible window of the application other than the panel.
QWidget *frontmostVisibleWindow(const QWidget *except)
{
    const QList<QWidget *> windows = ZApplication::sharedApplication()
                                         ? ZApplication::sharedApplication()->windowsInActivationOrder()
                                         : QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (window != except && window->isWindow() && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

// Hears a row's job end or be cancelled on the job's thread and takes the
// rows away on the main thread, without waiting for it.
class ZProgressJobObserver : public ZObject, public ZJobDidEndObserver, public ZJobDidCancelObserver {
    Z_OBJECT(ZProgressJobObserver)
public:
    explicit ZProgressJobObserver(ZProgressPanel *panel) : m_panel(panel) {}

    void jobDidEnd(const ZNotification &notification) override { removeRowsOfJobLater(notification); }
    void jobDidCancel(const ZNotification &notification) override { removeRowsOfJobLater(notification); }
    // Main thread.
    void removeRowsOfJob(const std::shared_ptr<ZObject> &job)
    {
        if (m_panel)
            m_panel->removeItemWithJob(dynamic_cast<const ZJob *>(job.get()));
    }
    // Main thread: the panel is going.
    void detach() { m_panel = nullptr; }

private:
    void removeRowsOfJobLater(const ZNotification &notification)
    {
        zb::performSelectorInMainThread(sharedSelf(), zsel("removeRowsOfJob:"), zVariant(notification.object()));
    }

    QPointer<ZProgressPanel> m_panel; // read and cleared on the main thread only
};

Z_DEFINE_CLASS(ZProgressJobObserver, ZObject, 0)
{
    cls.addMethod("removeRowsOfJob:", &ZProgressJobObserver::removeRowsOfJob);
}

ZProgressPanel *ZProgressPanel::sharedProgressPanel()
{
    zAssertMainThread("ZProgressPanel::sharedProgressPanel");
    static QPointer<ZProgressPanel> shared;
    if (!shared) {
        auto *panel = new ZProgressPanel;
        shared = panel;
        if (ZApplication *application = ZApplication::sharedApplication())
            QObject::connect(application, &ZApplication::aboutToBeDestroyed, panel, [panel] { delete panel; });
    }
    return shared;
}

ZProgressPanel::ZProgressPanel() : m_jobObserver(std::make_shared<ZProgressJobObserver>(this))
{
    zAssertMainThread("ZProgressPanel");
    if (!userWantsPanel())
        return;
    // Back from the last run: up again, but the user's focus stays where it is.
    loadWindow();
    showWithoutActivating();
    if (frontmostVisibleWindow(m_window)) {
        m_window->raise();
        if (applicationIsActive())
            m_window->activateWindow();
    } else {
        m_window->lower();
    }
}

ZProgressPanel::~ZProgressPanel()
{
    m_jobObserver->detach();
    const QList<ZProgressViewItem *> items = _items;
    _items.clear();
    for (ZProgressViewItem *item : items) {
        ZNotificationCenter::defaultCenter().removeObserver(item);
        if (item->job())
            item->job()->removeObserver(m_jobObserver);
        delete item;
    }
    if (m_window) {
        // The window's parts must not reach the filter while they go.
        m_window->removeEventFilter(this);
        m_viewport->removeEventFilter(this);
        delete m_window.data();
    }
}

QWidget *ZProgressPanel::window()
{
    loadWindow();
    return m_window;
}

ZLineLayoutView *ZProgressPanel::lineLayoutView()
{
    loadWindow();
    return _lineLayoutView;
}

bool ZProgressPanel::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

void ZProgressPanel::loadWindow()
{
    if (m_window)
        return;
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("ProgressPanel"));
    window->setWindowTitle(ZLocalizedString("ProgressPanel", "Progress"));

    m_scrollArea = new QScrollArea(window);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(false);
    _lineLayoutView = new ZLineLayoutView;
    _lineLayoutView->setDrawsGrid(true);
    _lineLayoutView->setBackgroundColor(window->palette().color(QPalette::Base));
    // Below the last row the list goes on, empty.
    m_scrollArea->viewport()->setBackgroundRole(QPalette::Base);
    // Tab goes through the rows' buttons, not through the column itself.
    _lineLayoutView->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidget(_lineLayoutView);
    m_viewport = m_scrollArea->viewport();
    m_viewport->installEventFilter(this);

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);

    m_frameSaver = new QTimer(this);
    m_frameSaver->setSingleShot(true);
    m_frameSaver->setInterval(frameSaveDelayMs);
    connect(m_frameSaver, &QTimer::timeout, this, [this] { saveFrame(); });

    m_window = window;
    restoreFrame();
    window->installEventFilter(this);
}

void ZProgressPanel::restoreFrame()
{
    m_restoringFrame = true;
    const QStringList parts =
        ZUserDefaults::standardUserDefaults().stringForKey(panelFrameKey).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<int> numbers;
    for (const QString &part : parts) {
        bool ok = false;
        numbers.append(part.toInt(&ok));
        if (!ok)
            numbers.clear();
    }
    if (numbers.size() == 4 && numbers.at(2) > 0 && numbers.at(3) > 0) {
        m_window->setGeometry(numbers.at(0), numbers.at(1), numbers.at(2), numbers.at(3));
    } else {
        // First use: centred.
        m_window->resize(initialPanelSize);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), initialPanelSize);
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    m_restoringFrame = false;
}

void ZProgressPanel::saveFrame()
{
    if (!m_window)
        return;
    const QRect frame = m_window->geometry();
    ZUserDefaults::standardUserDefaults().setObject(
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()),
        panelFrameKey);
}

ZProgressViewItem *ZProgressPanel::addItemWithJob(const std::shared_ptr<ZJob> &job, const QString &title,
                                                  const QString &message)
{
    auto *item = new ZProgressViewItem(job);
    item->setTitle(title);
    item->setMessage(message);
    addItem(item);
    item->startAnimation();
    return item;
}

void ZProgressPanel::addItem(ZProgressViewItem *item)
{
    if (!item || _items.contains(item))
        return;
    loadWindow();
    QWidget *view = item->progressView();
    _lineLayoutView->resize(m_scrollArea->viewport()->width(), _lineLayoutView->height());
    view->resize(_lineLayoutView->width(), view->height());
    _lineLayoutView->addSubview(view);
    _items.append(item);

    const std::shared_ptr<ZJob> &job = item->job();
    if (!job)
        return;
    job->addObserver(m_jobObserver);
    const std::shared_ptr<ZObject> target = job->target();
    if (ostrel::postedCommand(target.get()))
        ZNotificationCenter::defaultCenter().addObserver(
            item, ZCommandStatusDidChangeNotification, target.get(),
            [this](const ZNotification &notification) { commandStatusDidChange(notification); });
}

void ZProgressPanel::removeItem(ZProgressViewItem *item)
{
    if (!item || !_items.contains(item))
        return;
    ZNotificationCenter::defaultCenter().removeObserver(item);
    if (item->job())
        item->job()->removeObserver(m_jobObserver);
    item->stopAnimation();
    if (QWidget *view = item->progressView()) {
        view->hide();
        view->setParent(nullptr);
    }
    _items.removeOne(item);
    // Its own Cancel button may be what brought us here.
    item->deleteLater();
    if (_items.isEmpty() && !userWantsPanel() && m_window)
        m_window->hide();
}

ZProgressViewItem *ZProgressPanel::itemWithJob(const ZJob *job) const
{
    for (ZProgressViewItem *item : _items)
        if (item->job().get() == job)
            return item;
    return nullptr;
}

ZProgressViewItem *ZProgressPanel::itemWithTarget(const std::shared_ptr<ZObject> &target, ZSelector sel) const
{
    if (!target)
        return nullptr;
    for (ZProgressViewItem *item : _items) {
        const std::shared_ptr<ZJob> &job = item->job();
        if (!job)
            continue;
        const std::shared_ptr<ZObject> theirs = job->target();
        if (theirs && target->isEqual(*theirs) && (!sel || job->selector() == sel))
            return item;
    }
    return nullptr;
}

void ZProgressPanel::removeItemWithJob(const ZJob *job)
{
    if (!job)
        return;
    while (ZProgressViewItem *item = itemWithJob(job))
        removeItem(item);
}

void ZProgressPanel::commandStatusDidChange(const ZNotification &notification)
{
    ZProgressViewItem *item = itemWithTarget(notification.object(), ZSelector());
    const ZPostedCommand *command = ostrel::postedCommand(notification.object().get());
    if (!item || !command)
        return;
    item->setMessage(command->statusInformation());
    item->setProgressValue(command->progressValue());
}

void ZProgressPanel::showWithoutActivating()
{
    loadWindow();
    const bool quiet = m_window->testAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    m_window->show();
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
}

void ZProgressPanel::show(Placement placement)
{
    loadWindow();
    QWidget *front = frontmostVisibleWindow(m_window);
    if (placement == Placement::Front) {
        if (applicationIsActive() || front) {
            showWithoutActivating();
            m_window->raise();
        } else if (!m_window->isVisible()) {
            showWithoutActivating();
            m_window->lower();
        }
        return;
    }
    if (m_window->isVisible())
        return;
    showWithoutActivating();
    QWidget *above = applicationIsActive() ? QApplication::activeWindow() : front;
    if (above && above != m_window)
        above->raise();
    else
        m_window->lower();
}

void ZProgressPanel::toggleShown()
{
    loadWindow();
    if (m_window->isVisible()) {
        if (applicationIsActive() && !m_window->isActiveWindow()) {
            m_window->raise();
            m_window->activateWindow();
            return;
        }
        ZUserDefaults::standardUserDefaults().setBool(false, ZShowProgressPanelKey);
        m_window->hide();
        return;
    }
    ZUserDefaults::standardUserDefaults().setBool(true, ZShowProgressPanelKey);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QSize ZProgressPanel::windowWillResize(QSize proposed)
{
    loadWindow();
    // What the window adds around the column: the scroll area's frame (the
    // window has no margins and the column no horizontal scroll bar).
    const int around = 2 * m_scrollArea->frameWidth();
    const int content = proposed.height() - around;
    int total = 0;
    for (const QWidget *row : _lineLayoutView->subviews()) {
        total += row->height() + ZLineLayoutView::gridWidth();
        if (content >= total - snapDistancePoints && content <= total + snapDistancePoints)
            return QSize(proposed.width(), total + around);
    }
    return proposed;
}

bool ZProgressPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (m_viewport && watched == m_viewport && event->type() == QEvent::Resize) {
        // The column spans the visible width; rows follow it.
        _lineLayoutView->resize(m_viewport->width(), _lineLayoutView->height());
        _lineLayoutView->noteSubviewSizeChanged();
        return false;
    }
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        // Closing at quit leaves the user's choice as it was.
        if (!QCoreApplication::closingDown())
            ZUserDefaults::standardUserDefaults().setBool(false, ZShowProgressPanelKey);
        break;
    case QEvent::Resize:
        if (event->spontaneous()) {
            const QSize snapped = windowWillResize(static_cast<QResizeEvent *>(event)->size());
            if (snapped != m_window->size())
                QMetaObject::invokeMethod(
                    this, [this, snapped] { if (m_window) m_window->resize(snapped); }, Qt::QueuedConnection);
        }
        if (!m_restoringFrame)
            m_frameSaver->start();
        break;
    case QEvent::Move:
        if (!m_restoringFrame)
            m_frameSaver->start();
        break;
    case QEvent::Hide:
        if (m_frameSaver->isActive()) {
            m_frameSaver->stop();
            saveFrame();
        }
        break;
    default:
        break;
    }
    return false;
}
