#pragma once
// ZPreferencesGroupView: the overview of grouped panes: per group a title
// and an icon grid, groups parted by lines. Each group's grid carries the
// group's index as its tag (groupIconView finds it); a group without panes
// shows nothing, not even a line. The arrow keys run on from the edge of one
// group's grid into the next (or previous) group's; to screen readers the
// view is a group of lists, one per group, named by its title. Main thread
// only.

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <vector>

class ZBundle;
class ZPreferencesIconView;

// One group of panes: its key (its title is that key's translation in the
// string table "NSPrefPaneGroups"), its other keys, and its panes in order.
struct ZPreferencePaneGroup {
    QString identifier;
    QVariantMap info;
    std::vector<std::shared_ptr<ZBundle>> panes;
};

class ZPreferencesGroupView : public QWidget {
    Q_OBJECT
public:
    explicit ZPreferencesGroupView(QWidget *parent = nullptr);

    const std::vector<ZPreferencePaneGroup> &groups() const { return _groups; }
    void setGroups(std::vector<ZPreferencePaneGroup> groups);
    // Null for a group without panes.
    ZPreferencesIconView *groupIconView(int index) const;

Q_SIGNALS:
    // A click in any group's grid chose a pane.
    void selectionDidChange(ZPreferencesIconView *view);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void layOut();

    std::vector<ZPreferencePaneGroup> _groups;
    std::vector<ZPreferencesIconView *> m_iconViews;
    // The grid a pane was last chosen from: the focus returns there.
    QPointer<ZPreferencesIconView> m_lastChosen;
};
