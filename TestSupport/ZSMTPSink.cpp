/*
 * Runs the SMTP sink script as a child process and talks to it through files in one temporary
 * folder. The constructor writes the certificate and key there, then start() hands the script that
 * folder and two ports. Later setRefusals() leaves instructions in refusals.json, and message()
 * waits for mail stored under mail/. A failed start shows only through isRunning().
 */
#include "TestSupport/ZSMTPSink.h"

#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTestCertificates.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QSaveFile>
#include <QJsonDocument>
#include <chrono>
#include <thread>

namespace {
constexpr int sinkStartTimeoutMs = 20000;
constexpr int sinkStartAttempts = 3;

QString sinkScript()
{
    return QStringLiteral(OSTREL_TESTSUPPORT_DIR "/smtp/smtp-sink.py");
}
} // namespace

ZSMTPSink::ZSMTPSink(const ZTestIdentity &leaf)
{
    if (!writeServerFiles(leaf, m_dir.filePath(QStringLiteral("cert.pem")),
                          m_dir.filePath(QStringLiteral("key.pem"))))
        return;
    // Free ports are found by binding and letting go, so another process
    // may take one first: try again on new ones.
    for (int attempt = 0; attempt < sinkStartAttempts && !isRunning(); ++attempt)
        start();
}

ZSMTPSink::~ZSMTPSink() = default;

bool ZSMTPSink::writeServerFiles(const ZTestIdentity &leaf, const QString &certPath,
                                 const QString &keyPath)
{
    // The leaf has to come first: a TLS server takes the first certificate of the file as its own
    // and the rest as its chain.
    const QByteArray certs = leaf.certificatePEM() + leaf.chainPEM();
    const QByteArray key = leaf.keyPEM();
    QFile c(certPath), k(keyPath);
    // The && order matters: the key file is limited to its owner before any key byte is written,
    // and a null leaf opens neither file.
    return !leaf.isNull() && c.open(QIODevice::WriteOnly) && c.write(certs) == certs.size() &&
           k.open(QIODevice::WriteOnly) && k.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           k.write(key) == key.size();
}

bool ZSMTPSink::start()
{
    m_startTLSPort = zRefusingLoopbackPort();
    // The first port is already released again, so the second search may return the same number.
    do
        m_tlsPort = zRefusingLoopbackPort();
    while (m_tlsPort == m_startTLSPort);
    return m_process.start(
        {"/usr/bin/python3", QFile::encodeName(sinkScript()), QFile::encodeName(m_dir.path()),
         QByteArray::number(m_startTLSPort), QByteArray::number(m_tlsPort)},
        m_dir.filePath(QStringLiteral("sink.log")),
        [this] { return output().contains(QStringLiteral("listening")); }, sinkStartTimeoutMs);
}

bool ZSMTPSink::setRefusals(const QStringList &recipients, bool refuseData)
{
    QJsonObject refusals;
    // Both keys are written on each call, so a call replaces the earlier refusals instead of
    // adding to them.
    refusals.insert(QStringLiteral("rcpt"), QJsonArray::fromStringList(recipients));
    refusals.insert(QStringLiteral("data"), refuseData);
    // Written aside and renamed, so the sink never reads half a file.
    QSaveFile file(m_dir.filePath(QStringLiteral("refusals.json")));
    const QByteArray bytes = QJsonDocument(refusals).toJson();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool ZSMTPSink::message(int n, QJsonObject *envelope, QByteArray *data, int timeoutMs) const
{
    const QString base = m_dir.filePath(QStringLiteral("mail/%1").arg(n));
    QDeadlineTimer deadline(timeoutMs);
    // Only the .json is waited for, so the .eml must be complete before it appears; message 2 is
    // mail/2.json with mail/2.eml.
    while (!QFile::exists(base + QStringLiteral(".json"))) {
        if (deadline.hasExpired()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QFile json(base + QStringLiteral(".json"));
    QFile eml(base + QStringLiteral(".eml"));
    if (!json.open(QIODevice::ReadOnly) || !eml.open(QIODevice::ReadOnly)) return false;
    *envelope = QJsonDocument::fromJson(json.readAll()).object();
    *data = eml.readAll();
    return true;
}
