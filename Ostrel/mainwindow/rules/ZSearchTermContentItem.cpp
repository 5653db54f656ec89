/*
 * Maps a target tag to an editor class, builds that editor for a criteria row, and gives the
 * editors their shared base: the view, the list of Tab stops, the read-only state and the passing
 * on of edits to the owning row. The class is chosen separately from the construction, so a row
 * can compare the class a tag asks for with the one it has and keep its editor when they agree. An
 * editor is constructed first and then loaded, buildView before awakeFromNib. The ostrel helpers
 * raise the programming errors and read, fill and measure tagged pop-ups.
 */
#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include "Ostrel/mainwindow/rules/ZAddressTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZChoiceTermContentItems.h"
#include "Ostrel/mainwindow/rules/ZDateTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZHeaderTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "Ostrel/mainwindow/rules/ZSizeTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZStringTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZUnsupportedTermContentItem.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZMessage/search/ZSearchTerm.h"

namespace ostrel {

// The header marks the three raise helpers noreturn, so ZException::raise has to throw here;
// coming back to the caller would be undefined behaviour.
void raiseIllegalArgument(const char *method)
{
    ZException::raise(NSInvalidArgumentException, "*** %@: illegal argument (bug)", QString::fromLatin1(method));
}

void raiseIllegalTag(const char *method)
{
    ZException::raise(NSInvalidArgumentException, "*** %@: illegal tag (bug)", QString::fromLatin1(method));
}

void raiseIllegalType(const char *method)
{
    ZException::raise(NSInvalidArgumentException, "*** %@: illegal type (bug)", QString::fromLatin1(method));
}

qint64 selectedTag(const QComboBox *popUp)
{
    // Both a pop-up with no selection and a selected item without a tag end up as an invalid
    // variant, and so as -1.
    const QVariant tag = popUp->currentIndex() < 0 ? QVariant() : popUp->currentData(zak::ZTagRole);
    return tag.isValid() ? tag.toLongLong() : -1;
}

void addTaggedItem(QComboBox *popUp, const char *table, const char *title, qint64 tag)
{
    // The item is appended before it is tagged, so its index is count() - 1: a fourth item gets
    // its tag at index 3.
    popUp->addItem(ZLocalizedString(table, title));
    popUp->setItemData(popUp->count() - 1, tag, zak::ZTagRole);
}

namespace {
int widthForTitle(const QComboBox *popUp, const QString &title)
{
    // The style is asked for the size of a combo box with this title, frame and arrow included.
    // The pop-up itself is not changed, so titles that are not selected can be measured too.
    QStyleOptionComboBox option;
    option.initFrom(popUp);
    option.currentText = title;
    const QSize text(popUp->fontMetrics().horizontalAdvance(title), popUp->fontMetrics().height());
    return popUp->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, popUp).width();
}
} // namespace

int naturalWidth(const QComboBox *popUp)
{
    return widthForTitle(popUp, popUp->currentText());
}

int widestItemWidth(const QComboBox *popUp)
{
    // Starting from the empty title gives a pop-up without items the width of its bare frame
    // instead of 0.
    int widest = widthForTitle(popUp, QString());
    for (int i = 0; i < popUp->count(); ++i)
        widest = std::max(widest, widthForTitle(popUp, popUp->itemText(i)));
    return widest;
}

} // namespace ostrel

const QMetaObject *ZSearchTermContentItem::itemClassForTargetTag(qint64 tag)
{
    // Tags that share a class here share an editor: when a row goes from From to Cc,
    // updateContentItem finds the same class and leaves the editor and its value alone.
    switch (tag) {
    case ZSearchTermItem::From:
    case ZSearchTermItem::To:
    case ZSearchTermItem::Cc:
    case ZSearchTermItem::Bcc:
    case ZSearchTermItem::AnyRecipient:
        return &ZAddressTermContentItem::staticMetaObject;
    case ZSearchTermItem::Subject:
    case ZSearchTermItem::ListId:
    case ZSearchTermItem::XBeenThere:
    case ZSearchTermItem::XMLName:
    case ZSearchTermItem::NamedHeader:
        return &ZHeaderTermContentItem::staticMetaObject;
    case ZSearchTermItem::Attachment:
        return &ZAttachmentTermContentItem::staticMetaObject;
    case ZSearchTermItem::Flag:
        return &ZFlagsTermContentItem::staticMetaObject;
    case ZSearchTermItem::Priority:
        return &ZPriorityTermContentItem::staticMetaObject;
    case ZSearchTermItem::DateSent:
        return &ZDateTermContentItem::staticMetaObject;
    case ZSearchTermItem::Size:
        return &ZSizeTermContentItem::staticMetaObject;
    case ZSearchTermItem::Label:
        return &ZLabelTermContentItem::staticMetaObject;
    case ZSearchTermItem::Account:
        return &ZAccountTermContentItem::staticMetaObject;
    case ZSearchTermItem::EveryMessage:
        return &ZAllTermContentItem::staticMetaObject;
    case ZSearchTermItem::Unsupported:
        return &ZUnsupportedTermContentItem::staticMetaObject;
    // Takes the plain text targets (any header, body, anywhere, source) and also -1, so a row
    // without a selection still gets an editor.
    default:
        return &ZStringTermContentItem::staticMetaObject;
    }
}

std::unique_ptr<ZSearchTermContentItem> ZSearchTermContentItem::contentItemWithTargetTag(qint64 tag,
                                                                                         ZSearchTermItem *owner)
{
    // The branches compare meta-object addresses, one per class. A class added to
    // itemClassForTargetTag needs a branch here as well; otherwise the row gets the text editor,
    // whose class does not match the one asked for, and updateContentItem would rebuild it each
    // time.
    const QMetaObject *cls = itemClassForTargetTag(tag);
    std::unique_ptr<ZSearchTermContentItem> item;
    if (cls == &ZAddressTermContentItem::staticMetaObject)
        item = std::make_unique<ZAddressTermContentItem>(owner);
    else if (cls == &ZHeaderTermContentItem::staticMetaObject)
        item = std::make_unique<ZHeaderTermContentItem>(owner);
    else if (cls == &ZAttachmentTermContentItem::staticMetaObject)
        item = std::make_unique<ZAttachmentTermContentItem>(owner);
    else if (cls == &ZFlagsTermContentItem::staticMetaObject)
        item = std::make_unique<ZFlagsTermContentItem>(owner);
    else if (cls == &ZPriorityTermContentItem::staticMetaObject)
        item = std::make_unique<ZPriorityTermContentItem>(owner);
    else if (cls == &ZDateTermContentItem::staticMetaObject)
        item = std::make_unique<ZDateTermContentItem>(owner);
    else if (cls == &ZSizeTermContentItem::staticMetaObject)
        item = std::make_unique<ZSizeTermContentItem>(owner);
    else if (cls == &ZLabelTermContentItem::staticMetaObject)
        item = std::make_unique<ZLabelTermContentItem>(owner);
    else if (cls == &ZAccountTermContentItem::staticMetaObject)
        item = std::make_unique<ZAccountTermContentItem>(owner);
    else if (cls == &ZAllTermContentItem::staticMetaObject)
        item = std::make_unique<ZAllTermContentItem>(owner);
    else if (cls == &ZUnsupportedTermContentItem::staticMetaObject)
        item = std::make_unique<ZUnsupportedTermContentItem>(owner);
    else
        item = std::make_unique<ZStringTermContentItem>(owner);
    // Loading waits until the object is complete, because buildView and awakeFromNib are virtual:
    // called from the base constructor they would run the base versions.
    item->loadView();
    return item;
}

ZSearchTermContentItem::ZSearchTermContentItem(ZSearchTermItem *owner) : _owner(owner) {}

ZSearchTermContentItem::~ZSearchTermContentItem()
{
    // The view may already have gone with the row's content box. The QPointer then reads null and
    // the delete does nothing.
    delete _view.data();
}

QString ZSearchTermContentItem::nibName() const
{
    return QString();
}

QList<QWidget *> ZSearchTermContentItem::keyViews() const
{
    // Only direct children count, so the inner parts of a compound control are not listed on their
    // own. The test is on the Tab bit of the focus policy, which leaves out labels and controls
    // that take focus by click alone.
    QList<QWidget *> views;
    if (_view)
        for (QWidget *child : _view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->focusPolicy() & Qt::TabFocus)
                views.append(child);
    return views;
}

std::shared_ptr<ZSearchTerm> ZSearchTermContentItem::searchTerm() const
{
    return nullptr;
}

void ZSearchTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &) {}

void ZSearchTermContentItem::updateValueWithMessage(const std::shared_ptr<ZMessage> &) {}

QString ZSearchTermContentItem::description() const
{
    return QStringLiteral("");
}

void ZSearchTermContentItem::setReadOnly()
{
    if (!_view)
        return;
    // Unlike keyViews this searches the whole subtree, so controls nested in a sub-widget are
    // locked as well.
    for (QComboBox *popUp : _view->findChildren<QComboBox *>())
        popUp->setEnabled(false);
    for (QLineEdit *field : _view->findChildren<QLineEdit *>())
        field->setReadOnly(true);
}

void ZSearchTermContentItem::loadView()
{
    // awakeFromNib sets values on the controls that buildView creates, so the order is fixed.
    buildView();
    awakeFromNib();
}

void ZSearchTermContentItem::buildView()
{
    // Even an editor without controls needs a view, since the row adds view() to its content box
    // without testing it.
    makeView();
}

QWidget *ZSearchTermContentItem::makeView()
{
    auto *view = new QWidget;
    view->setObjectName(nibName());
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // The view has no parent at this point, so _view is the one handle by which the destructor can
    // delete it. Adding it to the row's content box later gives it a parent but leaves this
    // pointer in place.
    _view = view;
    return view;
}

void ZSearchTermContentItem::didChangeValue()
{
    // The owner is null once the row has let go of the editor, so a signal from a control that is
    // being destroyed stops here and does not reach the row.
    if (_owner)
        _owner->didChangeValue();
}

void ZSearchTermContentItem::didChangeLayout()
{
    if (_owner)
        _owner->didChangeLayout();
}
