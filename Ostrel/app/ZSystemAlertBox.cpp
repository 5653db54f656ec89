#include "Ostrel/app/ZSystemAlertBox.h"

#include "Ostrel/core/ZApplicationIdentity.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZThread.h"

#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <memory>

namespace {

constexpr int iconSize = 64;

} // namespace

ZSystemAlert::Response ZSystemAlertBox::ask(const ZSystemAlert::Request &request)
{
    zAssertMainThread("ZSystemAlertBox");
    QMessageBox box;
    box.setWindowTitle(ZApplicationDisplayName());
    box.setTextFormat(Qt::PlainText);
    box.setText(request.header);
    box.setInformativeText(request.message);
    const QPixmap icon = applicationIcon();
    if (icon.isNull())
        box.setIcon(QMessageBox::Information);
    else
        box.setIconPixmap(icon);
    // Every label, the informative one too, shows its text as it stands.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);

    const QString defaultTitle = request.defaultButton.isEmpty()
                                     ? ZLocalizedString("Common", "OK")
                                     : request.defaultButton;
    QPushButton *defaultButton = box.addButton(defaultTitle, QMessageBox::AcceptRole);
    QPushButton *alternateButton = request.alternateButton.isEmpty()
                                       ? nullptr
                                       : box.addButton(request.alternateButton, QMessageBox::RejectRole);
    QPushButton *otherButton = request.otherButton.isEmpty()
                                   ? nullptr
                                   : box.addButton(request.otherButton, QMessageBox::ActionRole);
    box.setDefaultButton(defaultButton);
    box.exec();

    const QAbstractButton *clicked = box.clickedButton();
    if (clicked && clicked == defaultButton)
        return ZSystemAlert::Response::Default;
    if (clicked && clicked == alternateButton)
        return ZSystemAlert::Response::Alternate;
    if (clicked && clicked == otherButton)
        return ZSystemAlert::Response::Other;
    return ZSystemAlert::Response::Cancel;
}

QPixmap ZSystemAlertBox::applicationIcon()
{
    const std::shared_ptr<ZBundle> main = ZBundle::mainBundle();
    const QString path = main ? main->pathForResource(QStringLiteral("Ostrel"), QStringLiteral("png")) : QString();
    if (path.isNull())
        return QPixmap();
    const QPixmap icon(path);
    return icon.isNull() ? icon : icon.scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
