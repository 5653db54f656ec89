#pragma once
// ABMultiValue: the values of a property that a card may hold several times
// (its e-mail addresses), each with a label ("_$!<Work>!$_", or the user's
// own) and an identifier that names it among the card's values. Identifiers
// are the values' positions as text ("0", "1", ...): a card is immutable, so
// they stay valid as long as the card does. A plain value; any thread.

#include <QList>
#include <QString>

class ABMultiValue {
public:
    struct Entry {
        QString value;
        QString label;
        QString identifier;
    };

    qsizetype count() const { return m_entries.size(); }
    // Each raises NSRangeException for an index outside 0 .. count - 1.
    QString valueAtIndex(qsizetype index) const;
    QString labelAtIndex(qsizetype index) const;
    QString identifierAtIndex(qsizetype index) const;
    // -1 when no value has the identifier.
    qsizetype indexForIdentifier(const QString &identifier) const;
    const QList<Entry> &entries() const { return m_entries; }

    void append(const QString &value, const QString &label);

private:
    const Entry &at(qsizetype index, const char *selector) const;

    QList<Entry> m_entries;
};
