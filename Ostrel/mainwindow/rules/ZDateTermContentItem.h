#pragma once
// ZDateTermContentItem: the editor of the date-sent target. Predicates 0-3
// compare with a day (sent on, not on, on or before, on or after: a date
// field); 4 and 5 with a number of days back from now (more than N days
// ago, within the last N days: a days field). A stored term it cannot show
// as it is (another unit than days, a moment in the future, a range over
// more than one day) raises NSInvalidArgumentException, so the row keeps
// it unchanged. Main thread only.

#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QSpinBox;

class ZDateTermContentItem : public ZSearchTermContentItem {
    Q_OBJECT
public:
    using ZSearchTermContentItem::ZSearchTermContentItem;

    QString nibName() const override;
    // Predicates 0-3.
    bool isDateItemSelected() const;
    QWidget *firstKeyView() const override;
    QWidget *lastKeyView() const override;
    QList<QWidget *> keyViews() const override;
    QString invalidReason() const override;
    std::shared_ptr<ZSearchTerm> searchTerm() const override;
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;
    void updateValueWithMessage(const std::shared_ptr<ZMessage> &message) override;
    QString description() const override;

    QComboBox *predicatePopUp() const { return _predicatePopUp; }
    QDateEdit *dateField() const { return _dateField; }
    QSpinBox *daysField() const { return _daysField; }

public Q_SLOTS:
    void predicatePopUpClicked(QObject *sender);

protected:
    void buildView() override;
    void awakeFromNib() override;

private:
    QComboBox *_predicatePopUp = nullptr;
    QWidget *_dateView = nullptr;
    QDateEdit *_dateField = nullptr;
    QWidget *_daysView = nullptr;
    QSpinBox *_daysField = nullptr;
    QLabel *_daysLabel = nullptr;
};
