/*
 * Shows small floating alerts that do not block the program, one for all objects that compare
 * equal; an alert without an object always gets a window of its own. The list from openAlerts()
 * holds them in the order they were last presented, and lookup, activation and closing all work on
 * it. Presenting finds or makes an alert, moves it to the end, fills it and shows it. OK, Escape
 * and the close button meet in the dialog's finished signal, where the alert leaves the list and
 * is deleted later.
 */
#include "Ostrel/app/ZNonModalAlertPanel.h"

#include "Ostrel/app/ZSystemAlertBox.h"
#include "Ostrel/core/ZApplicationIdentity.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZRange.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZObject.h"
#include "ZAppKit/application/ZApplication.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

// The width the texts wrap at; the window grows downwards only.
constexpr int textWidthPoints = 320;
constexpr int titleToMessagePoints = 8;
constexpr int edgePoints = 15;
constexpr int iconToTextPoints = 16;

QList<ZNonModalAlertPanel *> &openAlerts()
{
    // The list is allocated once and not freed, so it can still be used by an alert destroyed late
    // in the program's exit.
    static auto *const alerts = new QList<ZNonModalAlertPanel *>;
    return *alerts;
}

void bringLatestForward()
{
    if (openAlerts().isEmpty())
        return;
    QDialog *panel = openAlerts().constLast()->panel();
    if (!panel)
        return;
    panel->raise();
    panel->activateWindow();
}

// Once: the latest alert comes forward when the application becomes active
// (after the activation's own window ordering, and once however many state
// changes come in a row); every alert goes with the application object.
void watchApplication()
{
    static bool watching = false;
    // Without an application object the flag stays unset, so a later alert tries again.
    if (watching || !qApp)
        return;
    watching = true;
    static bool forwardPending = false;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive || forwardPending)
            return;
        forwardPending = true;
        QMetaObject::invokeMethod(
            qApp,
            [] {
                // Cleared as the queued call runs: active, inactive, active before that gives one
                // call, and the next activation can queue another.
                forwardPending = false;
                bringLatestForward();
            },
            Qt::QueuedConnection);
    });
    if (ZApplication *application = ZApplication::sharedApplication())
        QObject::connect(application, &ZApplication::aboutToBeDestroyed, application, [] {
            // Each destructor removes its alert from the shared list, so the deletion walks a copy
            // and the shared list is emptied beforehand.
            const QList<ZNonModalAlertPanel *> alerts = openAlerts();
            openAlerts().clear();
            qDeleteAll(alerts);
        });
}

QLabel *makeAlertLabel(QWidget *parent, const char *objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    // Failure reasons quote servers and files: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // With the width fixed, wrapping alone decides the height, which sizeToFit then follows.
    label->setFixedWidth(textWidthPoints);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

ZNonModalAlertPanel *ZNonModalAlertPanel::runNonModalForObject(const std::shared_ptr<ZObject> &object,
                                                              const QString &title, const QString &message)
{
    zAssertMainThread("ZNonModalAlertPanel::runNonModalForObject");
    watchApplication();
    QList<ZNonModalAlertPanel *> &alerts = openAlerts();
    ZNonModalAlertPanel *alert = panelForObject(object.get());
    // Taken out and appended again, a reused alert becomes the latest, the one that comes forward
    // when the application is activated.
    if (alert)
        alerts.removeOne(alert);
    else
        alert = new ZNonModalAlertPanel(object);
    alerts.append(alert);

    alert->setTitle(title);
    alert->setMessage(message);
    // The size depends on both texts, so it is worked out after they are set and before the window
    // shows.
    alert->sizeToFit();
    alert->_panel->show();
    alert->_panel->raise();
    alert->_panel->activateWindow();
    // The system would not bring a background program's window to the user's notice by itself; a
    // duration of 0 keeps the request up until the window is activated.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        QApplication::alert(alert->_panel, 0);
    return alert;
}

void ZNonModalAlertPanel::dismissPanelForObject(const ZObject *object)
{
    // Takes the same way as a click on OK, so the alert leaves the list and is deleted as usual;
    // without an alert for the object nothing happens.
    if (ZNonModalAlertPanel *alert = panelForObject(object))
        alert->buttonClicked();
}

ZNonModalAlertPanel *ZNonModalAlertPanel::panelForObject(const ZObject *object)
{
    const qint64 index = indexOfPanelForObject(object);
    return index == ZNotFound ? nullptr : openAlerts().at(index);
}

qint64 ZNonModalAlertPanel::indexOfPanelForObject(const ZObject *object)
{
    // Null matches nothing, not even an alert that was made without an object.
    if (!object)
        return ZNotFound;
    const QList<ZNonModalAlertPanel *> &alerts = openAlerts();
    for (qsizetype i = 0; i < alerts.size(); ++i) {
        const std::shared_ptr<ZObject> owner = alerts.at(i)->_representedObject.lock();
        // Compared by value, so another instance equal to the first finds the same alert. An alert
        // whose object has gone stays open but is no longer found here.
        if (owner && object->isEqual(*owner))
            return i;
    }
    return ZNotFound;
}

QList<ZNonModalAlertPanel *> ZNonModalAlertPanel::panels()
{
    return openAlerts();
}

ZNonModalAlertPanel::ZNonModalAlertPanel(const std::shared_ptr<ZObject> &object)
    : _representedObject(object)
{
    loadPanel();
}

ZNonModalAlertPanel::~ZNonModalAlertPanel()
{
    // Covers an alert deleted without being closed; after panelDidClose the entry is already gone
    // and this does nothing.
    openAlerts().removeOne(this);
    // The dialog has no parent, so nothing else deletes it; if it is already gone the pointer is
    // null and the delete has no effect.
    delete _panel.data();
}

void ZNonModalAlertPanel::loadPanel()
{
    auto *panel = new QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel->setObjectName(QStringLiteral("AlertPanel"));
    panel->setModal(false);
    panel->setWindowTitle(ZApplicationDisplayName());

    _iconImageView = new QLabel(panel);
    _iconImageView->setObjectName(QStringLiteral("icon"));
    const QPixmap icon = ZSystemAlertBox::applicationIcon();
    _iconImageView->setPixmap(
        icon.isNull() ? panel->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(64, 64) : icon);
    _iconImageView->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    _titleField = makeAlertLabel(panel, "title");
    QFont bold = _titleField->font();
    bold.setBold(true);
    _titleField->setFont(bold);
    _messageField = makeAlertLabel(panel, "message");

    _OKButton = new QPushButton(ZLocalizedString("Common", "OK"), panel);
    _OKButton->setObjectName(QStringLiteral("ok"));
    _OKButton->setDefault(true);
    connect(_OKButton, &QPushButton::clicked, this, [this] { buttonClicked(); });
    // OK, Escape and the window's close button all end the alert here.
    connect(panel, &QDialog::finished, this, [this] { panelDidClose(); });

    auto *grid = new QGridLayout(panel);
    // 15 + 5 = 20 at the sides, 15 at the top and bottom.
    grid->setContentsMargins(edgePoints + 5, edgePoints, edgePoints + 5, edgePoints);
    grid->setHorizontalSpacing(iconToTextPoints);
    grid->setVerticalSpacing(titleToMessagePoints);
    // The icon spans rows 0 to 2 beside the title in row 0 and the message in row 1. Row 2 is
    // empty and stretches, so an icon taller than the texts adds room there and does not pull them
    // apart; the button sits below in row 3.
    grid->addWidget(_iconImageView, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(_titleField, 0, 1, Qt::AlignTop);
    grid->addWidget(_messageField, 1, 1, Qt::AlignTop);
    grid->setRowStretch(2, 1);
    grid->addWidget(_OKButton, 3, 0, 1, 2, Qt::AlignRight);
    // The window follows its texts: the template size for short ones, taller
    // for long ones.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // Must be set before sizeToFit, which works on _panel. The empty texts then give the window
    // its smallest form, and that size is what gets centred.
    _panel = panel;
    setTitle(QString());
    setMessage(QString());
    sizeToFit();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = panel->frameGeometry();
        // Done once, at construction: a reused alert is not centred again and keeps the place the
        // user moved it to.
        frame.moveCenter(screen->availableGeometry().center());
        panel->move(frame.topLeft());
    }
}

void ZNonModalAlertPanel::setTitle(const QString &title)
{
    _titleField->setText(title.isEmpty() ? ZLocalizedString("Common", "Alert") : title);
}

void ZNonModalAlertPanel::setMessage(const QString &message)
{
    _messageField->setText(message.isNull() ? QString(QLatin1String("")) : message);
}

QString ZNonModalAlertPanel::title() const
{
    return _titleField->text();
}

QString ZNonModalAlertPanel::message() const
{
    return _messageField->text();
}

void ZNonModalAlertPanel::sizeToFit()
{
    // A hidden label takes no room in the grid, so an alert with only a title leaves no gap.
    _messageField->setVisible(!_messageField->text().isEmpty());
    // The layout is recomputed first, so that adjustSize does not work from the sizes of the
    // previous texts.
    _panel->layout()->activate();
    _panel->adjustSize();
}

void ZNonModalAlertPanel::buttonClicked()
{
    // Emits finished, so panelDidClose runs before this call returns.
    if (_panel)
        _panel->done(QDialog::Accepted);
}

void ZNonModalAlertPanel::panelDidClose()
{
    // Membership in the list makes this run once: a second finished signal, or one after the
    // application emptied the list, finds no entry and schedules no second deletion.
    if (!openAlerts().removeOne(this))
        return;
    // We may be inside the button's own signal.
    deleteLater();
}
