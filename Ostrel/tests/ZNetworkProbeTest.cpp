// Whether the machine counts as having a network: a table of made-up
// interface lists, and the real probe inside an empty network namespace.
#include "Ostrel/core/ZNetworkProbe.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Checks what ZIsUnsolicitedNetworkOperationAllowed() answers, in two ways. For the table, a fake
// probe holding a fixed interface list is installed as the shared probe, so the rows do not depend
// on the machine's own interfaces. The other test needs the real probe: it starts this same test
// program again under unshare, and an environment variable tells that child to do the checking
// instead of starting a further child.
class ZFakeNetworkProbe : public ZNetworkProbe {
public:
    explicit ZFakeNetworkProbe(QList<ZNetworkInterfaceState> list) : m_list(std::move(list)) {}
    QList<ZNetworkInterfaceState> interfaces() const override { return m_list; }

private:
    QList<ZNetworkInterfaceState> m_list;
};

// The defaults describe a working interface that is not loopback, so a table row spells out only
// what differs from that.
ZNetworkInterfaceState interface(const char *name, std::initializer_list<const char *> addresses,
                                 bool up = true, bool running = true, bool loopBack = false)
{
    ZNetworkInterfaceState state;
    state.name = QString::fromLatin1(name);
    state.isUp = up;
    state.isRunning = running;
    state.isLoopBack = loopBack;
    for (const char *address : addresses)
        state.addresses.append(QHostAddress(QString::fromLatin1(address)));
    return state;
}

const ZNetworkInterfaceState loopBack = interface("lo", {"127.0.0.1", "::1"}, true, true, true);

TEST(ZNetworkProbeTest, CountsOnlyAnInterfaceThatIsUpWithARealAddress)
{
    const struct {
        const char *name;
        QList<ZNetworkInterfaceState> interfaces;
        bool allowed;
    } cases[] = {
        {"nothing", {}, false},
        {"only loopback", {loopBack}, false},
        {"IPv4", {loopBack, interface("eth0", {"192.0.2.5"})}, true},
        {"only IPv6 link-local", {loopBack, interface("eth0", {"fe80::1"})}, false},
        {"global IPv6", {loopBack, interface("eth0", {"fe80::1", "2001:db8::1"})}, true},
        {"interface down", {interface("eth0", {"192.0.2.5"}, false, false)}, false},
        {"up but not running (no carrier)", {interface("eth0", {"192.0.2.5"}, true, false)}, false},
        {"up without an address", {interface("wlan0", {})}, false},
        {"a loopback address on another interface", {interface("dummy0", {"127.0.0.2"})}, false},
        {"a second interface has it", {interface("eth0", {}), interface("wlan0", {"198.51.100.7"})}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row installs its own probe, so no row is judged by the list of the row before.
        ZNetworkProbe::setSharedProbe(std::make_shared<ZFakeNetworkProbe>(c.interfaces));
        EXPECT_EQ(ZIsUnsolicitedNetworkOperationAllowed(), c.allowed);
    }
    // Without this the last row's made-up list would stay installed for later tests in the same
    // process.
    ZNetworkProbe::setSharedProbe(nullptr);
}

const char inEmptyNamespaceVariable[] = "OSTREL_TEST_IN_EMPTY_NETWORK_NAMESPACE";

// Runs this test again inside a network namespace that has only its (down)
// loopback interface, where the real probe must answer no.
TEST(ZNetworkProbeTest, RealProbeSeesNoNetworkWithOnlyLoopback)
{
    // The child has to return here; going on would make it start a child of its own.
    if (qEnvironmentVariableIsSet(inEmptyNamespaceVariable)) {
        EXPECT_FALSE(ZNetworkProbe().hasUsableAddress());
        EXPECT_FALSE(ZIsUnsolicitedNetworkOperationAllowed());
        return;
    }
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    // A trial run of "true" shows whether namespaces can be made here; execute() also gives a
    // nonzero value when the program cannot be started.
    if (unshare.isEmpty() || QProcess::execute(unshare, {QStringLiteral("-rn"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespaces here (unshare -rn)";

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(inEmptyNamespaceVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // One stream then holds the test report and anything written to stderr, for the failure texts
    // below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, {QStringLiteral("-rn"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=ZNetworkProbeTest.RealProbeSeesNoNetworkWithOnlyLoopback")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 alone is not enough: a filter that matches no test, or a skipped test, can also
    // end with 0. The filter above must therefore keep this test's exact name.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
