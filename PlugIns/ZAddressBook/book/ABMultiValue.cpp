/*
 * Keeps a labelled list of values in order and reads it by index or identifier. The index getters
 * share one checked lookup, so they fail alike, and each passes its own selector only to be named
 * in the exception.
 */
#include "PlugIns/ZAddressBook/book/ABMultiValue.h"

#include "Platform/core/ZException.h"

const ABMultiValue::Entry &ABMultiValue::at(qsizetype index, const char *selector) const
{
    if (index < 0 || index >= m_entries.size())
        ZException::raise(NSRangeException, "*** -[ABMultiValue %s]: index (%ld) beyond bounds (%ld)", selector,
                          qint64(index), qint64(m_entries.size()));
    return m_entries[index];
}

QString ABMultiValue::valueAtIndex(qsizetype index) const
{
    return at(index, "valueAtIndex:").value;
}

QString ABMultiValue::labelAtIndex(qsizetype index) const
{
    return at(index, "labelAtIndex:").label;
}

QString ABMultiValue::identifierAtIndex(qsizetype index) const
{
    return at(index, "identifierAtIndex:").identifier;
}

qsizetype ABMultiValue::indexForIdentifier(const QString &identifier) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].identifier == identifier)
            return i;
    return -1;
}

void ABMultiValue::append(const QString &value, const QString &label)
{
    // The size is read before the append, so the first value gets "0" and the third "2".
    m_entries.append({value, label, QString::number(m_entries.size())});
}
