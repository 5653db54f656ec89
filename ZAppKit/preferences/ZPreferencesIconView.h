#pragma once
// ZPreferencesIconView: a grid of pane icons with their labels, 81 x 69 per
// cell, as many columns as fit between the margins (at least one). It sizes
// its height to its rows. A click released on the icon it began on selects
// that pane's bundle and emits selectionDidChange. From the keyboard, the
// arrow keys (and Home, End) move the current icon and Return, Enter or Space
// chooses it as a click does; an arrow that would leave the grid is left to
// the parent (the group view moves on to the next group). The current icon is
// drawn highlighted while the view has the focus. Screen readers see a list
// with one item per pane (ZPreferencesAccessible). Main thread only.

#include <QWidget>
#include <memory>
#include <vector>

class ZBundle;

class ZPreferencesIconView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cellWidth = 81;
    static constexpr int cellHeight = 69;

    explicit ZPreferencesIconView(QWidget *parent = nullptr);

    // Width: left and right margin; height: top and bottom margin.
    QSize margins() const { return _margins; }
    void setMargins(QSize margins);
    const std::vector<std::shared_ptr<ZBundle>> &bundles() const { return _bundles; }
    void setBundles(std::vector<std::shared_ptr<ZBundle>> bundles);
    std::shared_ptr<ZBundle> selectedBundle() const { return _selectedBundle.lock(); }
    // Emits selectionDidChange, also for the same bundle.
    void setSelectedBundle(const std::shared_ptr<ZBundle> &bundle);
    qint64 tag() const { return _tag; }
    void setTag(qint64 tag) { _tag = tag; }

    int numberOfColumns() const;
    QRect cellRect(int index) const;
    QRect iconRect(int index) const;
    // The cell under the point, or -1.
    int indexAt(QPoint point) const;
    // -1 when no icon is pressed.
    int pressedIndex() const { return _pressedIndex; }
    // The icon the keyboard is on; -1 when none. Taking the focus makes the
    // first icon current when none is.
    int currentIndex() const { return m_currentIndex; }
    // An index outside the icons makes none current.
    void setCurrentIndex(int index);

Q_SIGNALS:
    void selectionDidChange(ZPreferencesIconView *view);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void sizeToFit();
    void setPressed(int index);
    // The icon an arrow key leads to from the current one; -1 at the grid's edge.
    int neighbour(int key) const;
    void announceCurrent();

    QSize _margins{0, 0};
    std::vector<std::shared_ptr<ZBundle>> _bundles;
    std::weak_ptr<ZBundle> _selectedBundle;
    qint64 _tag = 0;
    int _pressedIndex = -1;
    int m_trackedIndex = -1;
    int m_currentIndex = -1;
};
