#include "ZAppKit/application/ZApplication.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZThread.h"
#include "ZAppKit/application/ZApplicationDelegate.h"
#include "ZAppKit/application/ZEventTypes.h"
#include "ZAppKit/application/ZPopUpAccessible.h"

#include <QAccessible>
#include <QMessageBox>
#include <QWindow>

ZApplicationShouldHandleRuntimeException::~ZApplicationShouldHandleRuntimeException() = default;
ZApplicationWillProcessEvent::~ZApplicationWillProcessEvent() = default;
ZApplicationDidProcessEvent::~ZApplicationDidProcessEvent() = default;

namespace {

void showAlert(const QString &message, const QString &buttonTitle)
{
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(QMessageBox::Critical);
    // The description comes from anywhere (a server's text, a file name).
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.addButton(buttonTitle, QMessageBox::AcceptRole);
    box.exec();
}

} // namespace

ZApplication::ZApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // After Qt's own factory, so that pop-ups get ours.
    QAccessible::installFactory(zak::popUpAccessibleFactory);
    connect(this, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        QWidget *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->windowHandle() == focus)
                window = w;
        if (!window)
            return;
        m_activationOrder.removeIf([window](const QPointer<QWidget> &w) { return !w || w == window; });
        m_activationOrder.prepend(window);
    });
}

ZApplication::~ZApplication()
{
    Q_EMIT aboutToBeDestroyed();
}

ZApplication *ZApplication::sharedApplication()
{
    return qobject_cast<ZApplication *>(QCoreApplication::instance());
}

QList<QWidget *> ZApplication::windowsInActivationOrder() const
{
    QList<QWidget *> order;
    for (const QPointer<QWidget> &w : m_activationOrder)
        if (w)
            order << w;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!order.contains(w))
            order << w;
    return order;
}

void ZApplication::setDelegate(QObject *delegate)
{
    m_delegate = delegate;
    _zaf.delRespondsToShouldHandleRuntimeException =
        dynamic_cast<ZApplicationShouldHandleRuntimeException *>(delegate) != nullptr;
    _zaf.delRespondsToWillProcessEvent =
        dynamic_cast<ZApplicationWillProcessEvent *>(delegate) != nullptr;
    _zaf.delRespondsToDidProcessEvent =
        dynamic_cast<ZApplicationDidProcessEvent *>(delegate) != nullptr;
}

bool ZApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return dispatch(receiver, event);
    } catch (const ZException &e) {
        handleRuntimeException(e);
    } catch (const std::exception &e) {
        handleRuntimeException(ZException(NSGenericException, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        handleRuntimeException(ZException(NSGenericException, QStringLiteral("Unknown exception")));
    }
    return true;
}

bool ZApplication::dispatch(QObject *receiver, QEvent *event)
{
    // Windows live on the main thread, so nothing is noticed on another; and
    // the delegate and its flags, set on the main thread, are read only there.
    if (!zIsMainThread())
        return QApplication::notify(receiver, event);
    // Only the window system's own delivery to a window is noticed; Qt
    // forwards the same input to widgets through further deliveries.
    const bool noticeable = event && event->spontaneous() && receiver && receiver->isWindowType() &&
                            (_zaf.delRespondsToWillProcessEvent || _zaf.delRespondsToDidProcessEvent);
    const int type = noticeable ? zak::eventType(event) : ZNoEventType;
    auto noticed = [&] {
        return type != ZNoEventType && (_noticeEventMask & ZEventMaskFromType(type)) && m_delegate;
    };
    if (_zaf.delRespondsToWillProcessEvent && noticed())
        dynamic_cast<ZApplicationWillProcessEvent *>(m_delegate.data())
            ->applicationWillProcessEvent(this, event);
    const bool result = QApplication::notify(receiver, event);
    // The mask is read again: a hook may have changed it.
    if (_zaf.delRespondsToDidProcessEvent && noticed())
        dynamic_cast<ZApplicationDidProcessEvent *>(m_delegate.data())
            ->applicationDidProcessEvent(this, event);
    return result;
}

void ZApplication::handleRuntimeException(const ZException &exception)
{
    // Events of objects that live on other threads are delivered there; the
    // alert can only be shown on the main thread.
    if (!zIsMainThread()) {
        QMetaObject::invokeMethod(
            this, [this, exception] { handleRuntimeException(exception); }, Qt::QueuedConnection);
        return;
    }
    if (_zaf.delRespondsToShouldHandleRuntimeException && m_delegate &&
        !dynamic_cast<ZApplicationShouldHandleRuntimeException *>(m_delegate.data())
             ->applicationShouldHandleRuntimeException(this, exception))
        return;
    const QString message =
        zFormat(ZLocalizedString("Application", "An unexpected error occurred: %@."),
                exception.description());
    const QString button = ZLocalizedString("Common", "OK");
    if (m_presenter)
        m_presenter(message, button);
    else
        showAlert(message, button);
}

void ZApplication::setRuntimeExceptionPresenter(RuntimeExceptionPresenter presenter)
{
    m_presenter = std::move(presenter);
}

void ZApplication::terminate(QObject *)
{
    // Delivered as a quit event, which the delegate's quit sequence hears.
    QCoreApplication::quit();
}
