#pragma once
// ZUnsupportedTermContentItem: what a row shows for a stored criterion it
// cannot edit: a read-only line saying so and naming the criterion's kind.
// The row keeps the term itself and gives it back. Main thread only.

#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"

class QLineEdit;

class ZUnsupportedTermContentItem : public ZSearchTermContentItem {
    Q_OBJECT
public:
    using ZSearchTermContentItem::ZSearchTermContentItem;

    QString nibName() const override;
    QWidget *firstKeyView() const override;
    QWidget *lastKeyView() const override;
    // Never raises: any term is only named.
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;

protected:
    void buildView() override;

private:
    QLineEdit *_noteField = nullptr;
};
