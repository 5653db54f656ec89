#pragma once
// ZViewBasicProperty and its two list variants: the appearance settings of
// one main view (fonts as name and point size, colours, antialiasing), kept
// inside the shared ZViewProperty, which stores them all under
// "ViewProperty". ZFolderTreeProperty and ZMessageTableProperty add, through
// ZListViewProperty, how unread items stand out and alternating rows; the
// message list also the grid and the colour of messages left on a POP3
// server.
//
// Values are guarded by the holder's lock; the colour caches are not: the
// views, panes and printing use these holders on the main thread only. A
// colour setter given an invalid colour removes the stored value, and the
// next read answers the default again.

#include <QColor>
#include <QFont>
#include <optional>

#include "Ostrel/core/ZPropertyHolder.h"

class ZViewBasicProperty : public ZPropertyHolder {
    Z_OBJECT(ZViewBasicProperty)
public:
    explicit ZViewBasicProperty(const QVariantMap &properties = {});

    void getDefaultProperties(QVariantMap &defaults) const override;

    QString fontName() const;
    void setFontName(const QString &name);
    double fontSize() const;
    void setFontSize(double size);
    QString fixedPitchFontName() const;
    void setFixedPitchFontName(const QString &name);
    double fixedPitchFontSize() const;
    void setFixedPitchFontSize(double size);
    QColor foregroundColor();
    virtual void setForegroundColor(const QColor &color);
    QColor backgroundColor();
    virtual void setBackgroundColor(const QColor &color);
    bool usesAntialiasText() const;
    void setUsesAntialiasText(bool uses);

    // The named font at the stored size; the desktop's general font when no
    // such family is installed (at its own size when the size is not
    // positive).
    QFont font() const;
    // Stores the font's family and point size.
    void setFont(const QFont &font);
    // The same with the fixed-pitch keys, falling back to the desktop's
    // fixed-pitch font.
    QFont fixedPitchFont() const;
    // Stores family and size only for a fixed-pitch font (zak::isFixedPitch:
    // judged by its glyphs); any other font is ignored.
    void setFixedPitchFont(const QFont &font);

protected:
    // The cached colour; else the stored one or the default, else the
    // fallback, cached when valid.
    QColor cachedColor(std::optional<QColor> &cache, const QString &key,
                       const QColor &fallback = {});
    // Stores the colour (an invalid one removes the key) and caches it.
    void storeCachedColor(std::optional<QColor> &cache, const QString &key, const QColor &color);
    // The font of the family keys, else the fallback.
    QFont fontForKeys(const QString &nameKey, const QString &sizeKey, const QFont &fallback) const;
    void storeFont(const QFont &font, const QString &nameKey, const QString &sizeKey);

private:
    std::optional<QColor> _foregroundColor;
    std::optional<QColor> _backgroundColor;
};

// What both lists share: how unread items stand out and alternating rows.
// Without a stored colour, unread items take the desktop's text colour.
class ZListViewProperty : public ZViewBasicProperty {
    Z_OBJECT(ZListViewProperty)
public:
    explicit ZListViewProperty(const QVariantMap &properties = {});

    void getDefaultProperties(QVariantMap &defaults) const override;

    bool usesBoldFontForUnread() const;
    void setUsesBoldFontForUnread(bool uses);
    bool usesColorFontForUnread() const;
    void setUsesColorFontForUnread(bool uses);
    QColor foregroundColorForUnread();
    void setForegroundColorForUnread(const QColor &color);
    bool usesAlternatingRowBackgroundColors() const;
    void setUsesAlternatingRowBackgroundColors(bool uses);

private:
    std::optional<QColor> _foregroundColorForUnread;
};

class ZFolderTreeProperty : public ZListViewProperty {
    Z_OBJECT(ZFolderTreeProperty)
public:
    explicit ZFolderTreeProperty(const QVariantMap &properties = {});

    void getDefaultProperties(QVariantMap &defaults) const override;
};

class ZMessageTableProperty : public ZListViewProperty {
    Z_OBJECT(ZMessageTableProperty)
public:
    explicit ZMessageTableProperty(const QVariantMap &properties = {});

    void getDefaultProperties(QVariantMap &defaults) const override;

    bool drawsGrid() const;
    void setDrawsGrid(bool draws);
    // Without a stored colour, the desktop's grid colour.
    QColor gridColor();
    void setGridColor(const QColor &color);
    bool usesColorFontForRemote() const;
    void setUsesColorFontForRemote(bool uses);
    // Without a stored colour, the desktop's disabled text colour.
    QColor foregroundColorForRemote();
    void setForegroundColorForRemote(const QColor &color);

private:
    std::optional<QColor> _gridColor;
    std::optional<QColor> _foregroundColorForRemote;
};

namespace ostrel {

// The desktop's colours the appearance settings default to.
QColor systemTextColor();
QColor systemTextBackgroundColor();
QColor systemGridColor();
QColor systemDisabledTextColor();

} // namespace ostrel
