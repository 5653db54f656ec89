#pragma once
// ZLineLayoutView: stacks its subviews in one column (vertical, the default)
// or one row, each spanning the view's whole width (or height) and keeping
// its own height (or width), and takes the sum of their sizes as its own,
// with a one-point gap after each subview when it draws a grid. Behind the
// subviews it paints its background colour, the grid lines, alternating row
// colours (vertical only) and the colours its delegate chooses per subview.
// The progress panel stacks its rows in one.
//
// Subviews are the widget children in the order they were added
// (addSubview, or made with the view as parent); raising one does not
// reorder them. A subview that changes its own size calls
// noteSubviewSizeChanged. The delegate is a QObject the view does not own;
// its hook is tested when it is set. Screen readers see a list of the
// subviews in line order (ZLineLayoutViewAccessible). Main thread only.

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class ZLineLayoutView;

// The delegate's optional hook: the background behind one subview; an
// invalid colour falls back to the alternating colour, or to none.
class ZLineLayoutViewBackgroundColor {
public:
    virtual ~ZLineLayoutViewBackgroundColor();
    virtual QColor lineLayoutViewBackgroundColorForSubviewAtIndex(ZLineLayoutView *view, qint64 index) = 0;
};

class ZLineLayoutView : public QWidget {
    Q_OBJECT
public:
    explicit ZLineLayoutView(QWidget *parent = nullptr);
    ~ZLineLayoutView() override;

    // The width of every gap and grid line.
    static constexpr int gridWidth() { return 1; }

    void setDelegate(QObject *delegate);
    QObject *delegate() const { return m_delegate; }
    QColor backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(const QColor &color);
    bool isVertical() const { return _llvf.isVertical; }
    void setVertical(bool vertical);
    bool drawsGrid() const { return _llvf.drawsGrid; }
    void setDrawsGrid(bool drawsGrid);
    bool usesAlternatingRowBackgroundColors() const { return _llvf.usesAlternatingRowBackgroundColors; }
    void setUsesAlternatingRowBackgroundColors(bool alternate);

    QList<QWidget *> subviews() const;
    // Adds the view at the end of the line (taking it from its old parent);
    // a subview added again moves.
    void addSubview(QWidget *view);
    // Above puts the view just after relativeTo in the line, Below just
    // before it; without relativeTo among the subviews, at the end (Above)
    // or at the start (Below).
    enum class Position { Above, Below };
    void addSubview(QWidget *view, Position position, QWidget *relativeTo);

    // The index of the subview under the point (view coordinates);
    // ZNotFound on a gap, on the view itself or outside it.
    qint64 indexOfSubviewAtPoint(QPoint point) const;
    // The subview's rectangle in the view; NSRangeException for a bad index.
    QRect rectOfSubviewAtIndex(qint64 index) const;
    void noteSubviewSizeChanged();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void layoutSubviews();
    // Lays out on the next pass of the event loop: a child that announces
    // itself while it is being made has no size yet.
    void postLayout();
    void drawGridInClipRect(QPainter &painter, const QRect &clip);
    // The first subview whose frame, with the gap after it, ends at or after
    // the offset (y or x); the number of subviews when none does.
    qint64 findSubview(const QList<QWidget *> &views, int offset) const;

    QPointer<QObject> m_delegate;
    ZLineLayoutViewBackgroundColor *m_backgroundColorHook = nullptr;
    QColor _backgroundColor;
    struct {
        bool isVertical = true;
        bool drawsGrid = false;
        bool usesAlternatingRowBackgroundColors = false;
    } _llvf;
    QList<QPointer<QWidget>> m_subviews;
    bool m_layoutPosted = false;
};

namespace zak {
// The nearest line layout view that encloses the view; null when none.
ZLineLayoutView *enclosingLineLayoutView(const QWidget *view);
} // namespace zak
