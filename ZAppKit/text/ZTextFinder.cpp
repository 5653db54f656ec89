/*
 * Runs the find and replace actions: an action stores its tag, takes the find string and options
 * from the panel if one is loaded, and asks the target to do the work. The target gets the finder
 * itself and reads the tag and settings from it, so these must be set before performOnTarget runs.
 * A result above 0 is success, 0 or less is not done, and no value means an error was already
 * presented. The find string and options are also exchanged with the find pasteboard, at start, on
 * activation and before searches.
 */
#include "ZAppKit/text/ZTextFinder.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/application/ZWindow.h"
#include "ZAppKit/text/ZFindPasteboard.h"
#include "ZAppKit/text/ZTextEditFinderTarget.h"
#include "ZAppKit/text/ZTextFinderTarget.h"
#include "ZAppKit/text/ZTextFinding.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <exception>

// This and the next string are keys of the options map, which goes onto the find pasteboard as a
// property list; with a changed string, options written under the old one would be ignored.
const QString ZTextFinderCaseInsensitiveSearch = QStringLiteral("NSFindPanelCaseInsensitiveSearch");
const QString ZTextFinderSubstringMatch = QStringLiteral("NSFindPanelSubstringMatch");
const QString ZTextFinderSearchOptionsPboardType = QStringLiteral("NSFindPanel search options pasteboard type");

namespace {

QString findPanelText(const char *english)
{
    return ZLocalizedString("FindPanel", english);
}

} // namespace

ZTextFinder *ZTextFinder::sharedInstance()
{
    // A QPointer becomes null when the finder is deleted, so a later call makes a new one instead
    // of returning a dangling pointer.
    static QPointer<ZTextFinder> shared;
    if (!shared) {
        shared = new ZTextFinder;
        if (ZApplication *app = ZApplication::sharedApplication()) {
            ZTextFinder *finder = shared;
            // The finder is the context object of the connection, so the connection goes away with
            // it and the lambda can't delete it twice.
            QObject::connect(app, &ZApplication::aboutToBeDestroyed, finder, [finder] { delete finder; });
        }
    }
    return shared;
}

QVariantMap ZTextFinder::defaultFindOptions()
{
    return {{ZTextFinderCaseInsensitiveSearch, true}, {ZTextFinderSubstringMatch, qint64(0)}};
}

ZTextFinder::ZTextFinder()
    : _findOptions(defaultFindOptions()), m_errorPresenter([](const QString &title, const QString &message) {
          QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::NoButton);
          // Plain text keets markup characters in an error message, such as a pattern with angle
          // brackets, from being read as rich text.
          box.setTextFormat(Qt::PlainText);
          box.addButton(ZLocalizedString("Common", "OK"), QMessageBox::AcceptRole);
          box.exec();
      })
{
    // Picks up a string already on the pasteboard, since the activation signal below reports only
    // later changes. The panel isn't loaded yet, so only the members are set.
    readFindStringFromPasteboard();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            readFindStringFromPasteboard();
    });
    // The main window is the last active window other than the panel.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus going to no widget, or into the panel, leaves the remembered window as it is; that
        // is how a click on a panel button still reaches the document behind it.
        if (now && now->window() != _window)
            m_mainWindow = now->window();
    });
}

ZTextFinder::~ZTextFinder()
{
    // The panel is created without a parent, so the finder owns it; its fields and buttons are
    // deleted with it.
    delete _window;
}

bool ZTextFinder::caseSensitive() const
{
    // A map without the key counts as ignoring case, so options from the pasteboard may leave it
    // out.
    return !_findOptions.value(ZTextFinderCaseInsensitiveSearch, true).toBool();
}

qint64 ZTextFinder::matchOption() const
{
    // A missing key gives an invalid variant, which converts to 0, the substring match.
    return _findOptions.value(ZTextFinderSubstringMatch).toLongLong();
}

bool ZTextFinder::wrap() const
{
    return !_wrapAroundButton || _wrapAroundButton->isChecked();
}

QString ZTextFinder::replacementString() const
{
    return _replaceTextField ? _replaceTextField->text() : QString();
}

QString ZTextFinder::statusText() const
{
    return _statusField ? _statusField->text() : QString();
}

// Sets the members first and then brings the loaded controls into line, so both sides agree. With
// PasteboardWrite::Yes the write comes last, because it stores the members as they now stand.
void ZTextFinder::setFindString(const QString &string, const std::optional<QVariantMap> &options,
                                PasteboardWrite write)
{
    _findString = string;
    if (_findTextField) {
        _findTextField->setText(string);
        _findTextField->selectAll();
    }
    if (options) {
        _findOptions = *options;
        if (_ignoreCaseButton)
            _ignoreCaseButton->setChecked(!caseSensitive());
        if (_matchPopUp) {
            const int item = _matchPopUp->findData(matchOption());
            // A match option without an item in the pop-up leaves the shown item unchanged.
            if (item >= 0)
                _matchPopUp->setCurrentIndex(item);
        }
    }
    if (write == PasteboardWrite::Yes)
        writeFindStringToPasteboard();
}

void ZTextFinder::setFindString(const QString &string)
{
    setFindString(string, std::nullopt, PasteboardWrite::Yes);
}

void ZTextFinder::readFindStringFromPasteboard()
{
    const QMimeData *data = zak::findPasteboard();
    if (!data || !data->hasText())
        return;
    // Stays empty when the options are absent, unreadable or not a map; the text is then still
    // adopted and the current options are kept.
    std::optional<QVariantMap> options;
    if (data->hasFormat(ZTextFinderSearchOptionsPboardType)) {
        try {
            const QVariant plist = ZPropertyList::fromData(data->data(ZTextFinderSearchOptionsPboardType));
            if (plist.typeId() == QMetaType::QVariantMap)
                options = plist.toMap();
        } catch (const ZException &e) {
            ZLog("Find options on the find pasteboard ignored: %@", e.reason());
        }
    }
    // PasteboardWrite::No keeps a mere read from writing the same contents back to the pasteboard.
    setFindString(data->text(), options, PasteboardWrite::No);
}

void ZTextFinder::writeFindStringToPasteboard()
{
    auto *data = new QMimeData;
    data->setText(_findString);
    // The text is set before the options are serialized, so a failure here still leaves a find
    // string to put on the pasteboard.
    try {
        data->setData(ZTextFinderSearchOptionsPboardType,
                      ZPropertyList::toData(_findOptions, ZPropertyList::Format::XML));
    } catch (const ZException &e) {
        ZLog("Find options not written to the find pasteboard: %@", e.reason());
    }
    zak::setFindPasteboard(data);
}

// Asks the window's delegate first, then walks up from the focus widget. A provider that answers
// null doesn't end the search: the same widget may still serve as a text edit, and then its
// parents are tried.
std::shared_ptr<ZTextFinderTarget> ZTextFinder::textFinderTarget()
{
    QWidget *window = QApplication::activeWindow();
    // With the panel in front, the active window is the panel itself, so the last other focused
    // window stands in for it.
    if (!window || window == _window)
        window = m_mainWindow;
    if (!window)
        return nullptr;
    if (auto *zwindow = dynamic_cast<ZWindow *>(window)) {
        if (auto *provider = dynamic_cast<ZTextFinderTargetProvider *>(zwindow->delegate())) {
            if (auto target = provider->textFinderTarget())
                return target;
        }
    }
    QWidget *focus = window->focusWidget();
    // Without a focus widget the walk begins and ends at the window itself.
    for (QWidget *widget = focus ? focus : window; widget; widget = widget->parentWidget()) {
        if (auto *provider = dynamic_cast<ZTextFinderTargetProvider *>(widget)) {
            if (auto target = provider->textFinderTarget())
                return target;
        }
        if (auto *edit = qobject_cast<QTextEdit *>(widget))
            return std::make_shared<ZTextEditFinderTarget>(edit);
        // A window may have a parent widget of its own, as a dialog does; stopping here keeps the
        // search out of that other window.
        if (widget == window)
            break;
    }
    return nullptr;
}

// Keeps "not done" and "failed" apart: no target gives 0, which lets callers beep, while an
// exception is presented here and gives no value, so that callers add no second signal.
std::optional<qint64> ZTextFinder::performOnTarget()
{
    const std::shared_ptr<ZTextFinderTarget> target = textFinderTarget();
    if (!target)
        return 0;
    try {
        return target->performTextFinderAction(this);
    } catch (const ZException &e) {
        m_errorPresenter(findPanelText("Find Error"), e.reason());
    } catch (const std::exception &e) {
        m_errorPresenter(findPanelText("Find Error"), QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

void ZTextFinder::setStatus(const QString &text)
{
    if (_statusField)
        _statusField->setText(text);
}

void ZTextFinder::takeFindStringAndOptionsFromUI()
{
    // Without a panel the current string and options stand, for instance those read from the
    // pasteboard, and nothing is written.
    if (isPanelLoaded())
        setFindString(findStringFromUI(), findOptionsFromUI(), PasteboardWrite::Yes);
}

bool ZTextFinder::find(bool next)
{
    _tag = next ? FindNext : FindPrevious;
    // Cleared before the target runs, so a search that fails or raises can't leave an earlier
    // success standing.
    _lastFindWasSuccessful = false;
    takeFindStringAndOptionsFromUI();
    setStatus(QString());
    const std::optional<qint64> done = performOnTarget();
    if (!done)
        return false;
    if (*done > 0) {
        _lastFindWasSuccessful = true;
        return true;
    }
    QApplication::beep();
    setStatus(findPanelText("Not found"));
    return false;
}

bool ZTextFinder::findNext()
{
    return find(true);
}

bool ZTextFinder::findPrevious()
{
    return find(false);
}

void ZTextFinder::findNextAndOrderFindPanelOut()
{
    // The panel is hidden only after a hit; otherwise it stays open with the find string selected,
    // ready to be typed over.
    if (findNext()) {
        if (_window)
            _window->hide();
    } else if (_findTextField) {
        _findTextField->selectAll();
    }
}

// Offers the action to the target first, and a result above 0 means it was handled there. With 0,
// no target or an error, the finder shows its own panel.
void ZTextFinder::orderFrontFindPanel()
{
    _tag = ShowFindPanel;
    setStatus(QString());
    const std::optional<qint64> done = performOnTarget();
    if (done && *done > 0)
        return;
    QDialog *window = panel();
    if (_findTextField) {
        _findTextField->selectAll();
        _findTextField->setFocus();
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void ZTextFinder::replace()
{
    _tag = Replace;
    setStatus(QString());
    const std::optional<qint64> done = performOnTarget();
    // An error has no value and so doesn't beep; its message was already shown.
    if (done && *done <= 0)
        QApplication::beep();
}

// Tries the combined action and falls back to a plain replace if the target doesn't do it. For
// example, 0 for tag 6 leads to a second call with tag 5; if that gives 1, findNext follows with
// tag 2. The same search follows when tag 6 succeeds at once.
void ZTextFinder::replaceAndFind()
{
    _tag = ReplaceAndFind;
    takeFindStringAndOptionsFromUI();
    setStatus(QString());
    std::optional<qint64> done = performOnTarget();
    if (!done)
        return;
    if (*done <= 0) {
        _tag = Replace;
        done = performOnTarget();
        if (!done)
            return;
    }
    if (*done <= 0)
        QApplication::beep();
    else
        findNext();
}

void ZTextFinder::replaceAll()
{
    replaceAllWithTag(ReplaceAll);
}

void ZTextFinder::replaceAllInSelection()
{
    replaceAllWithTag(ReplaceAllInSelection);
}

// The target's result is used as a count here: 3 shows "3 replaced" in the untranslated text,
// while 0 or less beeps and shows "Not found".
void ZTextFinder::replaceAllWithTag(Action tag)
{
    _tag = tag;
    takeFindStringAndOptionsFromUI();
    setStatus(QString());
    const std::optional<qint64> done = performOnTarget();
    if (!done)
        return;
    if (*done <= 0) {
        QApplication::beep();
        setStatus(findPanelText("Not found"));
    } else {
        // The placeholder is replaced as text and not by a format function, so a translation can
        // put the number anywhere in the sentence.
        setStatus(findPanelText("%lu replaced").replace(QStringLiteral("%lu"), QString::number(*done)));
    }
}

void ZTextFinder::takeFindStringFromSelection()
{
    _tag = SetFindString;
    // The result is dropped, so an action that isn't done stays silent; an exception is still
    // presented.
    performOnTarget();
}

// Entry point for senders that carry only a number; the panel's "Replace All" button uses it with
// its changing tag.
void ZTextFinder::performFindPanelAction(qint64 tag)
{
    switch (tag) {
    case ShowFindPanel: orderFrontFindPanel(); break;
    case FindNext: findNext(); break;
    case FindPrevious: findPrevious(); break;
    case ReplaceAll: replaceAll(); break;
    case Replace: replace(); break;
    case ReplaceAndFind: replaceAndFind(); break;
    case SetFindString: takeFindStringFromSelection(); break;
    case ReplaceAllInSelection: replaceAllInSelection(); break;
    default: ZLog("Cannot interpret find panel action %ld", tag); break;
    }
}
