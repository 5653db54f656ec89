#pragma once
// ZDockStatusItem: one badge on the application icon, in one corner: an
// optional small icon and an optional text, centred on a background of a
// left cap, a centre piece repeated across and a right cap. Sizes are in
// device-independent pixels of the icon image: an image with a device pixel
// ratio of 2 counts half its pixels and is drawn with all of them. Setting a
// value redraws nothing: the owner calls ZDockStatusManager::update. Main
// thread only.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>

class QPainter;

// What overrides the badge text's default look (bold system font).
struct ZBadgeTextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
};

class ZDockStatusItem {
public:
    enum class Position { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

    // Where each part of the badge goes, in the icon's (top-left) coordinates.
    struct Layout {
        bool drawn = false;
        QRectF badge;
        QRectF leftCap, rightCap;
        QList<QRectF> centrePieces;
        QRectF icon;
        QRectF text;
        QFont font;
    };

    static std::shared_ptr<ZDockStatusItem> item() { return std::make_shared<ZDockStatusItem>(); }

    bool isHidden() const { return _isHidden; }
    void setIsHidden(bool hidden) { _isHidden = hidden; }
    QImage leftBackgroundImage() const { return _leftBackgroundImage; }
    void setLeftBackgroundImage(const QImage &image) { _leftBackgroundImage = image; }
    QImage centerBackgroundImage() const { return _centerBackgroundImage; }
    void setCenterBackgroundImage(const QImage &image) { _centerBackgroundImage = image; }
    QImage rightBackgroundImage() const { return _rightBackgroundImage; }
    void setRightBackgroundImage(const QImage &image) { _rightBackgroundImage = image; }
    QImage iconImage() const { return _iconImage; }
    void setIconImage(const QImage &image) { _iconImage = image; }
    QString text() const { return _text; }
    void setText(const QString &text) { _text = text; }
    ZBadgeTextAttributes attributes() const { return _attributes; }
    void setAttributes(const ZBadgeTextAttributes &attributes) { _attributes = attributes; }
    // What a screen reader says of the badge ("New mail"); the text when
    // none is set. A badge of an icon only needs one.
    QString accessibleName() const { return m_accessibleName.isEmpty() ? _text : m_accessibleName; }
    void setAccessibleName(const QString &name) { m_accessibleName = name; }
    double iconTextSpacing() const { return _iconTextSpacing; }
    // Negative values are stored as 0.
    void setIconTextSpacing(double spacing);
    double edgePadding() const { return _edgePadding; }
    void setEdgePadding(double padding);
    double fontFraction() const { return _fontFraction; }
    // Kept within 0...1.
    void setFontFraction(double fraction);

    // The text font: bold, sized fontFraction of the centre piece's height,
    // with the item's font (when set) over it.
    QFont textFont(double centreHeight) const;
    Layout layoutWithApplicationIconImageSize(QSizeF size, Position position) const;
    void drawWithApplicationIconImageSize(QPainter &painter, QSizeF size, Position position) const;

private:
    bool _isHidden = false;
    QImage _leftBackgroundImage;
    QImage _centerBackgroundImage;
    QImage _rightBackgroundImage;
    QImage _iconImage;
    QString _text;
    ZBadgeTextAttributes _attributes;
    double _iconTextSpacing = 0.0;
    double _edgePadding = 12.0;
    double _fontFraction = 0.6;
    QString m_accessibleName;
};
