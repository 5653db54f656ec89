#pragma once
// ZSizeTermContentItem: the editor of the size target: "is at most" (0) or
// "is at least" (1) a size typed in kilobytes of 1024 bytes, a decimal
// number in the user's notation or with a point ("2.5"). Text that is no
// positive number, or a size that comes to less than one byte, makes the
// row invalid and says why: "at least 0 bytes" would match every message.
// A stored size term is built back as stored (less and greater kept, the
// bytes exact) until the user changes it; one of another comparison raises
// NSInvalidArgumentException, so the row keeps it. Main thread only.

#include <optional>

#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"

class QComboBox;
class QLineEdit;
class ZSizeTerm;

class ZSizeTermContentItem : public ZSearchTermContentItem {
    Q_OBJECT
public:
    using ZSearchTermContentItem::ZSearchTermContentItem;

    QString nibName() const override;
    QString invalidReason() const override;
    std::shared_ptr<ZSearchTerm> searchTerm() const override;
    void setSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;
    void updateValueWithMessage(const std::shared_ptr<ZMessage> &message) override;
    QString description() const override;

    QComboBox *predicatePopUp() const { return _predicatePopUp; }
    QLineEdit *sizeField() const { return _sizeField; }

    // The bytes of a size text in KB; none for text that is no number.
    static std::optional<double> kilobytesOfText(const QString &text);

protected:
    void buildView() override;
    void awakeFromNib() override;

private:
    QComboBox *_predicatePopUp = nullptr;
    QLineEdit *_sizeField = nullptr;
    // The stored term shown, and what the controls showed for it.
    std::shared_ptr<ZSizeTerm> _storedTerm;
    QString _storedText;
    qint64 _storedPredicate = -1;
};
