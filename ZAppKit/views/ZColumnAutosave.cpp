/*
 * Turns the header's section order, widths and hidden state into a list of maps for the user
 * defaults, and applies such a list back. Header signals lead through noteChange() to layout(),
 * whose result waits in m_pending until it is flushed. In the other direction restore() passes the
 * stored value through readLayout() and moves, resizes and hides sections, with m_restoring set so
 * that its own signals are not stored. setName() and setEnabled() flush first, then change their
 * member, then restore.
 */
#include "ZAppKit/views/ZColumnAutosave.h"

#include "Platform/core/ZUserDefaults.h"

#include <QHash>
#include <QHeaderView>

namespace {

const QString identifierKey = QStringLiteral("Identifier");
const QString widthKey = QStringLiteral("Width");
const QString hiddenKey = QStringLiteral("Hidden");

struct StoredColumn {
    QString identifier;
    int width;
    bool hidden;
};

// The entries of a stored layout that can be applied; the rest is dropped.
QList<StoredColumn> readLayout(const QVariant &value)
{
    QList<StoredColumn> columns;
    if (value.typeId() != QMetaType::QVariantList)
        return columns;
    for (const QVariant &entry : value.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        const QVariant identifier = map.value(identifierKey);
        const QVariant width = map.value(widthKey);
        if (identifier.typeId() != QMetaType::QString || identifier.toString().isEmpty())
            continue;
        bool ok = false;
        const qint64 pixels = width.toLongLong(&ok);
        // The type is tested as well as the conversion, because toLongLong() would also accept a
        // text such as "120".
        const bool numeric = width.typeId() == QMetaType::LongLong || width.typeId() == QMetaType::Int ||
                             width.typeId() == QMetaType::Double;
        // The range is checked on the 64-bit value, so the narrowing to int below cannot overflow.
        if (!numeric || !ok || pixels < 0 || pixels > ZColumnAutosave::maxStoredWidth)
            continue;
        const QVariant hidden = map.value(hiddenKey);
        columns.append({identifier.toString(), int(pixels),
                        hidden.typeId() == QMetaType::Bool && hidden.toBool()});
    }
    return columns;
}

} // namespace

ZColumnAutosave::ZColumnAutosave(QHeaderView *header) : QObject(header), m_header(header)
{
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int oldSize, int newSize) {
        // Hiding a section shrinks it to nothing before the header marks it
        // hidden, and the header does not tell the width it will show it
        // with again: remember it, and count a section of no width as hidden.
        if (newSize == 0 && oldSize > 0)
            m_hiddenWidths.insert(logical, oldSize);
        else if (newSize > 0)
            m_hiddenWidths.remove(logical);
        // The remembered widths above are kept up to date even while saving is off or a restore
        // runs, since the guards come after them, in noteChange().
        noteChange();
    });
    connect(header, &QHeaderView::sectionMoved, this, &ZColumnAutosave::noteChange);
}

ZColumnAutosave::~ZColumnAutosave() = default;

QString ZColumnAutosave::keyWithName(const QString &name)
{
    return name.isNull() ? QString() : QStringLiteral("ZTableView Columns ") + name;
}

void ZColumnAutosave::setName(const QString &name)
{
    // A null and an empty QString compare equal, yet keyWithName() treats them differently, hence
    // the second test.
    if (name == m_name && name.isNull() == m_name.isNull())
        return;
    // The waiting layout belongs to the old name and is written before that name is replaced.
    m_pending.flush();
    m_name = name;
    restore();
}

void ZColumnAutosave::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_pending.flush();
    m_enabled = enabled;
    restore();
}

void ZColumnAutosave::noteChange()
{
    // The moves and resizes made by restore() come back here as signals; without the first test a
    // half-applied layout would be stored.
    if (m_restoring || !m_enabled || m_name.isEmpty() || !m_header)
        return;
    m_pending.set(keyWithName(m_name), layout());
}

void ZColumnAutosave::save()
{
    if (!m_enabled || m_name.isEmpty() || !m_header)
        return;
    m_pending.set(keyWithName(m_name), layout());
    m_pending.flush();
}

QString ZColumnAutosave::identifierOf(int logicalIndex) const
{
    const QAbstractItemModel *model = m_header->model();
    const QVariant identifier =
        model ? model->headerData(logicalIndex, m_header->orientation(), zak::ZColumnIdentifierRole)
              : QVariant();
    if (identifier.typeId() == QMetaType::QString && !identifier.toString().isEmpty())
        return identifier.toString();
    return QString::number(logicalIndex);
}

QVariantList ZColumnAutosave::layout() const
{
    QVariantList columns;
    // Walking by visual position makes the order of the list the order of the columns; no position
    // is stored.
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        // A hidden section reports size 0, so its width comes from the remembered ones: a column
        // hidden at 140 is stored with width 140 and Hidden true.
        const bool hidden = m_header->isSectionHidden(logical) || m_header->sectionSize(logical) == 0;
        const int width = hidden ? m_hiddenWidths.value(logical, m_header->defaultSectionSize())
                                 : m_header->sectionSize(logical);
        columns.append(QVariantMap{{identifierKey, identifierOf(logical)},
                                   {widthKey, qint64(width)},
                                   {hiddenKey, hidden}});
    }
    return columns;
}

void ZColumnAutosave::restore()
{
    if (!m_enabled || m_name.isEmpty() || !m_header)
        return;
    const QList<StoredColumn> stored =
        readLayout(ZUserDefaults::standardUserDefaults().objectForKey(keyWithName(m_name)));
    if (stored.isEmpty())
        return;
    QHash<QString, int> logicalOf;
    // If two columns share an identifier, the one with the higher logical index is found.
    for (int logical = 0; logical < m_header->count(); ++logical)
        logicalOf.insert(identifierOf(logical), logical);

    m_restoring = true;
    int nextVisual = 0;
    // Known columns are packed from the left. With A, B, C on screen and C, X, A stored, C moves
    // from 2 to 0, the unknown X takes no place, A is already at 1, and B is left at 2.
    for (const StoredColumn &column : stored) {
        const int logical = logicalOf.value(column.identifier, -1);
        if (logical < 0)
            continue;
        logicalOf.remove(column.identifier); // a repeated identifier counts once
        const int visual = m_header->visualIndex(logical);
        if (visual != nextVisual)
            m_header->moveSection(visual, nextVisual);
        ++nextVisual;
        // A column to be shown is unhidden before it is resized. One to be hidden is resized
        // first, so that hiding a visible section reports the shrink from its stored width, which
        // the resize handler then remembers for layout().
        if (!column.hidden)
            m_header->setSectionHidden(logical, false);
        m_header->resizeSection(logical, column.width);
        if (column.hidden)
            m_header->setSectionHidden(logical, true);
    }
    m_restoring = false;
}
