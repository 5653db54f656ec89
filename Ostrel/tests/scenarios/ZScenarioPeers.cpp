// The servers a scenario talks to, for the scenario driver (a separate
// process in another language): a private Dovecot with the user "alice"
// (password "secret1"). It prints one JSON line with the ports and paths,
// then reads commands, one a line, and answers each with one line:
//   seed N         puts N plain messages into alice's INBOX ("ok N")
//   add PATH       puts the message file at PATH into alice's INBOX ("ok")
//   log PATH       writes the server's log to PATH ("ok")
// End of input, SIGTERM or SIGINT stop the servers and end the process.
#include "TestSupport/ZDovecotServer.h"

#include <QByteArray>
#include <QCoreApplication>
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
    QJsonObject state{{QStringLiteral("imap"), dovecot.imapPort()},
                      {QStringLiteral("imaps"), dovecot.imapsPort()},
                      {QStringLiteral("pop3"), dovecot.pop3Port()},
                      {QStringLiteral("pop3s"), dovecot.pop3sPort()},
                      {QStringLiteral("anchors"), dovecot.anchorsPath()},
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
        } else if (verb == QLatin1String("log")) {
            QFile file(argument);
            const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                            file.write(dovecot.log().toUtf8()) >= 0;
            answer(ok ? "ok" : "error cannot write " + argument.toUtf8());
        } else if (!verb.isEmpty()) {
            answer("error unknown command " + verb.toUtf8());
        }
    }
    return 0;
}
