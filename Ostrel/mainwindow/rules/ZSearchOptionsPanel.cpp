/*
 * Runs a modal dialog that edits a search term as a stack of condition rows. runModalForSearchTerm
 * splits the given term into rows through setupForSearchTerm and waits for the dialog; the rows
 * stay afterwards, so searchTerm() and description() can be read once it returns. The panel, its
 * window and its rows are reused from one run to the next. After a row is added or removed, the
 * height, the tab order, the delete buttons and the OK button have to be brought up to date, in
 * the order used by insertNewSearchTermItemAtIndex.
 */
#include "Ostrel/mainwindow/rules/ZSearchOptionsPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ostrel/mainwindow/rules/ZCriteriaPhrases.h"
#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "Ostrel/mainwindow/rules/ZSheetHeight.h"
#include "Ostrel/rules/terms/ZCompoundTerms.h"
#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZAppKit/text/ZCompletionController.h"
#include "ZAppKit/text/ZFindPasteboard.h"
#include "ZAppKit/views/ZLineLayoutView.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"

namespace {

constexpr const char *searchPanelTable = "SearchOptionsPanel2";

} // namespace

ZSearchOptionsPanel *ZSearchOptionsPanel::sharedSearchOptionsPanel()
{
    // The panel is a child of the application object, so the application must exist before the
    // first call; when the panel goes with it, this pointer turns null.
    static QPointer<ZSearchOptionsPanel> shared;
    if (!shared)
        shared = new ZSearchOptionsPanel;
    return shared;
}

ZSearchOptionsPanel::ZSearchOptionsPanel()
    : QObject(QCoreApplication::instance())
{
}

ZSearchOptionsPanel::~ZSearchOptionsPanel()
{
    // Deleting the window would otherwise emit destroyed and run the lambda from loadWindow on a
    // panel that is itself being destroyed. The rows go before the window that holds their views.
    if (_window)
        disconnect(_window, nullptr, this, nullptr);
    dropRows();
    delete _window.data();
}

void ZSearchOptionsPanel::dropRows()
{
    // Emptying the list first makes a second call harmless, and no code reached from a row's
    // destructor can find a deleted row in it.
    const QList<ZSearchTermItem *> rows = std::exchange(_searchTermItems, {});
    for (ZSearchTermItem *row : rows) {
        row->setDelegate(nullptr);
        delete row;
    }
}

QDialog *ZSearchOptionsPanel::window()
{
    // The window is built on first use, and again if it was destroyed in the meantime.
    if (!_window)
        loadWindow();
    return _window;
}

void ZSearchOptionsPanel::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("SearchOptionsPanel"));
    dialog->setWindowTitle(ZLocalizedString(searchPanelTable, "Search Options"));
    auto *layout = new QVBoxLayout(dialog);
    auto *matchRow = new QHBoxLayout;
    auto *label = new QLabel(ZLocalizedString(searchPanelTable, "Find messages matching"), dialog);
    _matchPopUp = new QComboBox(dialog);
    _matchPopUp->setObjectName(QStringLiteral("matchPopUp"));
    _matchPopUp->setAccessibleName(ZLocalizedString(searchPanelTable, "Conditions to meet"));
    // The tags carry the meaning: searchTerm() and description() read 0 as "and" and anything else
    // as "or", so the texts may change but the tags may not.
    ostrel::addTaggedItem(_matchPopUp, searchPanelTable, "all of the conditions", 0);
    ostrel::addTaggedItem(_matchPopUp, searchPanelTable, "any of the conditions", 1);
    _matchPopUp->setCurrentIndex(0);
    label->setBuddy(_matchPopUp);
    matchRow->addWidget(label);
    matchRow->addWidget(_matchPopUp);
    matchRow->addStretch(1);
    layout->addLayout(matchRow);
    auto *box = new QFrame(dialog);
    box->setObjectName(QStringLiteral("criteriaLLBox"));
    box->setFrameShape(QFrame::Box);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    _criteriaLLView = new ZLineLayoutView(box);
    _criteriaLLView->setObjectName(QStringLiteral("criteriaLLView"));
    _criteriaLLView->setAccessibleName(ZLocalizedString(searchPanelTable, "Conditions"));
    _criteriaLLView->setUsesAlternatingRowBackgroundColors(true);
    _criteriaLLView->setDelegate(this);
    boxLayout->addWidget(_criteriaLLView);
    layout->addWidget(box);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    _cancelButton = new QPushButton(ZLocalizedString("Common", "Cancel"), dialog);
    _cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // As an auto-default button, Cancel would take over the Return key from OK whenever it has the
    // focus.
    _cancelButton->setAutoDefault(false);
    _OKButton = new QPushButton(ZLocalizedString("Common", "OK"), dialog);
    _OKButton->setObjectName(QStringLiteral("OKButton"));
    _OKButton->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(_cancelButton);
    buttons->addWidget(_OKButton);
    layout->addLayout(buttons);
    connect(_OKButton, &QPushButton::clicked, this, &ZSearchOptionsPanel::OKButtonClicked);
    connect(_cancelButton, &QPushButton::clicked, this, &ZSearchOptionsPanel::cancelButtonClicked);
    // If the dialog is destroyed from outside, the rows are dropped with it, and the next window()
    // starts with an empty list.
    connect(dialog, &QObject::destroyed, this, [this] { dropRows(); });
    // Has to be set before windowDidLoad, which works on _window both directly and through the
    // insertion of the first row.
    _window = dialog;
    windowDidLoad();
}

void ZSearchOptionsPanel::windowDidLoad()
{
    insertNewSearchTermItemAtIndex(0);
    _window->adjustSize();
    // Minimum and maximum height are now the same, so the user can only change the width;
    // fitHeightToRows then fits the height to the rows.
    _window->setMinimumSize(_window->size());
    _window->setMaximumSize(100000, _window->height());
    fitHeightToRows();
    updateOKButton();
}

// Returns OK or Cancel. The dialog belongs to the parent's window only while it runs.
qint64 ZSearchOptionsPanel::runModalForSearchTerm(const std::shared_ptr<ZSearchTerm> &term, QWidget *parent)
{
    QDialog *dialog = window();
    setupForSearchTerm(term);
    QWidget *top = parent ? parent->window() : nullptr;
    if (dialog->parentWidget() != top) {
        // setParent hides the dialog and can disturb its size, so the size is kept across the
        // call. Passing Qt::Dialog again keeps it a window of its own rather than a widget inside
        // the parent.
        const QSize size = dialog->size();
        dialog->setParent(top, Qt::Dialog);
        dialog->resize(size);
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    // exec() runs an event loop in which the parent window, and the dialog with it, may be
    // deleted; the guard is then null and the dialog is not touched again.
    const QPointer<QDialog> guard(dialog);
    const int code = dialog->exec();
    if (guard) {
        dialog->hide();
        // Not a child of the window any more, so that window may go.
        if (dialog->parentWidget()) {
            const QSize size = dialog->size();
            dialog->setParent(nullptr, Qt::Dialog);
            dialog->resize(size);
        }
    }
    return code == QDialog::Accepted ? OK : Cancel;
}

// Makes a row that the caller still has to add to _searchTermItems and to _criteriaLLView. A null
// term stands for a new condition.
ZSearchTermItem *ZSearchOptionsPanel::newItem(const std::shared_ptr<ZSearchTerm> &term)
{
    auto *row = new ZSearchTermItem(ZSearchTermItem::Search, term, this);
    QWidget *view = row->mainView();
    view->resize(view->width(), view->sizeHint().height());
    row->setDelegate(this);
    return row;
}

// Spreads a term over the rows: a plain "and" or "or" term gives a row for each part, anything
// else a single row. Without a term it starts from a sender condition holding the text of the find
// pasteboard, or an empty text if there is none.
void ZSearchOptionsPanel::setupForSearchTerm(const std::shared_ptr<ZSearchTerm> &given)
{
    std::shared_ptr<ZSearchTerm> term = given;
    if (!term) {
        const QMimeData *find = zak::findPasteboard();
        term = ZFromStringTerm::termWithPattern(find && find->hasText() ? find->text() : QStringLiteral(""),
                                                ZStringTerm::Contains);
    }
    ZSearchTermList subTerms;
    // Some conditions that fill one row are compound terms themselves, such as a sent-date "and"
    // or an any-recipient "or". They are kept whole, or one row would come back as several. The
    // match pop-up then keeps its old choice, which a single row doesn't use.
    if (const auto andTerm = std::dynamic_pointer_cast<ZAndTerm>(term);
        andTerm && andTerm->terms() && !ostrel::isSentDateTerm(*andTerm)) {
        zak::ZAK_selectItemWithTag(_matchPopUp, 0);
        subTerms = *andTerm->terms();
    } else if (const auto orTerm = std::dynamic_pointer_cast<ZOrTerm>(term);
               orTerm && orTerm->terms() && !ostrel::isAnywhereTerm(*orTerm) &&
               !ostrel::isAnyRecipientStringTerm(*orTerm) && !ostrel::isAnyRecipientABTerm(*orTerm)) {
        zak::ZAK_selectItemWithTag(_matchPopUp, 1);
        subTerms = *orTerm->terms();
    }
    bool changed = false;
    // Removes rows from the end until count are left. The completion controller is detached while
    // the field still exists, and the cleared delegate silences the row until the event loop
    // deletes it.
    const auto removeFrom = [&](qsizetype count) {
        while (_searchTermItems.size() > count) {
            ZSearchTermItem *row = _searchTermItems.takeLast();
            detachCompletion(row->mainView());
            row->mainView()->setParent(nullptr);
            row->setDelegate(nullptr);
            row->deleteLater();
            changed = true;
        }
    };
    // Existing rows are refilled before new ones are made. With 1 row and 3 parts, row 0 is
    // refilled and two are added; with 4 rows and 2 parts, rows 0 and 1 are refilled and the last
    // two removed. An empty compound term takes the single-row branch below.
    if (!subTerms.isEmpty()) {
        for (qsizetype i = 0; i < subTerms.size(); ++i) {
            if (i < _searchTermItems.size()) {
                _searchTermItems[i]->setSearchTerm(subTerms[i]);
            } else {
                ZSearchTermItem *row = newItem(subTerms[i]);
                _searchTermItems << row;
                _criteriaLLView->addSubview(row->mainView());
                changed = true;
            }
        }
        removeFrom(subTerms.size());
    } else if (!_searchTermItems.isEmpty()) {
        _searchTermItems.first()->setSearchTerm(term);
        removeFrom(1);
    } else {
        ZSearchTermItem *row = newItem(term);
        _searchTermItems << row;
        _criteriaLLView->addSubview(row->mainView());
        changed = true;
    }
    // The delete buttons and the match pop-up depend on the number of rows, so with the same
    // number only OK needs a new check.
    if (!changed) {
        updateOKButton();
        return;
    }
    fitHeightToRows();
    rebuildKeyViewChains();
    numberOfSearchTermItemsChanged();
    updateOKButton();
}

void ZSearchOptionsPanel::insertNewSearchTermItemAtIndex(qint64 index)
{
    // An index out of range is brought to the nearest end: 9 with two rows becomes 2.
    index = std::clamp<qint64>(index, 0, _searchTermItems.size());
    ZSearchTermItem *row = newItem(nullptr);
    _searchTermItems.insert(index, row);
    _window->setFocus();
    // The view must take the same place among its siblings as the row has in _searchTermItems:
    // right after the previous row's view, or first when the index is 0.
    if (index > 0)
        _criteriaLLView->addSubview(row->mainView(), ZLineLayoutView::Position::Above,
                                    _searchTermItems[index - 1]->mainView());
    else
        _criteriaLLView->addSubview(row->mainView(), ZLineLayoutView::Position::Below, nullptr);
    fitHeightToRows();
    rebuildKeyViewChains();
    numberOfSearchTermItemsChanged();
    updateOKButton();
    // Comes last because rebuildKeyViewChains gives the focus to the first row of a visible
    // window; here it should end up in the new row.
    if (QWidget *first = row->firstKeyView(); first && _window->isVisible())
        first->setFocus();
}

void ZSearchOptionsPanel::fitHeightToRows()
{
    if (_window)
        ostrel::fitDialogHeightToRows(_window);
}

// Sets the tab order from the match pop-up through the rows to the two buttons. In a visible
// window it also moves the focus to the first row, so a caller that wants it elsewhere must set it
// afterwards.
void ZSearchOptionsPanel::rebuildKeyViewChains()
{
    QList<QWidget *> chain{_matchPopUp};
    for (ZSearchTermItem *row : std::as_const(_searchTermItems)) {
        QWidget *root = row->mainView();
        // Follows Qt's own focus order from the row's target pop-up and stops on leaving the row.
        // That order is a ring, so it also stops at a widget that is already in the chain.
        for (QWidget *w = row->targetPopUp(); w && root->isAncestorOf(w) && !chain.contains(w);
             w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                chain << w;
    }
    chain << _cancelButton << _OKButton;
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    if (!_searchTermItems.isEmpty() && _window && _window->isVisible())
        if (QWidget *first = _searchTermItems.first()->firstKeyView())
            first->setFocus();
}

// To be called before a row's view is taken away. It acts only if the field being completed is
// that view or lies inside it; a field in another row keeps its completion.
void ZSearchOptionsPanel::detachCompletion(QWidget *view)
{
    // The controller must not follow a field that goes with its row.
    if (_completionController && _completionController->control() && view &&
        (view == _completionController->control() || view->isAncestorOf(_completionController->control())))
        _completionController->setControl(nullptr);
}

void ZSearchOptionsPanel::numberOfSearchTermItemsChanged()
{
    // With a single row "all" and "any" mean the same, so the choice is disabled, and the row
    // can't be deleted.
    const bool several = _searchTermItems.size() > 1;
    _matchPopUp->setEnabled(several);
    for (ZSearchTermItem *row : std::as_const(_searchTermItems))
        row->setDeletable(several);
}

void ZSearchOptionsPanel::updateOKButton()
{
    // One valid row is enough, unlike in the rule sheet, where every action row must be complete:
    // searchTerm() leaves out rows that give no term.
    bool valid = false;
    for (const ZSearchTermItem *row : std::as_const(_searchTermItems))
        valid = valid || row->isValid();
    if (_OKButton->isEnabled() != valid)
        _OKButton->setEnabled(valid);
}

// Puts the rows back together. Of three rows with one giving null, the other two are joined by the
// pop-up's "and" or "or"; if only one term is left, it is returned bare, without a compound around
// it.
std::shared_ptr<ZSearchTerm> ZSearchOptionsPanel::searchTerm() const
{
    if (_searchTermItems.isEmpty())
        return nullptr;
    if (_searchTermItems.size() == 1)
        return _searchTermItems.first()->searchTerm();
    ZSearchTermList terms;
    for (const ZSearchTermItem *row : _searchTermItems)
        if (auto term = row->searchTerm())
            terms << term;
    if (terms.size() == 1)
        return terms.first();
    if (ostrel::selectedTag(_matchPopUp) == 0)
        return ZAndTerm::termWithTerms(terms);
    return ZOrTerm::termWithTerms(terms);
}

QString ZSearchOptionsPanel::description() const
{
    if (_searchTermItems.isEmpty())
        return QString();
    if (_searchTermItems.size() == 1)
        return _searchTermItems.first()->description();
    const QString word =
        ZLocalizedString("MessageTable", ostrel::selectedTag(_matchPopUp) == 0 ? "and" : "or");
    const bool noSpace = ostrel::joinsPhrasesWithoutSpace();
    QString phrase;
    // The joining word is added only in front of a later non-empty part, so empty rows leave no
    // stray separators. Parts A, B and C with "and" give "A, and B, and C"; where phrases join
    // without a space, A and B give "A, andB".
    for (const ZSearchTermItem *row : _searchTermItems) {
        const QString part = row->description();
        if (part.isEmpty())
            continue;
        if (!phrase.isEmpty())
            phrase += QStringLiteral(", ") + word + (noSpace ? QString() : QStringLiteral(" "));
        phrase += part;
    }
    return phrase;
}

void ZSearchOptionsPanel::validateEditing()
{
    for (ZSearchTermItem *row : std::as_const(_searchTermItems))
        row->validateEditing();
}

void ZSearchOptionsPanel::abortEditing()
{
    for (ZSearchTermItem *row : std::as_const(_searchTermItems))
        row->abortEditing();
}

void ZSearchOptionsPanel::OKButtonClicked()
{
    // Pending text is committed first, because done() ends the modal loop and the caller may then
    // read the term from the rows.
    validateEditing();
    if (_window)
        _window->done(QDialog::Accepted);
}

void ZSearchOptionsPanel::cancelButtonClicked()
{
    // Unfinished edits are dropped before the dialog closes. Changes already made to the rows stay
    // until setupForSearchTerm fills them again.
    abortEditing();
    if (_window)
        _window->done(QDialog::Rejected);
}

void ZSearchOptionsPanel::searchTermItemChangedLayout(ZSearchTermItem *)
{
    // A new layout may have brought other controls into the row, which are not yet in the tab
    // order.
    rebuildKeyViewChains();
}

void ZSearchOptionsPanel::searchTermItemChangedTarget(ZSearchTermItem *)
{
    updateOKButton();
}

void ZSearchOptionsPanel::searchTermItemChangedValue(ZSearchTermItem *)
{
    updateOKButton();
}

void ZSearchOptionsPanel::searchTermItemAddButtonClicked(ZSearchTermItem *item)
{
    const qsizetype index = _searchTermItems.indexOf(item);
    // The new condition goes right below the clicked row, or to the end if that row is not in the
    // list.
    insertNewSearchTermItemAtIndex(index < 0 ? _searchTermItems.size() : index + 1);
}

void ZSearchOptionsPanel::searchTermItemDeleteButtonClicked(ZSearchTermItem *item)
{
    if (!_searchTermItems.contains(item))
        return;
    // The focus and the completion controller leave the row while its view is still in the window;
    // only then is the view taken out and the height fitted. The row is deleted later, since its
    // own button click led here.
    _window->setFocus();
    detachCompletion(item->mainView());
    item->mainView()->setParent(nullptr);
    _searchTermItems.removeAll(item);
    item->setDelegate(nullptr);
    item->deleteLater();
    fitHeightToRows();
    rebuildKeyViewChains();
    numberOfSearchTermItemsChanged();
    updateOKButton();
}

ZCompletionController *ZSearchOptionsPanel::searchTermItemWillReturnCompletionController(ZSearchTermItem *)
{
    // One controller, owned by the panel, serves all rows. This is why detachCompletion has to run
    // before a row goes.
    if (!_completionController)
        _completionController = new ZCompletionController(this);
    return _completionController;
}
