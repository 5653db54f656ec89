/*
 * Filters key presses before the engine's widget sees them. The first character of a press, with
 * its modifiers, is looked up as a direction and a command, and the command is carried out on a
 * scroll bar of the area around the view. Delete takes a path of its own, ahead of the lookup.
 * Where nothing fits, the filter answers false and the press goes on to the engine.
 */
#include "PlugIns/ZWebKit/view/ZWKScrollThroughKeys.h"

#include "PlugIns/ZWebKit/view/ZWKWebView.h"
#include "ZAppKit/keys/ZKeyEvents.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

namespace zwk {

namespace {

// The modifiers the table reads: caps lock, shift, control, option,
// command and help; the numeric-pad and function-key flags do not count.
constexpr quint64 tableModifierMask = 0x5f0000;

enum class ZWKScrollCommand { None, Start, End, PageBack, PageForward, LineBack, LineForward };

struct ZWKScroll {
    Qt::Orientation orientation = Qt::Vertical;
    ZWKScrollCommand command = ZWKScrollCommand::None;
};

ZWKScroll scrollForKey(char16_t key, quint64 modifiers)
{
    using C = ZWKScrollCommand;
    // The modifiers must equal one flag exactly, so shift, or two held together, give -1 and no
    // scroll. Control with the key 0xF701 picks column 1 of its row: vertical, PageForward.
    const int column = modifiers == ZCommandKeyMask ? 0 : modifiers == ZControlKeyMask ? 1 : modifiers == 0 ? 2 : -1;
    if (column < 0)
        return {};
    const auto pick = [column](Qt::Orientation orientation, C command, C control, C none) {
        return ZWKScroll{orientation, column == 0 ? command : column == 1 ? control : none};
    };
    switch (key) {
    case 0xF700: return pick(Qt::Vertical, C::Start, C::PageBack, C::LineBack);
    case 0xF701: return pick(Qt::Vertical, C::End, C::PageForward, C::LineForward);
    case 0xF702: return pick(Qt::Horizontal, C::Start, C::PageBack, C::LineBack);
    case 0xF703: return pick(Qt::Horizontal, C::End, C::PageForward, C::LineForward);
    case 0xF729:
    case 0xF72A: return pick(Qt::Vertical, C::None, C::None, C::Start);
    case 0xF72B: return pick(Qt::Vertical, C::None, C::None, C::End);
    case 0xF72C: return pick(Qt::Vertical, C::None, C::None, C::PageBack);
    case 0xF72D: return pick(Qt::Vertical, C::None, C::None, C::PageForward);
    default: return {};
    }
}

// The scroll area the view sits in, if any: its viewport holds the view.
QAbstractScrollArea *enclosingScrollArea(QWidget *view)
{
    // Only the nearest scroll area counts, even if a wider one lies outside it. A view inside that
    // area but not in its viewport, such as in a corner widget, gives null.
    for (QWidget *up = view->parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(up))
            return area->viewport()->isAncestorOf(view) ? area : nullptr;
    }
    return nullptr;
}

// The bar keeps the value within its range, so at either end a further step changes nothing.
void apply(QScrollBar *bar, ZWKScrollCommand command)
{
    using C = ZWKScrollCommand;
    switch (command) {
    case C::Start: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case C::End: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
    case C::PageBack: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case C::PageForward: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case C::LineBack: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case C::LineForward: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case C::None: break;
    }
}

} // namespace

ZWKScrollThroughKeys::ZWKScrollThroughKeys(ZWKWebView *view) : QObject(view), m_view(view) {}

bool ZWKScrollThroughKeys::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const QString characters = zak::charactersIgnoringModifiers(*key);
    if (characters.isEmpty())
        return false;
    const char16_t character = characters.at(0).unicode();
    // Tested before the modifiers, so Delete goes to the parent whichever of them are held. The
    // press is used up even when the view has no parent.
    if (character == 0x7F && !m_view->isEditable()) {
        // Not the engine's: whoever holds the view may act on it.
        if (QWidget *parent = m_view->parentWidget()) {
            // sendEvent returns once the copy is handled, so the copy can live on the stack.
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                           ushort(key->count()));
            QApplication::sendEvent(parent, &copy);
        }
        return true;
    }
    const ZWKScroll scroll = scrollForKey(character, zak::modifierFlags(*key) & tableModifierMask);
    if (scroll.command == ZWKScrollCommand::None)
        return false;
    QAbstractScrollArea *area = enclosingScrollArea(m_view);
    if (!area)
        return false;
    apply(scroll.orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar(),
          scroll.command);
    return true;
}

} // namespace zwk
