#pragma once
// Keyboard scrolling of a web view whose page does not scroll itself: a
// message view sizes the part inside its own scroll area, so the arrow,
// page, home and end keys must scroll that area. An event filter on the
// engine's widget (the view's focus proxy), which the view keeps there.
// Keys (Command is Ctrl, Control is Meta, the toolkit's reading):
//
//   key         Command            Control       none
//   up          top                page up       line up
//   down        bottom             page down     line down
//   left        leftmost           page left     line left
//   right       rightmost          page right    line right
//   home, begin -                  -             top
//   end         -                  -             bottom
//   page up     -                  -             page up
//   page down   -                  -             page down
//
// Other keys and modifiers (shift, option, two at once), and every key in a
// view no scroll area holds, reach the engine unchanged. Delete in a page
// that cannot be edited goes to the view's parent (the message list may
// delete the message). Main thread only.

#include <QObject>

class ZWKWebView;

namespace zwk {

class ZWKScrollThroughKeys : public QObject {
    Q_OBJECT
public:
    explicit ZWKScrollThroughKeys(ZWKWebView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZWKWebView *m_view;
};

} // namespace zwk
