/*
 * Drives completion for one line edit at a time by filtering its events and watching its edits.
 * Typed text goes through controlTextDidChange to a search, run at once or by a timer; the
 * candidates found are stored, shown through a model in a pop-up, and the first may be filled into
 * the field. Keys become commands that move the selection, enter a candidate or close the list.
 * The pop-up is shared between controllers and belongs to the one whose model its table holds.
 * _editing marks the controller's own changes to the field, so that they start no search.
 */
#include "ZAppKit/text/ZCompletionController.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/text/ZCompletionDataSource.h"
#include "ZAppKit/text/ZCompletionWindow.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <exception>

namespace {

constexpr int searchDelayMs = 200;
constexpr qint64 maxVisibleRows = 6;
// A page step is as long as the most rows the pop-up shows at once.
constexpr qint64 pageRows = 6;

// The candidates as the pop-up's table shows them.
class ZCandidateModel : public QAbstractTableModel {
public:
    // The model is a child of the controller and keeps no copy of the list: it reads the
    // controller's candidates on request, so reload() has to follow a change to them. Only the
    // pointer is stored here, as the controller is still being constructed.
    explicit ZCandidateModel(ZCompletionController *controller)
        : QAbstractTableModel(controller), m_controller(controller)
    {
    }
    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(m_controller->candidates().size());
    }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Turns away a row that belonged to an earlier, longer list.
        if (role != Qt::DisplayRole || index.row() >= m_controller->candidates().size())
            return QVariant();
        return m_controller->descriptionForCandidate(m_controller->candidates()[index.row()]);
    }
    void reload()
    {
        // The controller has already swapped the list by now. The reset makes the view read it
        // anew and drop its selection.
        beginResetModel();
        endResetModel();
    }

private:
    ZCompletionController *m_controller;
};

// The field command a key stands for; nothing for keys that type text (and
// for modifier keys alone).
std::optional<ZCompletionController::Command> commandForKey(const QKeyEvent *event)
{
    using Command = ZCompletionController::Command;
    // Matched before the plain keys, because a platform's shortcut may be built on one of them:
    // Command-Up on macOS means start of document and would otherwise be taken for MoveUp.
    const std::pair<QKeySequence::StandardKey, Command> standard[] = {
        {QKeySequence::MoveToStartOfDocument, Command::MoveToBeginningOfDocument},
        {QKeySequence::MoveToEndOfDocument, Command::MoveToEndOfDocument},
        {QKeySequence::DeleteStartOfWord, Command::Delete},
        {QKeySequence::DeleteEndOfWord, Command::Delete},
        {QKeySequence::DeleteEndOfLine, Command::Delete},
        {QKeySequence::DeleteCompleteLine, Command::Delete},
    };
    for (const auto &[key, command] : standard) {
        if (event->matches(key))
            return command;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return Command::InsertNewline;
    case Qt::Key_Tab: return Command::InsertTab;
    case Qt::Key_Up: return Command::MoveUp;
    case Qt::Key_Down: return Command::MoveDown;
    case Qt::Key_PageUp: return Command::ScrollPageUp;
    case Qt::Key_PageDown: return Command::ScrollPageDown;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return Command::Delete;
    case Qt::Key_Escape: return Command::CancelOperation;
    // Without these cases, pressing Shift for a capital letter would count as Other and close the
    // pop-up.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock: return std::nullopt;
    default: break;
    }
    // A plain letter has printable text and yields no command, so it just reaches the field.
    // Ctrl+A or the left arrow fails this test and becomes Other, which closes the pop-up but
    // still lets the field act.
    const bool typing = !event->text().isEmpty() && event->text().front().isPrint() &&
                        !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    return typing ? std::nullopt : std::optional(Command::Other);
}

} // namespace

ZCompletionController::ZCompletionController(QObject *parent)
    : QObject(parent), _timer(new QTimer(this)), _model(new ZCandidateModel(this))
{
    // Starting a running single-shot timer begins the wait again, so a burst of keystrokes leads
    // to one search.
    _timer->setSingleShot(true);
    _timer->setInterval(searchDelayMs);
    connect(_timer, &QTimer::timeout, this, &ZCompletionController::doSearchCandidates);
}

ZCompletionController::~ZCompletionController()
{
    _timer->stop();
    setDataSource(nullptr);
    // Has to happen while the model, a child object, still exists: clearing the results reloads it
    // and compares it with the table's model to close the pop-up.
    setControl(nullptr);
}

void ZCompletionController::setDataSource(QObject *dataSource)
{
    // The raise comes before the first assignment, which leaves the earlier source in place. Null
    // casts to null and so clears the source and both flags.
    auto *source = dynamic_cast<ZCompletionDataSource *>(dataSource);
    if (dataSource && !source)
        ZException::raise(NSInternalInconsistencyException, "Data source does not respond to %@",
                          QStringLiteral("completionController:candidatesForString:partialRange:"));
    _dataSource = dataSource;
    _source = source;
    _dsRespondsToDescriptionForCandidate = dynamic_cast<ZCompletionDescriptionForCandidate *>(dataSource);
    _dsRespondsToStringValueForCandidate = dynamic_cast<ZCompletionStringValueForCandidate *>(dataSource);
}

void ZCompletionController::setControl(QLineEdit *control)
{
    // The old field's filter and connections go first, so nothing it emits reaches this controller
    // while the results are cleared and the new field is stored.
    if (_control) {
        _control->removeEventFilter(this);
        disconnect(_control, nullptr, this, nullptr);
    }
    if (_controlWindow)
        _controlWindow->removeEventFilter(this);
    clearResults();
    _control = control;
    _controlWindow = control ? control->window() : nullptr;
    if (!control)
        return;
    control->installEventFilter(this);
    // A field without a parent is its own window and is already being watched.
    if (_controlWindow && _controlWindow != control)
        _controlWindow->installEventFilter(this);
    // The controller's own inserts and undo steps can emit this signal too; _editing keeps them
    // from being taken for typing.
    connect(control, &QLineEdit::textEdited, this, [this] {
        if (!_editing)
            controlTextDidChange();
    });
    connect(control, &QObject::destroyed, this, [this] { clearResults(); });
}

QRect ZCompletionController::controlCellFrame() const
{
    return _control ? _control->rect() : QRect();
}

void ZCompletionController::searchCandidatesForString(const QString &string, bool completes)
{
    _string = string;
    _partialRange = ZRange(0, 0);
    _completes = completes;
    // An open list follows the typing at once, while a closed one waits for a pause.
    if (isOpenPopUp())
        doSearchCandidates();
    else
        _timer->start();
}

void ZCompletionController::doSearchCandidates()
{
    QVariantList found;
    if (_source) {
        // An exception must not escape from a slot into Qt's event loop. Both kinds are logged and
        // then treated like a search that found nothing, which closes the pop-up.
        try {
            found = _source->completionControllerCandidatesForString(this, _string, &_partialRange);
        } catch (const ZException &e) {
            ZLog("Exception raised during invoking -[%@ completionController:candidatesForString:partialRange:].  "
                 "Ignored.  Exception: %@",
                 QString::fromLatin1(_dataSource ? _dataSource->metaObject()->className() : "nil"), e.description());
            found.clear();
        } catch (const std::exception &e) {
            ZLog("Exception raised during invoking -[%@ completionController:candidatesForString:partialRange:].  "
                 "Ignored.  Exception: %@",
                 QString::fromLatin1(_dataSource ? _dataSource->metaObject()->className() : "nil"),
                 QString::fromLocal8Bit(e.what()));
            found.clear();
        }
    }
    // A range the data source got wrong must not reach past the text.
    const qint64 location = std::clamp<qint64>(_partialRange.location, 0, _string.size());
    _partialRange = ZRange(location, std::clamp<qint64>(_partialRange.length, 0, _string.size() - location));
    _candidates = found;
    static_cast<ZCandidateModel *>(_model)->reload();
    if (_candidates.isEmpty()) {
        closePopUp();
        return;
    }
    // Fits an open pop-up to the new number of rows; a closed one is opened by the selection
    // below.
    resizePopUp();
    if (_completes) {
        selectCandidateAtIndex(0);
        completeStringUsingCandidateAtIndex(0);
    } else {
        // The list opens with no row selected and the field is left alone. This is the path after
        // a deletion, where filling in a suffix would bring the deleted letters straight back.
        selectCandidateAtIndex(-1);
    }
}

void ZCompletionController::clearResults()
{
    // The string and the range are reset together, since the range must never reach past the
    // string.
    _string = QString();
    _candidates.clear();
    static_cast<ZCandidateModel *>(_model)->reload();
    _partialRange = ZRange(0, 0);
    _completes = false;
    _deleted = false;
    closePopUp();
}

// Sizes and places the shared window but does not show it. False means that there is nothing to
// show or no room for it, and that this controller's list has been closed.
bool ZCompletionController::resizePopUp()
{
    const qint64 rows = std::min<qint64>(_candidates.size(), maxVisibleRows);
    if (rows == 0 || !_control) {
        closePopUp();
        return false;
    }
    ZCompletionWindow *window = ZCompletionWindow::defaultWindow(true);
    ZTableView *table = window->tableView();
    zak::setFont(table, _control->font());
    zak::setRowHeightWithFont(table, _control->font());
    // Holding this model is what makes the pop-up belong to this controller; isOpenPopUp,
    // closePopUp and selectedIndex all test for it.
    if (table->model() != _model)
        table->setModel(_model);
    // This line runs again at each resize, and UniqueConnection keeps one click from being
    // delivered several times.
    connect(table, &QAbstractItemView::clicked, this, &ZCompletionController::didClick, Qt::UniqueConnection);
    const QRect cell = controlCellFrame();
    const int height = window->heightWithNumberOfVisibleItems(rows);
    if (cell.width() <= 0 || height <= 0) {
        closePopUp();
        return false;
    }
    // One pixel below the lower edge: a field 22 high with its top at 0 gives y = 23 in its own
    // coordinates.
    const QPoint anchor = _control->mapToGlobal(QPoint(cell.left(), cell.top() + cell.height() + 1));
    window->setGeometry(anchor.x(), anchor.y(), cell.width(), height);
    return true;
}

bool ZCompletionController::openPopUp()
{
    if (!resizePopUp())
        return false;
    ZCompletionWindow *window = ZCompletionWindow::defaultWindow(false);
    if (!window->isVisible()) {
        // winId() creates the native window, without which windowHandle() would be null on the
        // next lines. The transient parent is set before show() so that the window system can
        // place the list above the field's window from the start.
        window->winId();
        if (_controlWindow && _controlWindow->windowHandle())
            window->windowHandle()->setTransientParent(_controlWindow->windowHandle());
        window->show();
    }
    return true;
}

void ZCompletionController::closePopUp()
{
    if (ZCompletionWindow *window = ZCompletionWindow::defaultWindow(false)) {
        // The window may be serving another controller just now, whose list must stay open.
        if (window->tableView()->model() == _model)
            window->closeWindow();
    }
}

bool ZCompletionController::isOpenPopUp() const
{
    ZCompletionWindow *window = ZCompletionWindow::defaultWindow(false);
    return window && window->isVisible() && window->tableView()->model() == _model;
}

qint64 ZCompletionController::selectedIndex() const
{
    ZCompletionWindow *window = ZCompletionWindow::defaultWindow(false);
    if (!window || window->tableView()->model() != _model)
        return -1;
    return zak::selectedRow(window->tableView());
}

void ZCompletionController::selectCandidateAtIndex(qint64 index)
{
    if (index < -1 || index >= _candidates.size())
        return;
    // Selecting opens a closed pop-up as a side effect, and gives up when there is no field or no
    // candidate. Past this point the window exists and holds this model.
    if (!isOpenPopUp() && !openPopUp())
        return;
    ZTableView *table = ZCompletionWindow::defaultWindow(false)->tableView();
    if (index == -1) {
        table->clearSelection();
        zak::scrollRowToVisible(table, 0);
    } else {
        const qint64 rows[] = {index};
        zak::selectRows(table, rows, zak::ZSelectionChange::Replace);
        zak::scrollRowToVisible(table, index);
    }
}

// Stops at either end first and steps to "no selection" only from the end itself. With 10
// candidates, a step of 6 from row 7 stops at 9, and from 9 gives -1; a step of -6 from 3 stops at
// 0, and from 0 gives -1. Going up from -1 starts at row 9, going down by 1 from there at row 0.
void ZCompletionController::selectCandidateIncreasingIndexBy(qint64 step)
{
    const qint64 count = _candidates.size();
    const qint64 current = selectedIndex();
    qint64 next;
    if (step < 0 && current == -1) {
        next = count - 1;
    } else {
        next = current + step;
        if (next < 0)
            next = current == 0 ? -1 : 0;
        else if (next >= count)
            next = current == count - 1 ? -1 : count - 1;
    }
    selectCandidateAtIndex(next);
}

void ZCompletionController::completeStringUsingSelectedCandidate()
{
    // With no row selected this passes -1, which takes an earlier filled-in suffix away again.
    completeStringUsingCandidateAtIndex(selectedIndex());
}

QString ZCompletionController::typedPart() const
{
    return _string.sliced(_partialRange.location, _partialRange.length);
}

// With "New yo" typed, the range {4, 2} and the candidate "York", the typed part is "yo". It
// matches regardless of case, so "rk" is put in at index 6 and selected, and the field reads "New
// york": the typed letters keep their case until the candidate is entered.
void ZCompletionController::completeStringUsingCandidateAtIndex(qint64 index)
{
    if (index >= 0 && index < _candidates.size()) {
        const QString display = descriptionForCandidate(_candidates[index]);
        const QString typed = typedPart();
        if (!typed.isEmpty() && display.startsWith(typed, Qt::CaseInsensitive)) {
            setStringFromIndex(display.sliced(typed.size()), _string.size());
            return;
        }
    }
    // Reached for an index outside the list and for a candidate that does not begin with the typed
    // part. The empty string removes what the previous candidate had filled in.
    setStringFromIndex(QString(), _string.size());
}

void ZCompletionController::setStringFromIndex(const QString &string, qint64 index)
{
    if (!_control)
        return;
    const qint64 length = _control->text().size();
    index = std::clamp<qint64>(index, 0, length);
    _editing = true;
    // insert() replaces the selection and can be undone, where setText would wipe the undo
    // history. The new part ends up selected, so the next letter typed overwrites it.
    _control->setSelection(int(index), int(length - index));
    _control->insert(string);
    _control->setSelection(int(index), int(string.size()));
    _editing = false;
}

void ZCompletionController::enterStringUsingCandidateAtIndex(qint64 index)
{
    // Closing leaves the candidates in place, so the index is still good below.
    closePopUp();
    if (index < 0 || index >= _candidates.size()) {
        // Keeps a search that is still waiting from opening the list afterwards.
        _timer->stop();
        return;
    }
    if (!_control)
        return;
    const QString value = stringValueForCandidate(_candidates[index]);
    const qint64 length = _control->text().size();
    // Replaces from the start of the completed part to the end of the field, a filled-in suffix
    // included. With "New york" in the field and location 4, "New " stays and the candidate's
    // entry text follows it.
    const qint64 from = std::clamp<qint64>(_partialRange.location, 0, length);
    _editing = true;
    _control->setSelection(int(from), int(length - from));
    _control->insert(value);
    _control->end(false);
    _editing = false;
}

QString ZCompletionController::descriptionForCandidate(const QVariant &candidate)
{
    // The data source is held by a QPointer, which turns null when the object is destroyed; the
    // candidate's own text is used then.
    if (_dsRespondsToDescriptionForCandidate && _dataSource)
        return dynamic_cast<ZCompletionDescriptionForCandidate *>(_dataSource.data())
            ->completionControllerDescriptionForCandidate(this, candidate);
    return candidate.toString();
}

QString ZCompletionController::stringValueForCandidate(const QVariant &candidate)
{
    if (_dsRespondsToStringValueForCandidate && _dataSource)
        return dynamic_cast<ZCompletionStringValueForCandidate *>(_dataSource.data())
            ->completionControllerStringValueForCandidate(this, candidate);
    // Without an entry text of its own, a candidate is entered just as it is displayed.
    return descriptionForCandidate(candidate);
}

// The result goes back through eventFilter: true swallows the key, false lets the field handle it
// as well.
bool ZCompletionController::doCommand(Command command)
{
    const bool visible = isOpenPopUp();
    switch (command) {
    case Command::InsertNewline:
    case Command::InsertTab:
        if (selectedIndex() >= 0) {
            enterStringUsingCandidateAtIndex(selectedIndex());
            // Return is used up by entering the candidate. Tab enters it too but is passed on, so
            // the focus still moves to the next field.
            return command == Command::InsertNewline;
        }
        if (visible)
            closePopUp();
        return false;
    case Command::MoveUp:
    case Command::MoveDown:
        // Up and down keep their usual effect in the field unless the list is open.
        if (!visible)
            return false;
        selectCandidateIncreasingIndexBy(command == Command::MoveUp ? -1 : 1);
        completeStringUsingSelectedCandidate();
        return true;
    case Command::ScrollPageUp:
    case Command::ScrollPageDown:
        if (visible) {
            selectCandidateIncreasingIndexBy(command == Command::ScrollPageUp ? -pageRows : pageRows);
            completeStringUsingSelectedCandidate();
        }
        return false;
    case Command::MoveToBeginningOfDocument:
    case Command::MoveToEndOfDocument:
        if (visible) {
            selectCandidateAtIndex(command == Command::MoveToBeginningOfDocument ? 0 : _candidates.size() - 1);
            completeStringUsingSelectedCandidate();
        }
        return false;
    case Command::Delete:
        // Runs before the field has acted on the key, so this is the length before the deletion.
        // The flag is read in controlTextDidChange, where it turns the filling-in off for that
        // change.
        if (_control && _control->text().size() >= 2)
            _deleted = true;
        return false;
    case Command::CancelOperation:
        if (visible)
            closePopUp();
        // Escape is used up only when it closed a list; otherwise it goes on, for example to
        // cancel a dialog.
        return visible;
    case Command::Other: break;
    }
    closePopUp();
    return false;
}

void ZCompletionController::controlTextDidChange()
{
    if (!_control)
        return;
    // Qt's own completer working on this field: stand down.
    if (_control->completer() && _control->completer()->popup() && _control->completer()->popup()->isVisible()) {
        clearResults();
        _deleted = false;
        return;
    }
    const QString text = _control->text();
    // With a selection the caret may stand at either end of it, so its start decides.
    const qint64 selectionStart = _control->hasSelectedText() ? _control->selectionStart() : _control->cursorPosition();
    if (selectionStart == text.size()) {
        // Completion works only at the end of the text, because a suffix is put in there. With the
        // caret further left no search is started.
        searchCandidatesForString(text, !_deleted);
    } else {
        ZCompletionWindow *window = ZCompletionWindow::defaultWindow(false);
        // Without a pop-up window there is no list to dismiss, so this counts like a selected row
        // and the results stay, unless the change was a deletion.
        const bool rowSelected = !window || selectedIndex() >= 0;
        if (!rowSelected || _deleted)
            clearResults();
    }
    // A deletion counts for one change only; the next letter typed completes again.
    _deleted = false;
}

void ZCompletionController::controlTextDidEndEditing()
{
    closePopUp();
    // The field's undo history goes with the editing session.
    if (_control) {
        // setText moves the caret and drops the undo steps but leaves the text as it was.
        _editing = true;
        _control->setText(_control->text());
        _editing = false;
    }
    // Comes last, since the lines above still need the field. Completion resumes only after
    // setControl is called again.
    setControl(nullptr);
}

void ZCompletionController::didClick(const QModelIndex &index)
{
    // The table is shared, so a click reaches each controller that has ever connected to it. The
    // model tells whose list was clicked.
    if (index.isValid() && index.model() == _model)
        enterStringUsingCandidateAtIndex(index.row());
}

// Besides answering the question it hands the activation back, so that a click into the list is
// not taken for leaving the field.
bool ZCompletionController::popUpTookActivation()
{
    ZCompletionWindow *window = ZCompletionWindow::defaultWindow(false);
    if (!window || QApplication::activeWindow() != window)
        return false;
    // A window system that activates the pop-up despite its hints: the keys
    // belong to the field, so its window gets the activation back.
    if (_controlWindow)
        _controlWindow->activateWindow();
    return true;
}

bool ZCompletionController::eventFilter(QObject *watched, QEvent *event)
{
    // A field being destroyed is no line edit any more (its editor went
    // with its row): it is not looked at as one.
    auto *field = dynamic_cast<QLineEdit *>(watched);
    if (field && _control == field) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
                // Undo and redo are carried out here so that the text they bring back starts no
                // search. The results no longer fit that text and are cleared, and returning true
                // keeps the field from undoing a second time.
                _editing = true;
                key->matches(QKeySequence::Undo) ? _control->undo() : _control->redo();
                _editing = false;
                clearResults();
                return true;
            }
            // Keys without a command fall through to the base class, which lets the field have
            // them.
            if (const std::optional<Command> command = commandForKey(key))
                return doCommand(*command);
        } else if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (popUpTookActivation())
                return false;
            // Switching to another window or opening a context menu only hides the list, and the
            // field stays attached. Moving the focus by Tab or a click elsewhere ends the editing
            // session.
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                closePopUp();
            else
                controlTextDidEndEditing();
        }
    } else if (watched == _controlWindow.data()) {
        // The pop-up is a window of its own placed in screen coordinates, so it has to be moved
        // along with the field's window.
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && isOpenPopUp())
            resizePopUp();
        else if (event->type() == QEvent::WindowDeactivate && !popUpTookActivation())
            closePopUp();
    }
    return QObject::eventFilter(watched, event);
}
