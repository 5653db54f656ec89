#pragma once
// ZApplication: the application object. It lets its delegate watch chosen
// kinds of window-system events just before and after they are dispatched to
// their window (the notice mask: bit n for events of ZEventType n), and turns
// any exception that escapes the handling of an event into an alert
// ("An unexpected error occurred: %@.") instead of ending the event loop.
//
// "Dispatched to their window" means the spontaneous input events that the
// window system delivers to a top-level window; the deliveries Qt then makes
// to the widgets inside it are not noticed again, so one click is one
// notice. Exceptions are caught around every delivery; the event then counts
// as handled.
//
// The delegate is a QObject that is not owned; its hooks
// (ZApplicationDelegate.h) are tested once, when it is set. The alert is shown
// by a presenter that tests replace. Main thread only; deliveries to objects
// that live on other threads are guarded too, their alerts shown on the main
// thread.

#include <QApplication>
#include <QPointer>
#include <functional>

class ZException;
class ZApplicationShouldHandleRuntimeException;
class ZApplicationWillProcessEvent;
class ZApplicationDidProcessEvent;

class ZApplication : public QApplication {
    Q_OBJECT
public:
    // Shows the alert; returns when the user has dismissed it.
    using RuntimeExceptionPresenter =
        std::function<void(const QString &message, const QString &buttonTitle)>;

    ZApplication(int &argc, char **argv);
    ~ZApplication() override;

    // The running application when it is a ZApplication, else null.
    static ZApplication *sharedApplication();

    void setDelegate(QObject *delegate);
    QObject *delegate() const { return m_delegate; }

    // Replaces the notice mask; 0 turns the hooks off.
    void registerNoticeEventMatchingMask(quint64 mask) { _noticeEventMask = mask; }
    quint64 noticeEventMask() const { return _noticeEventMask; }

    // Top-level windows, the most recently activated first; windows never
    // activated follow in creation order.
    QList<QWidget *> windowsInActivationOrder() const;

    // The dispatch of every event.
    bool notify(QObject *receiver, QEvent *event) override;

    // Shows the alert for the exception unless the delegate declines; from
    // another thread, later on the main thread.
    void handleRuntimeException(const ZException &exception);
    // A null presenter restores the application-modal message box.
    void setRuntimeExceptionPresenter(RuntimeExceptionPresenter presenter);

public Q_SLOTS:
    // The Quit item's action: asks the application to quit, which its
    // delegate may answer later or refuse (an edited document).
    void terminate(QObject *sender);

Q_SIGNALS:
    // Emitted first thing in the destructor, while widgets can still be
    // deleted: the toolkit's shared panels go then.
    void aboutToBeDestroyed();

private:
    bool dispatch(QObject *receiver, QEvent *event);

    quint64 _noticeEventMask = 0;
    struct {
        bool delRespondsToShouldHandleRuntimeException = false;
        bool delRespondsToWillProcessEvent = false;
        bool delRespondsToDidProcessEvent = false;
    } _zaf;
    QPointer<QObject> m_delegate;
    RuntimeExceptionPresenter m_presenter;
    QList<QPointer<QWidget>> m_activationOrder;
};
