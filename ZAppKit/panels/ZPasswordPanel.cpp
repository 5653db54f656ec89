/*
 * Runs a password question as a modal dialog and reduces its end to OKCode or CancelCode.
 * askPasswordWithAuthenticator() fills the panel through setUp(), starts the time-out and blocks
 * in exec() until ok(), cancel() or the timer leads to done(). The answer stays in the widgets, so
 * the caller reads password() and savesPassword() after the call returns and before the next
 * question, whose setUp() overwrites both. m_asking marks the span of a question.
 */
#include "ZAppKit/panels/ZPasswordPanel.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZThread.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZBasic/support/ZAuthenticator.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

ZAuthenticatorGUIClient::~ZAuthenticatorGUIClient() = default;

namespace {

constexpr int iconSize = 64;

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Titles and messages name servers and accounts: never rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

ZPasswordPanel *ZPasswordPanel::sharedInstance()
{
    zAssertMainThread("ZPasswordPanel::sharedInstance");
    // A QPointer turns null when the panel is deleted, so a later call makes a new panel instead
    // of returning a freed one.
    static QPointer<ZPasswordPanel> shared;
    if (!shared) {
        shared = new ZPasswordPanel;
        if (ZApplication *app = ZApplication::sharedApplication()) {
            ZPasswordPanel *panel = shared;
            // The panel is the connection's context object: if it goes first, the connection goes
            // too and the lambda cannot delete it twice.
            QObject::connect(app, &ZApplication::aboutToBeDestroyed, panel,
                             [panel] { delete panel; });
        }
    }
    return shared;
}

ZPasswordPanel::ZPasswordPanel()
    : _iconView(new QLabel(this)),
      _titleField(plainLabel(this)),
      _messageField(plainLabel(this)),
      _passwordField(new QLineEdit(this)),
      _savePasswordSwitch(new QCheckBox(ZLocalizedString("PasswordPanel", "Remember this password"),
                                        this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, this)),
      m_timer(new QTimer(this))
{
    setWindowModality(Qt::ApplicationModal);
    setObjectName(QStringLiteral("ZPasswordPanel"));
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    // At a device pixel ratio of 2 this asks for up to 128 by 128 pixels, shown at 64 by 64, so
    // the icon stays sharp.
    _iconView->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    _iconView->setAlignment(Qt::AlignTop);
    QFont bold = _titleField->font();
    bold.setBold(true);
    _titleField->setFont(bold);
    _passwordField->setEchoMode(QLineEdit::Password);
    // The field has no label of its own; the title above it is the question.
    _passwordField->setAccessibleName(ZLocalizedString("PasswordPanel", "Password"));
    _iconView->setAccessibleName(QApplication::applicationDisplayName());
    _titleField->setObjectName(QStringLiteral("title"));
    _messageField->setObjectName(QStringLiteral("message"));
    _passwordField->setObjectName(QStringLiteral("password"));
    _savePasswordSwitch->setObjectName(QStringLiteral("savePassword"));

    // The icon at the top left; title above message; the rest below. The
    // layout grows and shrinks the panel with the texts, and a hidden
    // message takes its gap with it.
    auto *grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(_iconView, 0, 0, 4, 1);
    grid->addWidget(_titleField, 0, 1);
    grid->addWidget(_messageField, 1, 1);
    grid->addWidget(_passwordField, 2, 1);
    grid->addWidget(_savePasswordSwitch, 3, 1);
    grid->addWidget(m_buttons, 4, 0, 1, 2);
    _titleField->setMinimumWidth(320);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &ZPasswordPanel::ok);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ZPasswordPanel::cancel);
    connect(_passwordField, &QLineEdit::textChanged, this, &ZPasswordPanel::updateOKButton);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ZPasswordPanel::cancel);
    // No textChanged has fired yet, so the disabled OK of an empty field is set here.
    updateOKButton();
}

ZPasswordPanel::~ZPasswordPanel() = default;

int ZPasswordPanel::askPasswordWithAuthenticator(const ZAuthenticator &authenticator)
{
    zAssertMainThread("ZPasswordPanel::askPasswordWithAuthenticator");
    // One question at a time: a question asked while another is open (from
    // the nested loop of the first) waits for it to end.
    while (m_asking) {
        QEventLoop wait;
        connect(this, &ZPasswordPanel::questionEnded, &wait, &QEventLoop::quit);
        wait.exec();
    }
    m_asking = true;
    setUp(authenticator);
    // Seconds become milliseconds within the range of int: 60 gives 60000, a negative time-out
    // gives 0 and cancels as soon as the event loop runs, and a huge one stops at INT_MAX, since
    // converting a larger double to int is undefined.
    m_timer->start(int(qBound(0.0, _timeout * 1000.0, double(INT_MAX))));
    _passwordField->setFocus();
    // Emitted before exec() shows the dialog, but isAsking() is already true for a connected slot.
    Q_EMIT questionShown();
    const int code = exec();
    m_timer->stop();
    m_asking = false;
    Q_EMIT questionEnded();
    // Any other result of exec() counts as Cancel, so callers see just two codes.
    return code == OKCode ? OKCode : CancelCode;
}

void ZPasswordPanel::setUp(const ZAuthenticator &authenticator)
{
    const QString title = authenticator.title();
    _titleField->setText(title.isEmpty()
                             ? ZLocalizedString("PasswordPanel", "Please enter the password.")
                             : title);
    const QString message = authenticator.message();
    _messageField->setText(message);
    _messageField->setVisible(!message.isEmpty());
    // Drops what an earlier question left in the field, which also disables OK until something is
    // typed.
    setPassword(QString());
    _savePasswordSwitch->setChecked(authenticator.savePassword());
    setWindowTitle(title.isEmpty() ? QApplication::applicationDisplayName() : title);
}

QString ZPasswordPanel::password() const
{
    return _passwordField->text();
}

void ZPasswordPanel::setPassword(const QString &password)
{
    _passwordField->setText(password);
    // textChanged stays silent when the new text equals the old one, so the button is brought up
    // to date here as well.
    updateOKButton();
}

bool ZPasswordPanel::savesPassword() const
{
    return _savePasswordSwitch->isChecked();
}

void ZPasswordPanel::abortPasswordQuestion()
{
    if (m_asking)
        cancel();
}

void ZPasswordPanel::ok()
{
    // ok() is a public slot and can be called while the button is disabled; with an empty field
    // the question stays open.
    if (!_passwordField->text().isEmpty())
        done(OKCode);
}

void ZPasswordPanel::cancel()
{
    done(CancelCode);
}

// Escape and the window's close button arrive here through QDialog. Going through cancel() makes
// exec() end with CancelCode rather than QDialog's own code.
void ZPasswordPanel::reject()
{
    cancel();
}

void ZPasswordPanel::updateOKButton()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!_passwordField->text().isEmpty());
}
