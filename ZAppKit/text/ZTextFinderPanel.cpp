// The Find panel of ZTextFinder: made in code on first use and kept.
#include "ZAppKit/text/ZTextFinder.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/text/ZTextFinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

QString findPanelTextInTextFinderPanel(const char *english)
{
    return ZLocalizedString("FindPanel", english);
}

} // namespace

QDialog *ZTextFinder::panel()
{
    // _window also serves as the loaded flag for isPanelLoaded, so the controls are built once and
    // reused while the finder lives.
    if (!_window)
        loadUI();
    return _window;
}

// Builds the controls, then fills them from the finder's members, and installs the event filters
// last. The filters must follow the creation of the widgets, because they are put on the children
// that exist at that moment.
void ZTextFinder::loadUI()
{
    // No parent widget is given, so the finder's destructor has to delete the dialog; the controls
    // below are its children and go with it.
    _window = new QDialog(nullptr, Qt::Tool);
    _window->setObjectName(QStringLiteral("Find"));
    _window->setWindowTitle(findPanelTextInTextFinderPanel("Find"));
    _window->setModal(false);
    _findTextField = new QLineEdit(_window);
    _findTextField->setObjectName(QStringLiteral("findField"));
    _replaceTextField = new QLineEdit(_window);
    _replaceTextField->setObjectName(QStringLiteral("replaceField"));
    _statusField = new QLabel(_window);
    _statusField->setObjectName(QStringLiteral("statusField"));
    _statusField->setTextFormat(Qt::PlainText);
    _ignoreCaseButton = new QCheckBox(findPanelTextInTextFinderPanel("Ignore Case"), _window);
    _ignoreCaseButton->setObjectName(QStringLiteral("ignoreCase"));
    _wrapAroundButton = new QCheckBox(findPanelTextInTextFinderPanel("Wrap Around"), _window);
    _wrapAroundButton->setObjectName(QStringLiteral("wrapAround"));
    _matchPopUp = new QComboBox(_window);
    _matchPopUp->setObjectName(QStringLiteral("match"));
    // Pairs each title with the match option stored as item data. Lookups go by that data and not
    // by row, since the regular expression's value isn't its position in the list.
    const std::pair<const char *, qint64> matches[] = {
        {"Contains", zak::ZTextFinderSubstring},
        {"Starts With", zak::ZTextFinderWordStart},
        {"Full Word", zak::ZTextFinderWholeWord},
        {"Ends With", zak::ZTextFinderWordEnd},
        {"Regular Expression", zak::ZTextFinderRegularExpression},
    };
    for (const auto &[title, tag] : matches)
        _matchPopUp->addItem(findPanelTextInTextFinderPanel(title), tag);

    _replaceAllButton = new QPushButton(findPanelTextInTextFinderPanel("Replace All"), _window);
    _replaceAllButton->setObjectName(QStringLiteral("replaceAll"));
    // The button's action is kept as a property because the option key changes it between
    // ReplaceAll and ReplaceAllInSelection.
    _replaceAllButton->setProperty("tag", qint64(ReplaceAll));
    auto *replaceButton = new QPushButton(findPanelTextInTextFinderPanel("Replace"), _window);
    auto *replaceAndFindButton = new QPushButton(findPanelTextInTextFinderPanel("Replace & Find"), _window);
    auto *previousButton = new QPushButton(findPanelTextInTextFinderPanel("Previous"), _window);
    auto *nextButton = new QPushButton(findPanelTextInTextFinderPanel("Next"), _window);
    nextButton->setDefault(true);
    // Push buttons in a QDialog are auto-default and would take over the Return key when focused;
    // switching that off leaves Return with "Next".
    for (QPushButton *button : {_replaceAllButton.data(), replaceButton, replaceAndFindButton, previousButton})
        button->setAutoDefault(false);
    // The tag is read at the moment of the click, so the action is the one the button shows just
    // then.
    connect(_replaceAllButton, &QPushButton::clicked, this,
            [this] { performFindPanelAction(_replaceAllButton->property("tag").toLongLong()); });
    connect(replaceButton, &QPushButton::clicked, this, &ZTextFinder::replace);
    connect(replaceAndFindButton, &QPushButton::clicked, this, &ZTextFinder::replaceAndFind);
    connect(previousButton, &QPushButton::clicked, this, &ZTextFinder::findPrevious);
    connect(nextButton, &QPushButton::clicked, this, &ZTextFinder::findNext);

    auto *grid = new QGridLayout(_window);
    grid->addWidget(new QLabel(findPanelTextInTextFinderPanel("Find:"), _window), 0, 0);
    grid->addWidget(_findTextField, 0, 1, 1, 3);
    grid->addWidget(new QLabel(findPanelTextInTextFinderPanel("Replace with:"), _window), 1, 0);
    grid->addWidget(_replaceTextField, 1, 1, 1, 3);
    grid->addWidget(_ignoreCaseButton, 2, 1);
    grid->addWidget(_wrapAroundButton, 2, 2);
    grid->addWidget(_matchPopUp, 2, 3);
    auto *buttons = new QHBoxLayout;
    for (QWidget *button : {static_cast<QWidget *>(_replaceAllButton.data()), static_cast<QWidget *>(replaceButton),
                            static_cast<QWidget *>(replaceAndFindButton), static_cast<QWidget *>(previousButton),
                            static_cast<QWidget *>(nextButton)})
        buttons->addWidget(button);
    grid->addLayout(buttons, 3, 0, 1, 4);
    grid->addWidget(_statusField, 4, 0, 1, 4);

    // From here the controls take over what was set before the panel existed, such as a string and
    // options read from the pasteboard.
    _ignoreCaseButton->setChecked(!caseSensitive());
    // Matches what wrap() answers without a panel, so loading it doesn't change how searches
    // behave.
    _wrapAroundButton->setChecked(true);
    const int item = _matchPopUp->findData(matchOption());
    // An option without an item falls back to the first one, "Contains".
    _matchPopUp->setCurrentIndex(item >= 0 ? item : 0);
    _findTextField->setText(_findString);
    _statusField->clear();
    _window->adjustSize();
    // Needs the size settled by adjustSize. On a free area of 1920 by 1080 at the origin, a 400 by
    // 200 panel has its centre at (199, 99) and the screen at (959, 539), so it moves to (760,
    // 440).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        _window->move(screen->availableGeometry().center() - _window->rect().center());
    _window->installEventFilter(this);
    // Key events go to the focused control first, and one that a control accepts doesn't travel on
    // to the dialog, so the filter has to sit on the children too.
    for (QWidget *child : _window->findChildren<QWidget *>())
        child->installEventFilter(this);
}

QString ZTextFinder::findStringFromUI() const
{
    return _findTextField ? _findTextField->text() : QString();
}

QVariantMap ZTextFinder::findOptionsFromUI() const
{
    // Starts from the current map so that entries the panel has no control for, perhaps read from
    // the pasteboard, survive the round trip.
    QVariantMap options = _findOptions;
    if (_ignoreCaseButton)
        options.insert(ZTextFinderCaseInsensitiveSearch, _ignoreCaseButton->isChecked());
    if (_matchPopUp)
        options.insert(ZTextFinderSubstringMatch, _matchPopUp->currentData().toLongLong());
    return options;
}

// Changes tag and title together, so that the button performs what it says.
void ZTextFinder::updateReplaceAllButton(bool optionHeld)
{
    if (!_replaceAllButton)
        return;
    const qint64 tag = optionHeld ? ReplaceAllInSelection : ReplaceAll;
    // Key repeats and events seen again at a parent widget arrive here with the state unchanged
    // and end at this point.
    if (_replaceAllButton->property("tag").toLongLong() == tag)
        return;
    _replaceAllButton->setProperty("tag", tag);
    _replaceAllButton->setText(findPanelTextInTextFinderPanel(optionHeld ? "In Selection" : "Replace All"));
}

bool ZTextFinder::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // The option key turns "Replace All" into "In Selection" while the
        // panel is the key window.
        const auto *key = static_cast<const QKeyEvent *>(event);
        // A release is treated like a press but restores the normal button; while another window
        // is active, neither changes it.
        if (key->key() == Qt::Key_Alt && _window && _window->isActiveWindow())
            updateReplaceAllButton(event->type() == QEvent::KeyPress);
        break;
    }
    // If the panel loses activation with the option key down, the release may go elsewhere, so the
    // button is reset here.
    case QEvent::WindowDeactivate:
        if (watched == _window)
            updateReplaceAllButton(false);
        break;
    default: break;
    }
    // The filter only observes: the base class answers false, so the controls still receive their
    // keys.
    return QObject::eventFilter(watched, event);
}
