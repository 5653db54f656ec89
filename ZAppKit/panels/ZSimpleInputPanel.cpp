/*
 * Asks for one line of text, either in a blocking run or as a sheet that reports through a
 * callback. Both starts fill the same fields, fit the panel and record their kind in m_isSheet.
 * The buttons and reject() then meet in endWithCode(), which uses that flag to either end exec()
 * or close the sheet and call didEnd. OK is enabled only while the input is not empty.
 */
#include "ZAppKit/panels/ZSimpleInputPanel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace {

constexpr int iconSizeInSimpleInputPanel = 64;
constexpr int designedContentWidth = 420;

} // namespace

ZSimpleInputPanel *ZSimpleInputPanel::simpleInputPanel(QWidget *parent)
{
    return new ZSimpleInputPanel(parent);
}

ZSimpleInputPanel::ZSimpleInputPanel(QWidget *parent)
    : QDialog(parent)
    , _iconImageView(new QLabel(this))
    , _messageField(new QLabel(this))
    , _informationField(new QLabel(this))
    , _inputTextField(new QLineEdit(this))
    , _okButton(new QPushButton(tr("OK"), this))
    , _cancelButton(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("SimpleInputPanel"));
    _messageField->setObjectName(QStringLiteral("message"));
    _informationField->setObjectName(QStringLiteral("information"));
    _inputTextField->setObjectName(QStringLiteral("input"));
    _okButton->setObjectName(QStringLiteral("ok"));
    _cancelButton->setObjectName(QStringLiteral("cancel"));

    // Message and information come from the program and from folder names:
    // never rich text.
    for (QLabel *field : {_messageField, _informationField}) {
        field->setTextFormat(Qt::PlainText);
        field->setWordWrap(true);
        // Wrapped text needs a known width to work out its height: 420 - 64 - 20 leaves 336 pixels
        // beside the icon.
        field->setFixedWidth(designedContentWidth - iconSizeInSimpleInputPanel - 20);
    }
    QFont bold = _messageField->font();
    bold.setBold(true);
    _messageField->setFont(bold);
    // Measured after the bold font is set, so an empty message still keeps the height of one bold
    // line.
    _messageField->setMinimumHeight(_messageField->fontMetrics().height());

    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    _iconImageView->setPixmap(icon.pixmap(iconSizeInSimpleInputPanel, iconSizeInSimpleInputPanel));
    _iconImageView->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto *grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(_iconImageView, 0, 0, 3, 1);
    grid->addWidget(_messageField, 0, 1);
    grid->addWidget(_informationField, 1, 1);
    grid->addWidget(_inputTextField, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_cancelButton);
    buttons->addWidget(_okButton);
    grid->addLayout(buttons, 3, 0, 1, 2);

    // Enter in the input field presses OK, and does nothing while OK is disabled.
    _okButton->setDefault(true);
    _okButton->setEnabled(false);
    connect(_okButton, &QPushButton::clicked, this, &ZSimpleInputPanel::okClicked);
    connect(_cancelButton, &QPushButton::clicked, this, &ZSimpleInputPanel::cancelClicked);
    connect(_inputTextField, &QLineEdit::textChanged, this,
            &ZSimpleInputPanel::controlTextDidChange);
}

void ZSimpleInputPanel::setMessage(const QString &message)
{
    _messageField->setText(message.isNull() ? QString() : message);
}

void ZSimpleInputPanel::setInformation(const QString &information)
{
    _informationField->setText(information.isNull() ? QString() : information);
}

QString ZSimpleInputPanel::inputText() const
{
    return _inputTextField->text();
}

void ZSimpleInputPanel::setInputText(const QString &text)
{
    _inputTextField->setText(text.isNull() ? QString() : text);
    // Setting the text the field already holds emits no textChanged, so the button is updated here
    // too.
    _okButton->setEnabled(!text.isEmpty());
}

void ZSimpleInputPanel::controlTextDidChange(const QString &text)
{
    _okButton->setEnabled(!text.isEmpty());
}

// Fits the panel to new texts. An empty information label is hidden so it takes no space, and the
// layout is activated before adjustSize() so that the size comes from the current texts.
void ZSimpleInputPanel::sizePanelToFit()
{
    _informationField->setVisible(!_informationField->text().isEmpty());
    layout()->activate();
    adjustSize();
}

// Blocks until the panel ends and translates QDialog's result into the panel's own OK or Cancel.
// The typed text stays in the field, so the caller can read inputText() afterwards.
int ZSimpleInputPanel::runModalForMessage(const QString &message, const QString &information,
                                          const QString &inputText)
{
    m_isSheet = false;
    setMessage(message);
    setInformation(information);
    setInputText(inputText);
    sizePanelToFit();
    setWindowModality(Qt::ApplicationModal);
    _inputTextField->setFocus();
    const int code = exec();
    hide();
    return code == QDialog::Accepted ? OK : Cancel;
}

void ZSimpleInputPanel::beginSheetForMessage(const QString &message, const QString &information,
                                             const QString &inputText, QWidget *window,
                                             QObject *delegate, DidEnd didEnd)
{
    _sheetInfo.delegate = delegate;
    // Remembers whether a delegate was given at all, so that endWithCode() can tell a null
    // delegate from a sheet begun without one.
    _sheetInfo.hasDelegate = delegate != nullptr;
    _sheetInfo.didEnd = std::move(didEnd);
    m_isSheet = true;
    setMessage(message);
    setInformation(information);
    setInputText(inputText);
    sizePanelToFit();
    // Passing the window flags keeps the panel a dialog; setParent() with the window alone would
    // make it an embedded child. With a null window the current parent stays.
    if (window && parentWidget() != window)
        setParent(window, windowFlags());
    setWindowModality(Qt::WindowModal);
    _inputTextField->setFocus();
    // Returns at once, unlike exec(); the result arrives later through didEnd.
    open();
}

void ZSimpleInputPanel::okClicked()
{
    endWithCode(OK);
}

void ZSimpleInputPanel::cancelClicked()
{
    endWithCode(Cancel);
}

// Escape and the window's close button come here through QDialog. Ending with Cancel makes sure a
// sheet's callback hears of them too.
void ZSimpleInputPanel::reject()
{
    endWithCode(Cancel);
}

void ZSimpleInputPanel::endWithCode(int code)
{
    // Without a sheet or a modal run there is nothing to end.
    if (!isVisible())
        return;
    // For a blocking run done() is enough: it lets exec() return, and runModalForMessage()
    // translates the result.
    if (!m_isSheet) {
        done(code == OK ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    m_isSheet = false;
    QDialog::done(code == OK ? QDialog::Accepted : QDialog::Rejected);
    hide();
    // The callback data is moved out and the member reset before the call, so didEnd may begin
    // another sheet on this panel without its new data being overwritten.
    SheetInfo info = std::move(_sheetInfo);
    _sheetInfo = SheetInfo();
    // With no delegate given, the callback runs in any case; with one, it runs only if the pointer
    // is not null now. It receives the panel's own code, not QDialog's.
    if (info.didEnd && (!info.hasDelegate || info.delegate))
        info.didEnd(this, code);
}
