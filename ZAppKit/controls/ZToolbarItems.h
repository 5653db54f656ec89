#pragma once
// Toolbar items that carry a view: ZCustomToolbarItem lets its target decide
// the enabled state of the view (ZToolbarItemValidator); the droppable item
// carries a ZFileDroppableToolbarButton, a borderless 32 x 32 (regular) or
// 24 x 24 (small) button showing only its image (or, asked to, its title
// under it as the toolbar's buttons do), onto which files can be dropped;
// clicked, it sends its action without files. Each item keeps a menu form (a plain action with the item's title,
// image and enabled state) for when the toolbar shows it as a menu.
// An item is a QWidgetAction whose object name is its identifier.
// Main thread only.

#include <QIcon>
#include <QPointer>
#include <QWidgetAction>

#include "Platform/runtime/ZSelector.h"
#include "ZAppKit/controls/ZFileDroppableButton.h"

// A target that decides whether a toolbar item is enabled.
class ZToolbarItemValidator {
public:
    virtual ~ZToolbarItemValidator();
    virtual bool validateToolbarItem(QAction *item) = 0;
};

class ZCustomToolbarItem : public QWidgetAction {
    Q_OBJECT
public:
    ZCustomToolbarItem(const QString &identifier, QObject *parent = nullptr);

    QObject *target() const { return m_target; }
    void setTarget(QObject *target) { m_target = target; }
    QAction *menuFormRepresentation() const { return m_menuForm; }

    // With a view and a validating target, the target's answer becomes the
    // enabled state of the item (and its view) and of the menu form.
    virtual void validate();

protected:
    QPointer<QObject> m_target;
    QAction *m_menuForm;
};

class PWLFileDroppableToolbarItem;

class ZFileDroppableToolbarButton : public ZFileDroppableButton {
    Q_OBJECT
public:
    enum class ControlSize { Regular, Small };
    explicit ZFileDroppableToolbarButton(QWidget *parent = nullptr);

    PWLFileDroppableToolbarItem *toolbarItem() const { return _item; }
    // Takes over the item's tag, target, action, enabled state and image.
    void setToolbarItem(PWLFileDroppableToolbarItem *item);

    QIcon originalImage() const { return _image; }
    ControlSize controlSize() const { return m_controlSize; }
    // Only a 32 x 32 or 24 x 24 button changes its size.
    void setControlSize(ControlSize size);
    // Shown at 75 % when the control size is not regular.
    void setImage(const QIcon &image);

    // Looks like the toolbar's other buttons: its text under the image at
    // the button's icon size, raised under the pointer, reached by Tab. The
    // button (and its item) take the size that needs.
    bool showsTitle() const { return m_showsTitle; }
    void setShowsTitle(bool shows);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<PWLFileDroppableToolbarItem> _item;
    QIcon _image;
    ControlSize m_controlSize = ControlSize::Regular;
    bool m_showsTitle = false;

    friend class PWLFileDroppableToolbarItem;
    // The size the title asks for, given to the item too.
    void fitTitle();
};

class PWLFileDroppableToolbarItem : public ZCustomToolbarItem {
    Q_OBJECT
public:
    PWLFileDroppableToolbarItem(const QString &identifier, QObject *parent = nullptr);

    ZFileDroppableToolbarButton *button() const { return _button; }
    ZSelector action() const { return m_action; }
    int tag() const { return m_tag; }
    QSize minSize() const { return m_minSize; }
    QSize maxSize() const { return m_maxSize; }
    void setMinMaxSize(QSize size);

    // Each sets the item, its button and its menu form.
    void setLabel(const QString &label);
    void setToolTip(const QString &toolTip);
    void setTag(int tag);
    void setItemTarget(QObject *target);
    void setAction(ZSelector action);
    void setItemEnabled(bool enabled);
    void setImage(const QIcon &image);

    // A validating target decides for the button and the menu form.
    void validate() override;

private:
    ZFileDroppableToolbarButton *_button;
    ZSelector m_action;
    int m_tag = 0;
    QSize m_minSize, m_maxSize;
};
