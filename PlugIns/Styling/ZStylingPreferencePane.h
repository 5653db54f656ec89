#pragma once
// ZStylingPreferencePane: the preference pane of fonts and colours, one tab
// per view of the main window (folder list, message list, message viewer),
// each on its holder of the shared ZViewProperty. Every change is written
// into the shown tab's holder and the shared property saved at once (all
// three holders); there is no OK or Apply. Without ZViewProperty (found by
// name) nothing is shown or stored.
//
// Main thread only. The preferences window owns the pane; the pane owns its
// main view.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "ZAppKit/preferences/ZPreferencePane.h"

class QTabWidget;
class ZStylingTabViewItem;
class ZViewBasicProperty;

class ZStylingPreferencePane : public QObject, public ZPreferencePane {
    Q_OBJECT
public:
    ZStylingPreferencePane() = default;
    ~ZStylingPreferencePane() override;

    QWidget *mainView() const override { return m_mainView; }
    QWidget *loadMainView() override;
    QWidget *initialKeyView() const override;

private:
    void _resetControls();
    ZStylingTabViewItem *_currentTabViewItem() const;
    void connectTab(ZStylingTabViewItem *tab);
    // Writes into the shown tab's holder, then saves; nothing without one.
    void change(const std::function<void(ZStylingTabViewItem &tab, ZViewBasicProperty &holder)> &write);

    QPointer<QWidget> m_mainView;
    QTabWidget *_tabView = nullptr;
};
