#pragma once
// ZPOP3Store: one POP3 connection of an account. It connects through
// ZPOP3Protocol, upgrades with STLS when asked, logs in with APOP or USER
// and PASS (asking the account for a missing password), offers the
// transaction commands to its folder and sends QUIT on close, which makes
// the server remove the messages marked for deletion.
//
// A maildrop has two folders: the root (empty name, holds folders) and
// "INBOX" (holds messages), made on first lookup and kept for the store's
// life. Used by the one job thread of the command that owns it; abort()
// may come from another thread.

#include <QByteArray>
#include <QString>
#include <memory>

#include "ZMessage/store/ZStore.h"
#include "ZPOP/protocol/ZPOP3Infos.h"

class ZPOP3Folder;
class ZPOP3Protocol;

// The only folder that holds messages.
extern const QString ZPOP3InboxName;
// User-flag names: the current spelling and the older one.
extern const QString ZUserFlagHeaderOnly;
extern const QString ZUserFlagHeaderOnlyOld;

class ZPOP3Store : public ZStore {
    Z_OBJECT(ZPOP3Store)
public:
    ZPOP3Store();
    ~ZPOP3Store() override;
    static std::shared_ptr<ZPOP3Store> storeWithSession(const std::shared_ptr<ZSession> &session,
                                                        const ZURL &url);

    QString classDefaultScheme() const override { return QStringLiteral("pop"); }
    QString classDefaultSSLScheme() const override { return QStringLiteral("pops"); }
    quint16 classDefaultPort() const override { return 110; }
    quint16 classDefaultSSLPort() const override { return 995; }

    bool usesAPOP() const { return _usesAPOP; }
    void setUsesAPOP(bool uses) { _usesAPOP = uses; }

    std::shared_ptr<ZFolder> defaultFolder() override;
    // The root for "", "INBOX" in any letter case, null for anything else.
    std::shared_ptr<ZFolder> folderForName(const QString &name) override;

    // The transaction commands of the open connection. A user abort or a
    // broken connection ends the connection (postAbort) before it passes on.
    std::shared_ptr<ZPOP3MailboxInfo> stat();
    ZPOP3ListInfoList list();
    ZPOP3UIDInfoList uidl();
    QByteArray topWithMessageNumber(qint64 number, qint64 lineCount);
    QByteArray retrWithMessageNumber(qint64 number);
    void rset();
    void deleWithMessageNumber(qint64 number);

protected:
    void protocolConnect() override;
    void startTLS() override;
    void protocolAuthenticate() override;
    void protocolClose() override;

private:
    std::shared_ptr<ZPOP3Protocol> pop3Protocol() const;
    template <typename Command> auto runCommand(Command &&command);

    bool _usesAPOP = false;
    std::shared_ptr<ZPOP3Folder> _defaultFolder;
    std::shared_ptr<ZPOP3Folder> _inboxFolder;
};
