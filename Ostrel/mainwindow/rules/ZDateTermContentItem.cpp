/*
 * Turns a predicate and a day, or a number of days back, into a sent-date search term, and turns a
 * stored term back into those controls. The tag selected in the predicate pop-up steers it all: it
 * decides which value view shows, which field takes the focus and which value searchTerm reads.
 * Loading a term selects the tag, fills the field and then calls predicatePopUpClicked with a null
 * sender, so the views follow without the focus moving. Days are read and written in local time
 * both ways, so a day survives the round trip.
 */
#include "Ostrel/mainwindow/rules/ZDateTermContentItem.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>

#include "Ostrel/rules/terms/ZCompoundTerms.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZDateTerm.h"

namespace {

constexpr const char *dateTable = "DateTermView";
constexpr qint64 moreThanDaysAgo = 4;
constexpr qint64 withinLastDays = 5;
// Bounds both the spin box and the stored terms accepted: a larger count is refused in
// setSearchTerm, since the spin box would clamp it and alter the term.
constexpr int maxDays = 100000;

// Pairs pop-up tags with comparisons on the sent date. An earlier date is the lesser one, so "more
// than 4 days ago" is Less and "within the last 4 days" is Greater.
constexpr std::pair<qint64, qint64> dateComparisons[] = {
    {0, ZComparisonTerm::Equal},
    {1, ZComparisonTerm::NotEqual},
    {2, ZComparisonTerm::LessOrEqual},
    {3, ZComparisonTerm::GreaterOrEqual},
    {moreThanDaysAgo, ZComparisonTerm::Less},
    {withinLastDays, ZComparisonTerm::Greater},
};

// The day depends on the time zone: 23:30 UTC on 9 March is already 10 March at UTC+2.
QDate localDay(const ZDate &date)
{
    return date.toDateTime().toLocalTime().date();
}

// The first moment of the day in local time, the counterpart of localDay.
ZDate startOfDay(const QDate &day)
{
    return ZDate::fromDateTime(day.startOfDay());
}

} // namespace

QString ZDateTermContentItem::nibName() const
{
    return QStringLiteral("DateTermView");
}

void ZDateTermContentItem::buildView()
{
    QWidget *view = makeView();
    // The cast is unchecked, so makeView has to give the view a QHBoxLayout.
    auto *layout = static_cast<QHBoxLayout *>(view->layout());
    _predicatePopUp = new QComboBox(view);
    _predicatePopUp->setObjectName(QStringLiteral("predicatePopUp"));
    _predicatePopUp->setAccessibleName(ZLocalizedString(dateTable, "Comparison"));
    ostrel::addTaggedItem(_predicatePopUp, dateTable, "is", 0);
    ostrel::addTaggedItem(_predicatePopUp, dateTable, "is not", 1);
    ostrel::addTaggedItem(_predicatePopUp, dateTable, "is on or before", 2);
    ostrel::addTaggedItem(_predicatePopUp, dateTable, "is on or after", 3);
    ostrel::addTaggedItem(_predicatePopUp, dateTable, "is more than", moreThanDaysAgo);
    ostrel::addTaggedItem(_predicatePopUp, dateTable, "is within the last", withinLastDays);
    layout->addWidget(_predicatePopUp);

    _dateView = new QWidget(view);
    _dateView->setObjectName(QStringLiteral("dateView"));
    auto *dateLayout = new QHBoxLayout(_dateView);
    dateLayout->setContentsMargins(0, 0, 0, 0);
    _dateField = new QDateEdit(_dateView);
    _dateField->setObjectName(QStringLiteral("dateField"));
    _dateField->setAccessibleName(ZLocalizedString(dateTable, "Date"));
    _dateField->setCalendarPopup(true);
    _dateField->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    dateLayout->addWidget(_dateField);
    layout->addWidget(_dateView);

    _daysView = new QWidget(view);
    _daysView->setObjectName(QStringLiteral("daysView"));
    auto *daysLayout = new QHBoxLayout(_daysView);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    _daysField = new QSpinBox(_daysView);
    _daysField->setObjectName(QStringLiteral("daysField"));
    _daysField->setRange(1, maxDays);
    _daysLabel = new QLabel(ZLocalizedString(dateTable, "days"), _daysView);
    _daysLabel->setObjectName(QStringLiteral("daysLabel"));
    _daysLabel->setBuddy(_daysField);
    _daysField->setAccessibleName(ZLocalizedString(dateTable, "Number of days"));
    daysLayout->addWidget(_daysField);
    daysLayout->addWidget(_daysLabel);
    layout->addWidget(_daysView);
    layout->addStretch(1);

    // activated comes only from a choice by the user. Code that selects a tag itself must call
    // predicatePopUpClicked afterwards, or the old value view stays.
    connect(_predicatePopUp, &QComboBox::activated, this, [this] { predicatePopUpClicked(_predicatePopUp); });
    connect(_dateField, &QDateEdit::editingFinished, this, [this] { didChangeValue(); });
    connect(_daysField, &QSpinBox::editingFinished, this, [this] { didChangeValue(); });
    // editingFinished waits for Return or loss of focus; the inner line edit also reports while
    // the user types, so an emptied field is noticed at once.
    connect(_daysField->findChild<QLineEdit *>(), &QLineEdit::textChanged, this, [this] { didChangeValue(); });
}

// A new row starts as "is within the last 1 days". The date view is hidden by hand because
// selecting the tag does not run predicatePopUpClicked; today's date waits in it for a switch to a
// day predicate.
void ZDateTermContentItem::awakeFromNib()
{
    zak::ZAK_selectItemWithTag(_predicatePopUp, withinLastDays);
    _dateView->hide();
    _daysField->setValue(1);
    _dateField->setDate(QDate::currentDate());
}

bool ZDateTermContentItem::isDateItemSelected() const
{
    const qint64 tag = ostrel::selectedTag(_predicatePopUp);
    return tag >= 0 && tag <= 3;
}

void ZDateTermContentItem::predicatePopUpClicked(QObject *sender)
{
    const bool dates = isDateItemSelected();
    // True when the wrong view is showing, for example a day predicate while the date view is
    // hidden. It must be worked out before the setVisible calls. isHidden tells the view's own
    // state even while the window is not on screen, where isVisible would be false.
    const bool swapped = _dateView->isHidden() == dates;
    _dateView->setVisible(dates);
    _daysView->setVisible(!dates);
    _daysLabel->setText(ostrel::selectedTag(_predicatePopUp) == moreThanDaysAgo ? ZLocalizedString(dateTable, "days ago")
                                                                                : ZLocalizedString(dateTable, "days"));
    // Only a choice by the user moves the focus; a null sender, as from setSearchTerm, leaves it
    // where it is.
    if (sender == _predicatePopUp) {
        if (dates)
            _dateField->setFocus(Qt::OtherFocusReason);
        else
            _daysField->setFocus(Qt::OtherFocusReason);
    }
    if (swapped) {
        _view->update();
        didChangeLayout();
    }
    // A user's choice counts as a change even with the same view, say from "is" to "is not". A
    // load that keeps the view reports nothing here.
    if (swapped || sender == _predicatePopUp)
        didChangeValue();
}

QWidget *ZDateTermContentItem::firstKeyView() const
{
    return isDateItemSelected() ? static_cast<QWidget *>(_dateField) : _daysField;
}

QWidget *ZDateTermContentItem::lastKeyView() const
{
    return firstKeyView();
}

QList<QWidget *> ZDateTermContentItem::keyViews() const
{
    // Both value fields are listed whichever is showing; Qt passes over hidden widgets when
    // tabbing.
    return {_predicatePopUp, _dateField, _daysField};
}

QString ZDateTermContentItem::invalidReason() const
{
    // The text is tested, not the value, because the spin box keeps its last number while its text
    // is empty.
    if (!isDateItemSelected() && _daysField->cleanText().isEmpty())
        return ZLocalizedString(dateTable, "Enter a number of days.");
    return QString();
}

std::shared_ptr<ZSearchTerm> ZDateTermContentItem::searchTerm() const
{
    const qint64 predicate = ostrel::selectedTag(_predicatePopUp);
    for (const auto &[tag, comparison] : dateComparisons) {
        if (tag != predicate)
            continue;
        // For tags 0-3 the chosen day goes in as its first local moment, compared by whole days.
        if (isDateItemSelected())
            return ZSentDateTerm::termWithType(comparison, startOfDay(_dateField->date()), ZDateTerm::Day);
        if (_daysField->cleanText().isEmpty() || _daysField->value() < 1)
            return nullptr;
        // Days back are negative: "is within the last" with 3 gives Greater and -3.
        return ZSentDateTerm::termWithType(comparison, -qint64(_daysField->value()), ZDateTerm::Day);
    }
    ostrel::raiseIllegalTag("-[ZDateTermContentItem searchTerm]");
}

// Every check comes before the first control is touched, so a term that raises leaves the editor
// as it was. A null term is ignored. One outer NOT is taken off, but only a one-day range may
// carry it; any other negated term raises.
void ZDateTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    if (!term)
        return;
    constexpr const char *method = "-[ZDateTermContentItem setSearchTerm:]";
    std::shared_ptr<ZSearchTerm> inner = term;
    bool negated = false;
    if (const auto notTerm = std::dynamic_pointer_cast<ZNotTerm>(term)) {
        inner = notTerm->term();
        negated = true;
    }
    if (const auto andTerm = std::dynamic_pointer_cast<ZAndTerm>(inner)) {
        // A day given as a range: shown as that day, only when both ends
        // fall on it (a longer range has no predicate here).
        if (!ostrel::isSentDateTerm(*andTerm))
            ostrel::raiseIllegalArgument(method);
        // The casts, the two indexes and the date reads are unchecked and depend on isSentDateTerm
        // having accepted the term.
        const auto first = std::static_pointer_cast<ZDateTerm>(andTerm->terms()->at(0));
        const auto second = std::static_pointer_cast<ZDateTerm>(andTerm->terms()->at(1));
        const QDate day = localDay(*first->date());
        if (localDay(*second->date()) != day)
            ostrel::raiseIllegalArgument(method);
        // A range within 10 March shows as "is" 10 March, and its NOT as "is not". searchTerm
        // afterwards builds a single Equal or NotEqual comparison, not the range.
        zak::ZAK_selectItemWithTag(_predicatePopUp, negated ? 1 : 0);
        _dateField->setDate(day);
        predicatePopUpClicked(nullptr);
        return;
    }
    const auto dateTerm = std::dynamic_pointer_cast<ZSentDateTerm>(inner);
    if (!dateTerm || negated || dateTerm->unit() != ZDateTerm::Day)
        ostrel::raiseIllegalArgument(method);
    // A term without a fixed date counts in days from now; zero is refused along with the future.
    if (!dateTerm->date()) {
        // A moment ahead of now has no predicate here.
        if (dateTerm->timeDifference() >= 0 || dateTerm->timeDifference() < -maxDays)
            ostrel::raiseIllegalArgument(method);
        if (dateTerm->type() != ZComparisonTerm::Less && dateTerm->type() != ZComparisonTerm::Greater)
            ostrel::raiseIllegalType(method);
        // Less with -7 becomes "is more than" and 7. The range check above leaves 1 to 100000,
        // which fits both int and the spin box.
        zak::ZAK_selectItemWithTag(_predicatePopUp,
                                   dateTerm->type() == ZComparisonTerm::Less ? moreThanDaysAgo : withinLastDays);
        _daysField->setValue(int(std::max<qint64>(1, -dateTerm->timeDifference())));
        predicatePopUpClicked(nullptr);
        return;
    }
    QDate day = localDay(*dateTerm->date());
    qint64 predicate = -1;
    switch (dateTerm->type()) {
    // There is no "is before" item, so before 10 March is shown as on or before 9 March.
    case ZComparisonTerm::Less:
        day = day.addDays(-1);
        predicate = 2;
        break;
    case ZComparisonTerm::LessOrEqual:
        predicate = 2;
        break;
    case ZComparisonTerm::Equal:
        predicate = 0;
        break;
    case ZComparisonTerm::NotEqual:
        predicate = 1;
        break;
    case ZComparisonTerm::GreaterOrEqual:
        predicate = 3;
        break;
    // Greater with a fixed day ends here too, as it is offered only for days back from now.
    default:
        ostrel::raiseIllegalType(method);
    }
    zak::ZAK_selectItemWithTag(_predicatePopUp, predicate);
    _dateField->setDate(day);
    predicatePopUpClicked(nullptr);
}

void ZDateTermContentItem::updateValueWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return;
    // The date is filled in even while the days view shows, ready for a later switch, but a change
    // is reported only when the date is in use. A message without a sent date leaves the day as it
    // was.
    if (const std::optional<ZDate> sent = message->sentDate())
        _dateField->setDate(localDay(*sent));
    if (isDateItemSelected())
        didChangeValue();
}

QString ZDateTermContentItem::description() const
{
    if (isDateItemSelected())
        return zFormat("%@ \"%@\"", _predicatePopUp->currentText(), _dateField->text());
    // Gives, for example, is within the last "3 days", with the unit taken from the label.
    return zFormat("%@ \"%@ %@\"", _predicatePopUp->currentText(), _daysField->cleanText(), _daysLabel->text());
}
