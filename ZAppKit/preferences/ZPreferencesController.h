#pragma once
// ZPreferencesController: the preferences window. It finds the pane bundles
// (ZPreferencePaneLoader), shows them as an overview of icons (in titled
// groups when the program's "NSPrefPaneGroups" resource defines them, else
// ordered by its "NSPrefPanes" list and then by label), switches between
// panes, and guards every switch, close, reload and quit with the shown
// pane's permission to be left: a pane answering "later" gets the action
// kept until it calls paneDoUnselect or paneCancelUnselect; a pane answering
// "cancel" refuses a quit at once. One controller per process, deleted with
// the application. Main thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ZAppKit/preferences/ZPreferencesGroupView.h"

class QLabel;
class QToolBar;
class ZBundle;
class ZPreferencePane;
class ZPreferencesWindow;

class ZPreferencesController : public QObject {
    Q_OBJECT
public:
    enum TerminateReply { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };
    static inline const QString showAllIdentifier = QStringLiteral("ZPreferencesShowAllItemIdentifier");
    static inline const QString showPreviousIdentifier = QStringLiteral("ZPreferencesShowPreviousItemIdentifier");
    static inline const QString showNextIdentifier = QStringLiteral("ZPreferencesShowNextItemIdentifier");

    static ZPreferencesController *sharedPreferencesController();
    ~ZPreferencesController() override;

    // Relative paths lie inside the program's folder; "Contents/PreferencePanes" at first.
    QStringList searchPaths() const { return _searchPaths; }
    void setSearchPaths(const QStringList &paths) { _searchPaths = paths; }

    ZPreferencesWindow *window();
    void showWindow();
    void reloadBundles();
    // True when the pane is shown afterwards.
    bool selectPaneWithIdentifier(const QString &identifier);
    ZPreferencePane *selectedPane() const;
    QString selectedIdentifier() const { return _selectedIdentifier; }
    const std::vector<std::shared_ptr<ZBundle>> &bundles() const { return _bundles; }
    const std::vector<ZPreferencePaneGroup> &groups() const { return _groups; }
    QWidget *mainView() const { return _mainView; }
    // The view the window shows: the overview, the loading view or a pane's.
    QWidget *contentView() const { return m_current; }
    bool isResizable() const { return _isResizable; }

    // The answer to the application's question whether it may quit; with
    // TerminateLater, replyToApplicationShouldTerminate follows.
    TerminateReply applicationShouldTerminate();
    // Asks the shown pane before the window closes; false keeps it open.
    bool windowShouldClose();

    // Where "NSPrefPanes" and "NSPrefPaneGroups" are read; the main bundle by
    // default (tests give a bundle of their own).
    void setResourceBundle(std::shared_ptr<ZBundle> bundle) { m_resourceBundle = std::move(bundle); }

    // Replaces the critical alert shown when a pane does not load (tests).
    using ErrorPresenter = std::function<void(const QString &title, const QString &message)>;
    void setErrorPresenter(ErrorPresenter presenter) { m_errorPresenter = std::move(presenter); }

public Q_SLOTS:
    void showAll();
    void showNext();
    void showPrevious();
    // The shown pane's decision after UnselectLater.
    void paneDoUnselect();
    void paneCancelUnselect();

Q_SIGNALS:
    // After TerminateLater: whether the application may quit now.
    void replyToApplicationShouldTerminate(bool shouldTerminate);

private:
    ZPreferencesController();
    void loadWindow();
    // True when nothing is shown or the pane may be left now; otherwise the
    // action is kept for the pane's decision.
    bool mayLeavePane(std::function<void()> action, std::function<void()> cancellation = {});
    void findBundles();
    void buildGroups();
    void showView(QWidget *view);
    void resizeWindowForView(QWidget *view);
    void showNeighbour(int step);
    void dropPanes();

    QPointer<ZPreferencesWindow> m_window;
    QWidget *m_content = nullptr;
    QPointer<QWidget> m_current;
    QToolBar *m_toolbar = nullptr;
    QPointer<QWidget> _mainView;
    QPointer<QWidget> _loadingView;
    QLabel *_imageView = nullptr;
    QLabel *_textField = nullptr;
    QStringList _searchPaths;
    std::vector<std::shared_ptr<ZBundle>> _bundles;
    std::vector<ZPreferencePaneGroup> _groups;
    std::map<QString, std::unique_ptr<ZPreferencePane>> _panes;
    QString _selectedIdentifier;
    std::function<void()> _doUnselectInvocation;
    std::function<void()> _cancelUnselectInvocation;
    bool _isResizable = false;
    // True while a kept action runs that the pane agreed to.
    bool m_unselectApproved = false;
    ErrorPresenter m_errorPresenter;
    std::shared_ptr<ZBundle> m_resourceBundle;
};
