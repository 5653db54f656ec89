#pragma once
// The workspace's ears on the system bus: UPower's change signals and
// logind's PrepareForSleep, handed to the workspace. Internal to the
// workspace; main thread only.

#include <QObject>

class QDBusConnection;
class ZWorkspace;

class ZWorkspaceBusListener : public QObject {
    Q_OBJECT
public:
    explicit ZWorkspaceBusListener(ZWorkspace &workspace) : m_workspace(workspace) {}

    // True when the bus is connected and the signals are subscribed.
    bool listenToPowerSources(QDBusConnection bus);
    bool listenToSleep(QDBusConnection bus);

public Q_SLOTS:
    void powerSourcesChanged();
    void prepareForSleep(bool sleeping);

private:
    ZWorkspace &m_workspace;
};
