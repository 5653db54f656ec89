#pragma once
// ZNonModalAlertPanel: an alert in a floating window that does not block the
// application, at most one per owner object. The application controller
// shows the failures of mail checks in them, one per account: a later
// failure of the same account replaces the texts of the alert already open
// and brings it forward. The user closes an alert with its OK button (or
// Escape, or the window's close button); the owner's code may dismiss it.
// When the application becomes active, the alert shown last comes forward.
//
// The process keeps the open alerts in the order they were last shown (the
// most recent last) and owns them; they go when closed or when the
// application object goes. The owner is not kept: its alert is found while
// the owner lives, and the owner's code dismisses it before it goes. Texts
// are plain text. Main thread only.

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLabel;
class QPushButton;
class ZObject;

class ZNonModalAlertPanel : public QObject {
    Q_OBJECT
public:
    // Shows the object's alert with the texts, made when it has none, key
    // and in front; asks for the user's attention once when the application
    // is not active. A null object gets an alert of its own every time.
    static ZNonModalAlertPanel *runNonModalForObject(const std::shared_ptr<ZObject> &object, const QString &title,
                                                     const QString &message);
    // Closes the object's alert as its OK button would; nothing when none.
    static void dismissPanelForObject(const ZObject *object);
    static ZNonModalAlertPanel *panelForObject(const ZObject *object);
    // The position of the first alert whose owner is equal to the object
    // (asked of the object) in the shown order; ZNotFound when none.
    static qint64 indexOfPanelForObject(const ZObject *object);
    // The open alerts, the most recently shown last.
    static QList<ZNonModalAlertPanel *> panels();

    ~ZNonModalAlertPanel() override;

    // Null or empty shows "Alert".
    void setTitle(const QString &title);
    // Null shows nothing.
    void setMessage(const QString &message);
    QString title() const;
    QString message() const;
    // Lays the window out for its texts: the size of the layout's first
    // alert while the texts are no taller than the icon, else taller.
    void sizeToFit();
    // The OK button's action: closes the alert; it is deleted later.
    void buttonClicked();

    QDialog *panel() const { return _panel; }

private:
    explicit ZNonModalAlertPanel(const std::shared_ptr<ZObject> &object);
    void loadPanel();
    // The window was closed, by whichever way.
    void panelDidClose();

    std::weak_ptr<ZObject> _representedObject;
    QPointer<QDialog> _panel; // owned
    QLabel *_iconImageView = nullptr;
    QLabel *_titleField = nullptr;
    QLabel *_messageField = nullptr;
    QPushButton *_OKButton = nullptr;
};
