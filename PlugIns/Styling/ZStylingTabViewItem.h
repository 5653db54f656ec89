#pragma once
// The tabs of the Styling pane, one per view of the main window, each on
// one appearance holder of the shared ZViewProperty: ZStylingTabViewItem
// holds what every tab has (font, size, text and background colours);
// ZFolderTreeTabViewItem, ZMessageTableTabViewItem and
// ZMessageViewerTabViewItem add their own controls. A control a tab does
// not have is null. The tabs only show; the pane writes the changes.
// ZViewProperty is found by name for every use: without it property() is
// null and the controls show nothing of the settings. Main thread only.

#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
class ZColorWell;
class ZViewBasicProperty;

class ZStylingTabViewItem : public QWidget {
    Q_OBJECT
public:
    explicit ZStylingTabViewItem(QWidget *parent = nullptr);

    virtual std::shared_ptr<ZViewBasicProperty> property() const { return nullptr; }
    // Shows the holder's settings.
    virtual void resetControls();

    QComboBox *fontPopUp() const { return _fontPopUp; }
    QComboBox *sizePopUp() const { return _sizePopUp; }
    ZColorWell *fontColorWell() const { return _fontColorWell; }
    ZColorWell *backColorWell() const { return _backColorWell; }
    QCheckBox *backColorCheckBox() const { return _backColorCheckBox; }
    QCheckBox *useBoldForUnreadButton() const { return _useBoldForUnreadButton; }
    QCheckBox *useColorForUnreadButton() const { return _useColorForUnreadButton; }
    ZColorWell *unreadColorWell() const { return _unreadColorWell; }
    QCheckBox *useColorForRemoteButton() const { return _useColorForRemoteButton; }
    ZColorWell *remoteColorWell() const { return _remoteColorWell; }
    QCheckBox *showGridButton() const { return _showGridButton; }
    ZColorWell *gridColorWell() const { return _gridColorWell; }
    QComboBox *fixedFontPopUp() const { return _fixedFontPopUp; }
    QComboBox *fixedSizePopUp() const { return _fixedSizePopUp; }
    QComboBox *printerFontPopUp() const { return _printerFontPopUp; }
    QComboBox *printerSizePopUp() const { return _printerSizePopUp; }
    ZColorWell *linkColorWell() const { return _linkColorWell; }
    QCheckBox *underlineLinksCheckBox() const { return _underlineLinksCheckBox; }
    QCheckBox *useColorForQuoteButton() const { return _useColorForQuoteButton; }
    ZColorWell *levelColorWell(int depth) const;

    // Selects the item titled with the text; a text that is not there is
    // added first, so the pop-up shows what is stored.
    static void selectTitle(QComboBox *popUp, const QString &title);
    // The size as the size pop-ups title it: cut to a whole number.
    static QString sizeTitle(double size);

protected:
    QComboBox *fontList(const char *name, const QString &accessibleName);
    QComboBox *sizeList(const char *name, const QString &accessibleName);
    ZColorWell *colorWell(const char *name, const QString &accessibleName);
    QCheckBox *checkBox(const char *name, const QString &title);
    // The rows of the list tabs: background, bold and colour for unread.
    void addListRows();
    void resetListControls();

    QFormLayout *m_form = nullptr;
    QComboBox *_fontPopUp = nullptr;
    QComboBox *_sizePopUp = nullptr;
    ZColorWell *_fontColorWell = nullptr;
    ZColorWell *_backColorWell = nullptr;
    QCheckBox *_backColorCheckBox = nullptr;
    QCheckBox *_useBoldForUnreadButton = nullptr;
    QCheckBox *_useColorForUnreadButton = nullptr;
    ZColorWell *_unreadColorWell = nullptr;
    QCheckBox *_useColorForRemoteButton = nullptr;
    ZColorWell *_remoteColorWell = nullptr;
    QCheckBox *_showGridButton = nullptr;
    ZColorWell *_gridColorWell = nullptr;
    QComboBox *_fixedFontPopUp = nullptr;
    QComboBox *_fixedSizePopUp = nullptr;
    QComboBox *_printerFontPopUp = nullptr;
    QComboBox *_printerSizePopUp = nullptr;
    ZColorWell *_linkColorWell = nullptr;
    QCheckBox *_underlineLinksCheckBox = nullptr;
    QCheckBox *_useColorForQuoteButton = nullptr;
    ZColorWell *_levelColorWells[3] = {nullptr, nullptr, nullptr};
};

class ZFolderTreeTabViewItem : public ZStylingTabViewItem {
    Q_OBJECT
public:
    explicit ZFolderTreeTabViewItem(QWidget *parent = nullptr);
    std::shared_ptr<ZViewBasicProperty> property() const override;
    void resetControls() override;
};

class ZMessageTableTabViewItem : public ZStylingTabViewItem {
    Q_OBJECT
public:
    explicit ZMessageTableTabViewItem(QWidget *parent = nullptr);
    std::shared_ptr<ZViewBasicProperty> property() const override;
    void resetControls() override;
};

class ZMessageViewerTabViewItem : public ZStylingTabViewItem {
    Q_OBJECT
public:
    explicit ZMessageViewerTabViewItem(QWidget *parent = nullptr);
    std::shared_ptr<ZViewBasicProperty> property() const override;
    void resetControls() override;
};

namespace zstyling {
// The shared ZViewProperty's holder class found by name; null (logged) when not.
bool viewPropertyFound();
} // namespace zstyling
