#pragma once
// What the composer benchmarks open composers in: a temporary data folder
// (XDG_DATA_HOME), fresh user defaults, the application's support folder,
// and one POP3 account that is never connected, "Home" <me@home.example>.
// Made once the application object is there; the account leaves the
// manager when it ends.

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Platform/core/ZUserDefaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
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

} // namespace bench
