#pragma once
// ZWindow: a main window that offers the key presses no widget inside it
// handled to its delegate first (key presses a focus widget ignores travel up
// to the window). The delegate, a QObject that is not owned, answers true
// when it consumed the press; otherwise the window's own handling runs.
// Main thread only.

#include <QMainWindow>
#include <QPointer>

class QKeyEvent;
class ZWindow;

// The delegate's optional hook.
class ZWindowHandleKeyDownEvent {
public:
    virtual ~ZWindowHandleKeyDownEvent();
    virtual bool windowHandleKeyDownEvent(ZWindow *window, QKeyEvent *event) = 0;
};

class ZWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ZWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~ZWindow() override;

    // The hook is tested here, once.
    void setDelegate(QObject *delegate);
    QObject *delegate() const { return m_delegate; }

public Q_SLOTS:
    // The Close Window item's action: closes as the title bar's button
    // does, so the window may still refuse.
    void performClose(QObject *sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct {
        bool delRespondsToHandleKeyDownEvent = false;
    } _flags;
    QPointer<QObject> m_delegate;
};
