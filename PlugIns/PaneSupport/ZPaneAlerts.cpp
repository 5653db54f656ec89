/*
 * Builds a message box, opens it without blocking and returns it at once; the answer reaches the
 * caller's callback later, when the box finishes.
 */
#include "PlugIns/PaneSupport/ZPaneAlerts.h"

#include "Platform/bundle/ZBundle.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace zpane {

QMessageBox *beginAlertSheet(QWidget *window, ZAlertStyle style, const QString &title,
                             const QString &message, ZAlertButtons buttons,
                             std::function<void(bool ok)> done)
{
    QWidget *parent = window ? window->window() : nullptr;
    auto *box = new QMessageBox(parent);
    box->setObjectName(QLatin1String(alertObjectName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent window to block; without one the box blocks the whole
    // application instead.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(style == ZAlertStyle::Critical      ? QMessageBox::Critical
                 : style == ZAlertStyle::Information ? QMessageBox::Information
                                                     : QMessageBox::Warning);
    // Names and key texts in these boxes are the user's: never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    QAbstractButton *ok = box->addButton(ZLocalizedString("Common", "OK"), QMessageBox::AcceptRole);
    if (buttons == ZAlertButtons::OKCancel)
        box->addButton(ZLocalizedString("Common", "Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(qobject_cast<QPushButton *>(ok));
    box->setAccessibleName(title);
    // The callback moves into the connection, since this function has returned by the time the box
    // closes. The clicked button is compared because the result code of a button added by text and
    // role is not a standard one.
    QObject::connect(box, &QMessageBox::finished, box, [box, ok, done = std::move(done)](int) {
        if (done)
            done(box->clickedButton() == ok);
    });
    box->open();
    return box;
}

} // namespace zpane
