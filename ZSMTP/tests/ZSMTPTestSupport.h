#pragma once
// Helpers of the SMTP tests: a fixture with a protocol time-out, a test
// certificate authority the client trusts (the real SMTP sink, ZSMTPSink of
// TestSupport, presents its leaf), a session that answers password prompts, and a
// notification recorder.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

#include "Platform/runtime/ZObject.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZSMTPSink.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestCertificates.h"
#include "TestSupport/ZTestProcess.h"
#include "ZMessage/service/ZSession.h"

class ZPasswordInfo;

// Fresh in-memory user defaults with a protocol time-out, so that no test
// can wait for ever on a peer.
class ZSMTPTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A root and a leaf for 127.0.0.1 issued by it. install() makes the client
// trust the root (and only it) until the object goes.
class ZSMTPTestTLS {
public:
    ZSMTPTestTLS();
    ~ZSMTPTestTLS();
    void install();
    const ZTestIdentity &leaf() const { return m_leaf; }
    // A server context presenting the leaf (for a script's "T" step).
    SSL_CTX *serverContext() const { return m_context; }

private:
    ZTempDir m_dir;
    ZTestIdentity m_root;
    ZTestIdentity m_leaf;
    SSL_CTX *m_context = nullptr;
    bool m_installed = false;
};

// A session that answers prompts with a fixed user and password.
class ZSMTPTestSession : public ZObject, public ZSession {
    Z_OBJECT(ZSMTPTestSession)
public:
    QString user = QStringLiteral("alice");
    QString password = QStringLiteral("secret1");
    QStringList prompts;
    std::shared_ptr<ZPasswordInfo> kept;

    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &) override;
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &, const QString &message,
                                                             bool savesPassword) override;
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &info, const ZURL &) override;
};

// Records the transport notifications posted for one object.
class ZTransportRecorder {
public:
    explicit ZTransportRecorder(const ZObject *transport);
    ~ZTransportRecorder();
    QStringList names;
    QList<QVariantMap> userInfos;
};
