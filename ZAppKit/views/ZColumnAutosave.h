#pragma once
// ZColumnAutosave: keeps the column layout of a table or outline (the order
// of the columns, their widths, which are hidden) in the user defaults under
// "ZTableView Columns " followed by the view's autosave name. While it is
// enabled and named, every change of the header is stored (ZPendingDefault);
// turning it on, or naming it anew while on, restores what is stored.
//
// A column is known by its identifier: the model's horizontal header data
// under ZColumnIdentifierRole when that is a text, else the column's number.
// The stored value is read back defensively: anything that is not a list of
// {"Identifier", "Width", "Hidden"} entries, an unknown identifier, a width
// that is negative, too large or not a number, is ignored; the columns it
// does not name keep their places after the ones it does.
// Lives as a child of the header. Main thread only.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "ZAppKit/views/ZPendingDefault.h"

class QHeaderView;

namespace zak {
// The header data role of a column's identifier.
constexpr int ZColumnIdentifierRole = Qt::UserRole + 2;
} // namespace zak

class ZColumnAutosave : public QObject {
    Q_OBJECT
public:
    // The widest column the stored layout may ask for.
    static constexpr int maxStoredWidth = 100000;

    explicit ZColumnAutosave(QHeaderView *header);
    ~ZColumnAutosave() override;

    static QString keyWithName(const QString &name);

    QString name() const { return m_name; }
    void setName(const QString &name);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Stores the layout now; nothing unless enabled and named.
    void save();
    // Applies the stored layout; nothing unless enabled and named.
    void restore();

private:
    void noteChange();
    QVariantList layout() const;
    QString identifierOf(int logicalIndex) const;

    QPointer<QHeaderView> m_header;
    QHash<int, int> m_hiddenWidths; // logical index: width before it was hidden
    QString m_name;
    bool m_enabled = false;
    bool m_restoring = false;
    ZPendingDefault m_pending;
};
