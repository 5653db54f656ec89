/*
 * Shows a stored criterion as one read-only line that names the term's class. buildView makes the
 * field, which must exist before setSearchTerm fills it. No term is built or changed here.
 */
#include "Ostrel/mainwindow/rules/ZUnsupportedTermContentItem.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "ZAppKit/extensions/ZControlExtensions.h"
#include "ZMessage/search/ZSearchTerm.h"

namespace {
constexpr const char *unsupportedTable = "UnsupportedTermView";
} // namespace

QString ZUnsupportedTermContentItem::nibName() const
{
    return QStringLiteral("UnsupportedTermView");
}

void ZUnsupportedTermContentItem::buildView()
{
    QWidget *view = makeView();
    _noteField = new QLineEdit(view);
    _noteField->setObjectName(QStringLiteral("noteField"));
    _noteField->setReadOnly(true);
    _noteField->setAccessibleName(ZLocalizedString(unsupportedTable, "Criterion kept as stored"));
    // The cast relies on makeView giving the view a QHBoxLayout; the stretch of 1 lets the note
    // take the spare width.
    static_cast<QHBoxLayout *>(view->layout())->addWidget(_noteField, 1);
    _firstKeyView = _noteField;
    _lastKeyView = _noteField;
}

QWidget *ZUnsupportedTermContentItem::firstKeyView() const
{
    return _noteField;
}

QWidget *ZUnsupportedTermContentItem::lastKeyView() const
{
    return _noteField;
}

void ZUnsupportedTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    // A null term leaves the note as it was, since there is no class name to show.
    if (!term)
        return;
    zak::setStringValue(_noteField,
                        zFormat(ZLocalizedString(unsupportedTable, "Cannot be edited here and is kept as it is (%@)")
                                    .toUtf8()
                                    .constData(),
                                term->className()));
}
