/*
 * Edits a size criterion as a comparison pop-up and a text field in kilobytes, and converts
 * between those controls and a ZSizeTerm counted in bytes. buildView makes the controls and
 * awakeFromNib gives them their defaults, so both come before anything that reads or fills them.
 * setSearchTerm fills the controls and remembers the term with what they then showed; searchTerm
 * compares against that memory to decide between the stored term and the typed figures.
 * invalidReason and searchTerm parse the field with the same kilobytesOfText.
 */
#include "Ostrel/mainwindow/rules/ZSizeTermContentItem.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <cmath>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "ZAppKit/extensions/ZControlExtensions.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZComparisonTerm.h"

namespace {

constexpr const char *sizeTable = "SizeTermView";
constexpr double bytesPerKilobyte = 1024.0;
// Past this a size no longer fits the stored number.
constexpr double maxKilobytes = 1e15;

// One decimal loses bytes: 1100 bytes show as "1.1", which would read back as 1126. This is why
// setSearchTerm keeps the stored term beside the text.
QString kilobytesText(qint64 bytes)
{
    return zFormat("%01.1f", double(bytes) / bytesPerKilobyte);
}

} // namespace

QString ZSizeTermContentItem::nibName() const
{
    return QStringLiteral("SizeTermView");
}

void ZSizeTermContentItem::buildView()
{
    QWidget *view = makeView();
    auto *layout = static_cast<QHBoxLayout *>(view->layout());
    _predicatePopUp = new QComboBox(view);
    _predicatePopUp->setObjectName(QStringLiteral("predicatePopUp"));
    _predicatePopUp->setAccessibleName(ZLocalizedString(sizeTable, "Comparison"));
    ostrel::addTaggedItem(_predicatePopUp, sizeTable, "is at most", 0);
    ostrel::addTaggedItem(_predicatePopUp, sizeTable, "is at least", 1);
    layout->addWidget(_predicatePopUp);
    _sizeField = new QLineEdit(view);
    _sizeField->setObjectName(QStringLiteral("sizeField"));
    _sizeField->setAccessibleName(ZLocalizedString(sizeTable, "Size in KB"));
    _sizeField->setFixedWidth(_sizeField->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
    layout->addWidget(_sizeField);
    auto *unit = new QLabel(ZLocalizedString(sizeTable, "KB"), view);
    unit->setBuddy(_sizeField);
    layout->addWidget(unit);
    layout->addStretch(1);
    _firstKeyView = _sizeField;
    _lastKeyView = _sizeField;
    // activated comes only from the user, so selecting an item in code neither moves the focus nor
    // reports a change.
    connect(_predicatePopUp, &QComboBox::activated, this, [this] {
        _sizeField->setFocus(Qt::OtherFocusReason);
        didChangeValue();
    });
    connect(_sizeField, &QLineEdit::textChanged, this, [this] {
        // An empty reason clears the tooltip as soon as the text becomes valid.
        _sizeField->setToolTip(invalidReason());
        didChangeValue();
    });
}

void ZSizeTermContentItem::awakeFromNib()
{
    zak::ZAK_selectItemWithTag(_predicatePopUp, 0);
    // The default text is no edit, so textChanged is held back and the host hears nothing.
    const QSignalBlocker blocker(_sizeField);
    zak::setStringValue(_sizeField, QStringLiteral("1.0"));
}

// The result is in kilobytes, with sign and range left to invalidReason. The user's notation goes
// first: where the comma is the decimal sign, "2,5" gives 2.5 at once, while "2.5" fails there and
// is read by the C locale.
std::optional<double> ZSizeTermContentItem::kilobytesOfText(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    // QLocale accepts "inf" and "nan" as numbers; neither can become a byte count.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString ZSizeTermContentItem::invalidReason() const
{
    const std::optional<double> kilobytes = kilobytesOfText(_sizeField->text());
    if (!kilobytes || *kilobytes <= 0 || *kilobytes > maxKilobytes)
        return ZLocalizedString(sizeTable, "Enter a size in KB greater than zero, such as 2.5.");
    // Tested after truncation, as searchTerm truncates too: 0.0005 KB is 0.512 bytes and comes to
    // 0, while 0.001 KB is 1.024 bytes and passes as 1.
    if (std::trunc(*kilobytes * bytesPerKilobyte) < 1)
        return ZLocalizedString(sizeTable, "The size is less than one byte.");
    return QString();
}

std::shared_ptr<ZSearchTerm> ZSizeTermContentItem::searchTerm() const
{
    const qint64 predicate = ostrel::selectedTag(_predicatePopUp);
    if (predicate != 0 && predicate != 1)
        ostrel::raiseIllegalTag("-[ZSizeTermContentItem searchTerm]");
    // Must come before the conversion below, which dereferences the parsed number and casts it to
    // an integer without further checks.
    if (!isValid())
        return nullptr;
    // Compares values, not a changed flag, so a user who edits and then restores the text gets the
    // stored term again. A stored Less of 1100 bytes, shown as "is at most 1.1", stays that; built
    // from the controls it would be LessOrEqual 1126.
    if (_storedTerm && predicate == _storedPredicate && _sizeField->text() == _storedText)
        return ZSizeTerm::termWithType(_storedTerm->type(), _storedTerm->size());
    const auto bytes = quint64(std::trunc(*kilobytesOfText(_sizeField->text()) * bytesPerKilobyte));
    return ZSizeTerm::termWithType(predicate == 0 ? ZComparisonTerm::LessOrEqual : ZComparisonTerm::GreaterOrEqual,
                                   bytes);
}

// Each check that can raise runs before the first control is touched, so a refused term leaves the
// editor showing what it had.
void ZSizeTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    if (!term)
        return;
    constexpr const char *method = "-[ZSizeTermContentItem setSearchTerm:]";
    const auto sizeTerm = std::dynamic_pointer_cast<ZSizeTerm>(term);
    if (!sizeTerm)
        ostrel::raiseIllegalArgument(method);
    qint64 predicate = -1;
    switch (sizeTerm->type()) {
    case ZComparisonTerm::Less:
    case ZComparisonTerm::LessOrEqual:
        predicate = 0;
        break;
    case ZComparisonTerm::GreaterOrEqual:
    case ZComparisonTerm::Greater:
        predicate = 1;
        break;
    default:
        ostrel::raiseIllegalType(method);
    }
    bool isNumber = false;
    const qint64 bytes = sizeTerm->number().toLongLong(&isNumber);
    if (!isNumber || bytes < 1)
        ostrel::raiseIllegalArgument(method);
    zak::ZAK_selectItemWithTag(_predicatePopUp, predicate);
    zak::setStringValue(_sizeField, kilobytesText(bytes));
    // The field shows tenths of a KB and the pop-up two of the four
    // comparisons: until the user changes either, the stored term stands.
    _storedTerm = sizeTerm;
    // Read back from the field, since searchTerm compares with the field's own text.
    _storedText = _sizeField->text();
    _storedPredicate = predicate;
}

void ZSizeTermContentItem::updateValueWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return;
    // A message of 2048 bytes gives "2.0"; a negative size is taken as 0.
    zak::setStringValue(_sizeField, kilobytesText(std::max<qint64>(0, message->size())));
    // Sent explicitly because a text equal to the old one raises no textChanged.
    didChangeValue();
}

QString ZSizeTermContentItem::description() const
{
    return zFormat("%@ \"%@ KB\"", _predicatePopUp->currentText(), _sizeField->text());
}
