#pragma once
// ZPreferencePane: one page of the preferences window. A pane comes from a
// bundle directory with the extension "prefPane" (Info.plist and a module
// named by "CFBundleExecutable") whose module's root object implements
// ZPreferencePaneFactory. The pane owns its main view; the window shows it
// while the pane is selected. A pane that answered UnselectLater tells the
// controller its decision later (ZPreferencesController::paneDoUnselect or
// paneCancelUnselect). Main thread only.

#include <QSize>
#include <QtPlugin>
#include <memory>
#include <optional>

class QWidget;
class ZBundle;

class ZPreferencePane {
public:
    enum UnselectReply { UnselectCancel = 0, UnselectNow = 1, UnselectLater = 2 };

    virtual ~ZPreferencePane();
    // Null until loadMainView made it.
    virtual QWidget *mainView() const = 0;
    // Makes the main view; null when it cannot.
    virtual QWidget *loadMainView() = 0;
    virtual QWidget *initialKeyView() const { return nullptr; }
    virtual QWidget *firstKeyView() const { return nullptr; }
    virtual QWidget *lastKeyView() const { return nullptr; }
    virtual void willSelect() {}
    virtual void didSelect() {}
    virtual UnselectReply shouldUnselect() { return UnselectNow; }
    virtual void willUnselect() {}
    virtual void didUnselect() {}
    // Empty: the pane does not say (not resizable, no limits).
    virtual std::optional<bool> isResizable() const { return std::nullopt; }
    virtual std::optional<QSize> minSize() const { return std::nullopt; }
    virtual std::optional<QSize> maxSize() const { return std::nullopt; }
};

class ZPreferencePaneFactory {
public:
    virtual ~ZPreferencePaneFactory();
    // Null when the pane cannot be made.
    virtual std::unique_ptr<ZPreferencePane> createPane(const std::shared_ptr<ZBundle> &bundle) = 0;
};

#define ZPreferencePaneFactory_iid "org.ostrel.ZPreferencePaneFactory/1"
Q_DECLARE_INTERFACE(ZPreferencePaneFactory, ZPreferencePaneFactory_iid)
