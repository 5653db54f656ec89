#pragma once
// ZSplitView: a splitter that remembers the sizes of its panes in the user
// defaults under "ZSplitView Position " followed by a name, stores them after
// every resize while the name is set, and restores them when the name is
// set. What the platform called a vertical split view (panes side by side)
// is a Qt::Horizontal splitter.
//
// The stored value is one frame text per pane, "{{x, y}, {w, h}}". It is read
// back defensively: the frames must all read as frames with sizes that are
// not negative and must tell the splitter's orientation (side by side: equal
// y and height; one above the other: equal x and width), else nothing moves.
// A value under the bare name, the older form, is moved to the key on the
// first restore. Main thread only.

#include <QRectF>
#include <QSplitter>
#include <optional>

#include "ZAppKit/views/ZPendingDefault.h"

class ZSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit ZSplitView(QWidget *parent = nullptr);
    explicit ZSplitView(Qt::Orientation orientation, QWidget *parent = nullptr);
    // Stores what a recent resize left pending.
    ~ZSplitView() override;

    // "ZSplitView Position " and the name; null for a null name.
    static QString keyWithName(const QString &name);
    // The frame text of the platform: "{{x, y}, {w, h}}" with the numbers in
    // their shortest form.
    static QString stringFromFrame(const QRectF &frame);
    // The frame of such a text (blanks allowed around the numbers); nothing
    // for any other text.
    static std::optional<QRectF> frameFromString(const QString &text);

    QString positionAutosaveName() const { return m_positionAutosaveName; }
    // A new name that differs from the old one restores the sizes stored
    // under it; null stops the autosave and leaves the panes as they are.
    void setPositionAutosaveName(const QString &name);
    // Restores the sizes stored under the name; nothing for a null name or
    // when nothing usable is stored.
    void setPositionUsingName(const QString &name);
    // Stores the frames of the panes under the name now; nothing for a null name.
    void savePositionUsingName(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void noteResize();
    // The frame texts of the panes in order.
    QStringList frames() const;

    QString m_positionAutosaveName;
    ZPendingDefault m_pending;
};

namespace zak {
// The nearest splitter of any kind that encloses the view; null when none.
QSplitter *enclosingSplitView(const QWidget *view);
} // namespace zak
