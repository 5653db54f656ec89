#pragma once
// What the tests of the mail-application import and of its panel share:
// message files as the mail application writes them, and a data directory
// holding them in each shape the search and the import must handle.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <gtest/gtest.h>

#include "Ostrel/commands/transfer/ZMailAppMailboxes.h"

inline const QByteArray emlxPlist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n";

// A message with the subject, its body padded so that the whole is size
// bytes long (when size is given).
inline QByteArray emlxMail(const QByteArray &subject, qsizetype size = 0)
{
    QByteArray mail = "From: Ann <ann@example.org>\r\nSubject: " + subject + "\r\n\r\n";
    QByteArray body = "Body of " + subject + "\r\n";
    if (size > mail.size() + body.size())
        body.prepend(QByteArray(size - mail.size() - body.size(), 'x'));
    return mail + body;
}

inline QByteArray emlxBytes(const QByteArray &mail, const QByteArray &padding = "\n", const QByteArray &trailer = emlxPlist)
{
    return QByteArray::number(mail.size()) + padding + mail + trailer;
}

inline void writeEmlxFixture(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A data directory as the mail application leaves it: an older version
// folder V2 beside the V3 that counts, a work mailbox with numbered files
// (one with a cut-off trailer) and a nested one, a folder inside a bundle
// holding a bundle that is not listed, an old mailbox with an mbox file, an
// empty one, one with nothing, and an IMAP account's copy.
inline QString writeMailAppData(const QString &root)
{
    const QString v3 = root + QStringLiteral("/V3");
    const QString work = v3 + QStringLiteral("/Mailboxes/Work.mbox");
    writeEmlxFixture(root + QStringLiteral("/V2/Stale.mbox/Messages/1.emlx"), emlxBytes(emlxMail("stale")));
    writeEmlxFixture(work + QStringLiteral("/Messages/10.emlx"), emlxBytes(emlxMail("ten")));
    writeEmlxFixture(work + QStringLiteral("/Messages/9.emlx"), emlxBytes(emlxMail("nine"), "   \r\n"));
    writeEmlxFixture(work + QStringLiteral("/Messages/100.emlx"), emlxBytes(emlxMail("hundred"), ""));
    writeEmlxFixture(work + QStringLiteral("/Messages/11.emlx"), emlxBytes(emlxMail("cut"), "\n", "<?xml"));
    writeEmlxFixture(work + QStringLiteral("/Messages/Info.plist"), emlxPlist);
    writeEmlxFixture(work + QStringLiteral("/Sub.mbox/Messages/1.emlx"), emlxBytes(emlxMail("sub")));
    writeEmlxFixture(work + QStringLiteral("/Data/Deep.mbox/Messages/1.emlx"), emlxBytes(emlxMail("deep")));
    writeEmlxFixture(v3 + QStringLiteral("/Old.mbox/mbox"),
                     "From ann@example.org Mon Jan  1 09:00:00 2007\nSubject: old one\nStatus: RO\n\nfirst\n\n"
                     "From ann@example.org Mon Jan  1 09:00:00 2007\nSubject: old two\n\nsecond\n");
    writeEmlxFixture(v3 + QStringLiteral("/Empty.mbox/mbox"), QByteArray());
    QDir().mkpath(v3 + QStringLiteral("/Nothing.mbox"));
    writeEmlxFixture(v3 + QStringLiteral("/IMAP-ann@example.org/INBOX.mbox/Messages/1.emlx"), emlxBytes(emlxMail("imap")));
    return v3;
}

inline QStringList emlxRowNames(const QList<ZMailboxRow> &rows)
{
    QStringList names;
    for (const ZMailboxRow &row : rows)
        names << (row.selected ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + row.displayName;
    return names;
}
