// The servers a scenario talks to, for the scenario driver (a separate
// process in another language): a private Dovecot with the user "alice"
// (password "secret1") and an SMTP sink taking the same login. It prints
// one JSON line with the ports and paths ("anchors" names the roots of
// both servers' certificates), then reads commands, one a line, and
// answers each with one line:
//   seed N         puts N plain messages into alice's INBOX ("ok N")
//   add PATH       puts the message file at PATH into alice's INBOX ("ok")
//   add-all DIR    puts every file of the folder DIR into alice's INBOX, in
//                  the order of their names ("ok N")
//   log PATH       writes the server's log to PATH ("ok")
//   sent N PATH    waits (up to a minute) for the Nth message the sink
//                  took, writes its bytes to PATH ("ok" and its envelope
//                  as one JSON object)
//   count          the number of messages the sink took so far ("ok N")
// End of input, SIGTERM or SIGINT stop the servers and end the process.
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZSMTPSink.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestCertificates.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

const QString user = QStringLiteral("alice");

// A plain message with a date that orders as it was added, a few distinct
// senders and subjects, so sorting and threading have something to do.
QByteArray seedMessage(int n)
{
    static const char *const senders[] = {"Bob Example <bob@example.org>", "Carol <carol@example.net>",
                                          "Dave Sample <dave@sample.test>"};
    const QByteArray number = QByteArray::number(n);
    const int minute = n % 60;
    const int hour = (n / 60) % 24;
    const int day = 1 + (n / (60 * 24)) % 28;
    QByteArray date = QByteArrayLiteral("Date: ") + QByteArray::number(day) + " Mar 2026 " +
                      QByteArray::number(hour).rightJustified(2, '0') + ':' +
                      QByteArray::number(minute).rightJustified(2, '0') + ":00 +0000\r\n";
    return QByteArrayLiteral("From: ") + senders[n % 3] + "\r\n" +
           "To: Alice <alice@example.org>\r\n" + "Subject: Seeded message " + number + "\r\n" + date +
           "Message-ID: <seed-" + number + "@example.org>\r\n" + "MIME-Version: 1.0\r\n" +
           "Content-Type: text/plain; charset=utf-8\r\n\r\n" + "Body of seeded message " + number + ".\r\n";
}

// Interrupts the wait for the next command (no SA_RESTART), so the loop
// ends and the servers are stopped by their destructors.
void interrupt(int) {}

void answer(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    struct sigaction action = {};
    action.sa_handler = interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    ZDovecotServer dovecot;
    if (!dovecot.isRunning()) {
        std::fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(dovecot.failure()));
        return 1;
    }
    ZTestCertificateSpec rootSpec;
    rootSpec.commonName = QStringLiteral("Ostrel Scenario Sink Root");
    rootSpec.isCA = true;
    const ZTestIdentity root = ZTestIdentity::make(rootSpec);
    ZTestCertificateSpec leafSpec;
    leafSpec.commonName = QStringLiteral("127.0.0.1");
    leafSpec.ipAddresses = {QStringLiteral("127.0.0.1")};
    ZSMTPSink sink(ZTestIdentity::make(leafSpec, &root));
    if (!sink.isRunning()) {
        std::fprintf(stderr, "The SMTP sink did not start: %s\n", qPrintable(sink.output()));
        return 1;
    }
    // One file of roots for the program: Dovecot's and the sink's.
    ZTempDir folder;
    const QString anchors = folder.filePath(QStringLiteral("anchors.pem"));
    QFile dovecotRoot(dovecot.anchorsPath());
    QFile anchorsFile(anchors);
    if (!dovecotRoot.open(QIODevice::ReadOnly) || !anchorsFile.open(QIODevice::WriteOnly) ||
        anchorsFile.write(dovecotRoot.readAll() + root.certificatePEM()) < 0 || !anchorsFile.flush()) {
        std::fprintf(stderr, "Cannot write the roots to %s\n", qPrintable(anchors));
        return 1;
    }
    anchorsFile.close();
    QJsonObject state{{QStringLiteral("imap"), dovecot.imapPort()},
                      {QStringLiteral("imaps"), dovecot.imapsPort()},
                      {QStringLiteral("pop3"), dovecot.pop3Port()},
                      {QStringLiteral("pop3s"), dovecot.pop3sPort()},
                      {QStringLiteral("smtp"), sink.startTLSPort()},
                      {QStringLiteral("smtps"), sink.tlsPort()},
                      {QStringLiteral("anchors"), anchors},
                      {QStringLiteral("maildir"), dovecot.maildirPath(user)},
                      {QStringLiteral("config"), dovecot.configurationPath()},
                      {QStringLiteral("user"), user},
                      {QStringLiteral("password"), QStringLiteral("secret1")}};
    answer(QJsonDocument(state).toJson(QJsonDocument::Compact));

    int seeded = 0;
    std::string command;
    while (std::getline(std::cin, command)) {
        const QString line = QString::fromStdString(command).trimmed();
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        const QString argument = line.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("seed")) {
            bool ok = false;
            const int count = argument.toInt(&ok);
            int added = 0;
            for (int i = 0; ok && i < count; ++i) {
                if (!dovecot.addMessage(user, seedMessage(++seeded)))
                    break;
                ++added;
            }
            answer((added == count && ok ? "ok " : "error ") + QByteArray::number(added));
        } else if (verb == QLatin1String("add")) {
            QFile file(argument);
            const bool ok = file.open(QIODevice::ReadOnly) && dovecot.addMessage(user, file.readAll());
            answer(ok ? "ok" : "error cannot add " + argument.toUtf8());
        } else if (verb == QLatin1String("add-all")) {
            const QStringList names = QDir(argument).entryList(QDir::Files, QDir::Name);
            int added = 0;
            for (const QString &name : names) {
                QFile file(argument + QLatin1Char('/') + name);
                if (!file.open(QIODevice::ReadOnly) || !dovecot.addMessage(user, file.readAll()))
                    break;
                ++added;
            }
            answer((added == names.size() ? "ok " : "error ") + QByteArray::number(added));
        } else if (verb == QLatin1String("log")) {
            QFile file(argument);
            const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                            file.write(dovecot.log().toUtf8()) >= 0 && file.flush();
            answer(ok ? "ok" : "error cannot write " + argument.toUtf8());
        } else if (verb == QLatin1String("sent")) {
            bool ok = false;
            const int n = argument.section(QLatin1Char(' '), 0, 0).toInt(&ok);
            QJsonObject envelope;
            QByteArray data;
            QFile file(argument.section(QLatin1Char(' '), 1));
            if (!ok || !sink.message(n, &envelope, &data, 60000))
                answer("error no message " + QByteArray::number(n) + " at the sink");
            else if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
                     !file.flush())
                answer("error cannot write " + file.fileName().toUtf8());
            else
                answer("ok " + QJsonDocument(envelope).toJson(QJsonDocument::Compact));
        } else if (verb == QLatin1String("count")) {
            int taken = 0;
            QJsonObject envelope;
            QByteArray data;
            while (sink.message(taken + 1, &envelope, &data, 0))
                ++taken;
            answer("ok " + QByteArray::number(taken));
        } else if (!verb.isEmpty()) {
            answer("error unknown command " + verb.toUtf8());
        }
    }
    return 0;
}
