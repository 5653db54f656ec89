/*
 * Keeps the pane sizes of a splitter in the user defaults as a list of frame texts, one per pane.
 * Divider moves and resizes pass the current frames to a pending default, which writes them once
 * the changes pause. Setting a new autosave name goes the other way: the stored texts are read,
 * parsed and checked against the splitter's orientation before their sizes are applied. A value
 * that fails a check leaves the panes as they are.
 */
#include "ZAppKit/views/ZSplitView.h"

#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"

#include <QLocale>
#include <cmath>

namespace {

// Larger stored sizes are not something a screen ever had.
constexpr double maxStoredExtent = 1000000;

// Reads one number of a frame text; false when there is none.
bool readNumber(QStringView text, qsizetype &at, double &value)
{
    while (at < text.size() && text[at] == u' ')
        ++at;
    const qsizetype start = at;
    const auto isNumberChar = [](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
    };
    while (at < text.size() && isNumberChar(text[at]))
        ++at;
    bool ok = false;
    value = text.sliced(start, at - start).toDouble(&ok);
    while (at < text.size() && text[at] == u' ')
        ++at;
    return ok && std::isfinite(value);
}

bool readChar(QStringView text, qsizetype &at, char16_t c)
{
    while (at < text.size() && text[at] == u' ')
        ++at;
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

enum class Arrangement { Undecided, SideBySide, Stacked };

// Compares each frame with the one before it, and all pairs must agree. Frames at x 0 and 205 that
// both have y 0 and height 400 are side by side. Fewer than two frames stay undecided, which
// matches no orientation, so such a stored position is not applied.
Arrangement arrangementOf(const QList<QRectF> &frames)
{
    if (frames.size() < 2)
        return Arrangement::Undecided;
    Arrangement found = Arrangement::Undecided;
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const QRectF &a = frames[i - 1];
        const QRectF &b = frames[i];
        Arrangement pair = Arrangement::Undecided;
        if (a.y() == b.y() && a.height() == b.height())
            pair = Arrangement::SideBySide;
        else if (a.x() == b.x() && a.width() == b.width())
            pair = Arrangement::Stacked;
        if (pair == Arrangement::Undecided || (found != Arrangement::Undecided && pair != found))
            return Arrangement::Undecided;
        found = pair;
    }
    return found;
}

// The frames of a stored value; nothing unless it is a list of frame texts
// with sizes a screen can have.
std::optional<QList<QRectF>> framesOf(const QVariant &value)
{
    // Both list types are accepted because the frames are handed over as a string list but may
    // come back as a list of variants. An invalid value, meaning nothing stored, fails here too.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QList<QRectF> frames;
    for (const QVariant &entry : value.toList()) {
        if (entry.typeId() != QMetaType::QString)
            return std::nullopt;
        const std::optional<QRectF> frame = ZSplitView::frameFromString(entry.toString());
        // One bad entry rejects the whole list. The upper bound also keeps the later rounding to
        // int within range.
        if (!frame || frame->width() < 0 || frame->height() < 0 || frame->width() > maxStoredExtent ||
            frame->height() > maxStoredExtent)
            return std::nullopt;
        frames.append(*frame);
    }
    return frames;
}

} // namespace

ZSplitView::ZSplitView(QWidget *parent) : ZSplitView(Qt::Horizontal, parent) {}

ZSplitView::ZSplitView(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
{
    connect(this, &QSplitter::splitterMoved, this, &ZSplitView::noteResize);
}

ZSplitView::~ZSplitView() = default;

QString ZSplitView::keyWithName(const QString &name)
{
    return name.isNull() ? QString() : QStringLiteral("ZSplitView Position ") + name;
}

QString ZSplitView::stringFromFrame(const QRectF &frame)
{
    // The shortest text that reads back as the same double, so the exact comparisons in
    // arrangementOf still hold after a round trip. A pane of 200 by 400 at the origin becomes
    // "{{0, 0}, {200, 400}}".
    const auto number = [](double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); };
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(frame.x()), number(frame.y()), number(frame.width()), number(frame.height()));
}

std::optional<QRectF> ZSplitView::frameFromString(const QString &text)
{
    qsizetype at = 0;
    double x, y, width, height;
    // The chain stops at the first mismatch and leaves the remaining numbers unset, so they may be
    // used only once ok has been tested. Text after the last brace, other than spaces, is refused
    // as well.
    const bool ok = readChar(text, at, u'{') && readChar(text, at, u'{') && readNumber(text, at, x) &&
                    readChar(text, at, u',') && readNumber(text, at, y) && readChar(text, at, u'}') &&
                    readChar(text, at, u',') && readChar(text, at, u'{') && readNumber(text, at, width) &&
                    readChar(text, at, u',') && readNumber(text, at, height) && readChar(text, at, u'}') &&
                    readChar(text, at, u'}');
    while (ok && at < text.size() && text[at] == u' ')
        ++at;
    if (!ok || at != text.size())
        return std::nullopt;
    return QRectF(x, y, width, height);
}

void ZSplitView::setPositionAutosaveName(const QString &name)
{
    // QString treats a null and an empty string as equal, but here null means that nothing is
    // saved, so the two are told apart.
    if (name == m_positionAutosaveName && name.isNull() == m_positionAutosaveName.isNull())
        return;
    // Sizes still waiting belong to the old name and are written under it before the name changes.
    m_pending.flush();
    const QString previous = std::exchange(m_positionAutosaveName, name);
    if (!name.isNull() && name != previous)
        setPositionUsingName(name);
}

void ZSplitView::setPositionUsingName(const QString &name)
{
    const QString key = keyWithName(name);
    if (key.isNull())
        return;
    // The waiting value may be for this very key; without the flush an older position would be
    // read and applied.
    m_pending.flush();
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    const QVariant stored = defaults.objectForKey(key);
    std::optional<QList<QRectF>> storedFrames = framesOf(stored);
    if (!stored.isValid()) {
        // The older form kept the frames under the bare name. Only a value
        // that reads as frames moves: the name might be some other setting's key.
        const QVariant legacy = defaults.objectForKey(name);
        storedFrames = framesOf(legacy);
        if (!storedFrames)
            return;
        // Stored under the new key before the old one is removed, so the position is not lost in
        // between.
        defaults.setObject(legacy, key);
        defaults.removeObjectForKey(name);
    }
    if (!storedFrames) {
        ZLog("ZSplitView: ignoring the unreadable position stored under \"%@\"", key);
        return;
    }
    const Arrangement wanted = orientation() == Qt::Horizontal ? Arrangement::SideBySide : Arrangement::Stacked;
    if (arrangementOf(*storedFrames) != wanted)
        return;
    // Starting from the current sizes lets panes without a stored frame keep theirs, and surplus
    // frames are ignored: sizes 100, 100, 100 with stored widths 200 and 300 become 200, 300, 100.
    // QSplitter then fits these to the space it has.
    QList<int> sizes = this->sizes();
    for (qsizetype i = 0; i < sizes.size() && i < storedFrames->size(); ++i) {
        const QRectF &frame = storedFrames->at(i);
        sizes[i] = qRound(orientation() == Qt::Horizontal ? frame.width() : frame.height());
    }
    setSizes(sizes);
    update();
}

void ZSplitView::savePositionUsingName(const QString &name)
{
    const QString key = keyWithName(name);
    if (key.isNull())
        return;
    // Going through the pending value replaces an older one waiting for the same key, which would
    // otherwise be written later over this one.
    m_pending.set(key, frames());
    m_pending.flush();
}

void ZSplitView::resizeEvent(QResizeEvent *event)
{
    // The base class lays out the panes first, so the frames noted next are the new ones.
    QSplitter::resizeEvent(event);
    noteResize();
}

void ZSplitView::noteResize()
{
    const QString key = keyWithName(m_positionAutosaveName);
    if (key.isNull())
        return;
    m_pending.set(key, frames());
}

QStringList ZSplitView::frames() const
{
    QStringList frames;
    for (int i = 0; i < count(); ++i)
        frames.append(stringFromFrame(widget(i)->geometry()));
    return frames;
}

namespace zak {

QSplitter *enclosingSplitView(const QWidget *view)
{
    // The search begins at the parent, so a splitter passed in yields the one around it, not
    // itself. The nearest one wins.
    for (QWidget *ancestor = view ? view->parentWidget() : nullptr; ancestor; ancestor = ancestor->parentWidget())
        if (auto *splitter = qobject_cast<QSplitter *>(ancestor))
            return splitter;
    return nullptr;
}

} // namespace zak
