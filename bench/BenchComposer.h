#pragma once
// What the composer benchmarks open composers in: a temporary data folder
// (XDG_DATA_HOME), fresh user defaults, the application's support folder,
// the program's actions, and one POP3 account that is never connected,
// "Home" <me@home.example>.
// Made once the application object is there; the account leaves the
// manager when it ends. ComposerBench is how such a benchmark's main starts.

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "Platform/core/ZUserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace bench {

// The value below which the share p (0..1) of the values lie.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

class ComposerWorld {
public:
    ComposerWorld()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        // The actions toolbar items may name, as the program registers them.
        ostrel::registerProgramActions();
        m_ready = m_data.isValid() && ostrel::prepareApplicationSupportFolder().isNull();
        const QVariantMap sending{{QStringLiteral("EmailAddress"), QStringLiteral("me@home.example")}};
        account = std::make_shared<ZPOP3Account>(
            QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")}, {QStringLiteral("Sending"), sending}});
        ZAccountManager::sharedAccountManager()->addAccount(account);
    }
    ~ComposerWorld() { ZAccountManager::sharedAccountManager()->removeAccount(account); }
    ComposerWorld(const ComposerWorld &) = delete;
    ComposerWorld &operator=(const ComposerWorld &) = delete;

    // Whether the data folder was made.
    bool isReady() const { return m_ready; }
    // A path in the temporary folder, for the benchmark's own files.
    QString filePath(const QString &name) const { return m_data.filePath(name); }

    std::shared_ptr<ZPOP3Account> account;

private:
    QTemporaryDir m_data;
    bool m_ready = false;
};

// The start of a composer benchmark's main: offscreen Qt (unless a platform
// is named), an application that stays when its last window closes, the
// benchmark library's flags read, and the world. When isReady() is false the
// reason is printed and main returns 1.
class ComposerBench {
public:
    ComposerBench(int &argc, char **argv, const char *name) : m_application(argc, argv)
    {
        QApplication::setQuitOnLastWindowClosed(false);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return;
        m_world = std::make_unique<ComposerWorld>();
        if (!m_world->isReady()) std::printf("%s: the data folder could not be prepared\n", name);
    }
    ComposerBench(const ComposerBench &) = delete;
    ComposerBench &operator=(const ComposerBench &) = delete;

    bool isReady() const { return m_world && m_world->isReady(); }
    const ComposerWorld &world() const { return *m_world; }

private:
    struct Offscreen {
        Offscreen()
        {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    } m_offscreen;
    QApplication m_application;
    std::unique_ptr<ComposerWorld> m_world;
};

} // namespace bench
