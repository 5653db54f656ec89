#pragma once
// A private SpamAssassin daemon for tests: spamd on 127.0.0.1 and a free
// port, with a site configuration of its own in a temporary folder (the
// system's plug-in loaders copied, Bayes in the folder, no automatic
// learning, local tests only, training allowed), stopped by its process id
// when the object goes. When the tests run as root spamd runs its children
// as nobody, so the Bayes folder is given to nobody. One thread at a time.
//
// The folder and the command line are also available without starting it
// (prepare()), for code under test that starts spamd itself.

#include <QString>
#include <QStringList>
#include <memory>

class ZTempDir;
class ZTestProcess;

class ZSpamdServer {
public:
    static constexpr int startTimeoutMs = 60000;

    ZSpamdServer();
    ~ZSpamdServer();
    ZSpamdServer(const ZSpamdServer &) = delete;
    ZSpamdServer &operator=(const ZSpamdServer &) = delete;

    // Writes the configuration and picks the port; false (see failure) when
    // it cannot.
    bool prepare();
    // prepare() when not done, then starts spamd and waits until it answers.
    bool start();
    void stop();
    bool isRunning() const;
    QString failure() const { return m_failure; }

    quint16 port() const { return m_port; }
    // The absolute path of spamd and its arguments.
    QStringList command() const;
    // Absolute path of spamc; null when it is not installed.
    static QString spamcPath();

private:
    std::unique_ptr<ZTempDir> m_dir;
    std::unique_ptr<ZTestProcess> m_process;
    quint16 m_port = 0;
    bool m_prepared = false;
    QString m_failure;
};
