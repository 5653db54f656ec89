#pragma once
// ZServiceProperty: the connection settings of one mail service (a receiving
// server of an account, or an outgoing server): host, port, user, TLS type,
// certificate and host-name checks, the save-password switch, the clear-text
// login switch and the protocol trace. It builds the service URL that stores
// and transports are made from, copies its settings onto a service, and
// keeps the service's password.
//
// A password lives in memory (typed at a prompt or in a settings pane) or in
// the keychain (the Secret Service) once saved while the keychain switch of
// ZMiscProperty is on and the save switch of the service is on. It is never
// part of the stored settings: properties() leaves "Password" out, and an
// old scrambled "Password" found at load is taken into memory, dropped from
// the settings and, with the keychain on, moved into the keychain at the
// next save. With the keychain off a password stays in memory only and is
// asked again at the next launch.
//
// Any thread (a ZPropertyHolder): _propertiesLock also guards _password and
// _setsPassword. The keychain is asked with no lock held; keychain alerts
// are shown on the main thread.

#include <QString>
#include <memory>

#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/core/ZURL.h"

class ZException;
class ZKeychain;
class ZService;

class ZServiceProperty : public ZPropertyHolder {
    Z_OBJECT(ZServiceProperty)
public:
    // The stored settings. An old "UseSSL" becomes "SSLType" (1 for YES, 0
    // for NO); an old scrambled "Password" is read into memory (see above).
    // Either marks the holder modified.
    explicit ZServiceProperty(const QVariantMap &properties = {});
    ~ZServiceProperty() override;

    void getDefaultProperties(QVariantMap &defaults) const override;
    // The settings without "Password".
    QVariantMap properties() const override;
    // Clears the mark, then, when the password was set since the last save
    // and the keychain is in use: stores it in the keychain item (and drops
    // it from memory) when the save switch is on and there is one, else
    // removes the item. A keychain failure shows an alert, keeps the
    // password in memory and answers false; a cancel of the keychain is
    // silent.
    bool saveChanges() override;

    // The class's schemes and ports; abstract here.
    virtual QString classDefaultScheme() const;
    virtual QString classDefaultSSLScheme() const;
    virtual quint16 classDefaultPort() const;
    virtual quint16 classDefaultSSLPort() const;

    QString hostName() const;
    void setHostName(const QString &hostName);
    QString userName() const;
    void setUserName(const QString &userName);
    // The stored port, or defaultPort when none or 0 is stored.
    quint16 port() const;
    void setPort(quint16 port);
    void setDefaultPort();
    // The class's TLS port for TLS type 1, else its plain port.
    quint16 defaultPort() const;
    // 0 none, 1 TLS from the first byte, 2 STARTTLS.
    qint64 SSLType() const;
    void setSSLType(qint64 type);
    // The class's TLS scheme for TLS type 1, else its plain scheme.
    QString scheme() const;
    bool verifiesCertificate() const;
    void setVerifiesCertificate(bool verifies);
    bool checksHostName() const;
    void setChecksHostName(bool checks);
    bool savesPassword() const;
    void setSavesPassword(bool saves);
    // Whether a password may go to the server in clear text over a
    // connection without TLS.
    bool allowsClearTextLogin() const;
    void setAllowsClearTextLogin(bool allows);
    bool trace() const;
    void setTrace(bool trace);

    // URLWithUserName with neither: the stored user and the known password.
    // Stores and transports are made from it.
    ZURL URL() const;
    // "scheme://user:password@host:port": the given user (null: the stored
    // one) percent-encoded and, when the user is not empty, the given
    // password (null: password()) percent-encoded when it is not empty; an
    // international host in its ASCII form, an IPv6 host in brackets, and
    // the port; without a host neither host nor port. The null URL when the
    // text is not a URL.
    ZURL URLWithUserName(const QString &userName, const QString &password) const;
    // The URL that names the keychain item: the stored user, no password.
    ZURL keychainItemURL() const;

    // The password in memory; else, with the keychain and the save switch
    // on, the keychain's; else null.
    QString password() const;
    // Keeps a copy in memory (null forgets it) and announces a change; the
    // next saveChanges takes it to the keychain.
    void setPassword(const QString &password);
    // From memory (false) or from the keychain (true). A keychain failure
    // shows an alert and gives null; a cancel gives null silently.
    QString passwordUsingKeychain(bool usesKeychain) const;

    // The keychain switch changed from oldValue: the password is looked up
    // where it was kept until now and kept in memory, marked for the next
    // save. Run by the holder's own observation of the switch and by the
    // managers before they save; running it twice does no harm.
    void keychainPropertyDidChange(bool oldValue);

    // Copies the connection switches onto a service made from URL(): save
    // password, TLS type, certificate and host-name checks, clear-text login
    // and the trace (on when set here, or when the program is active and
    // exactly Shift and Alt are held on the main thread).
    void configureService(ZService &service) const;

    // The keychain passwords go to: ZKeychain::defaultKeychain unless
    // replaced (tests); null restores it.
    static std::shared_ptr<ZKeychain> keychain();
    static void setKeychain(const std::shared_ptr<ZKeychain> &keychain);

protected:
    // Shows a keychain alert: at once on the main thread, else posted to it.
    static void exceptionDidOccurWithTitle(const QString &title, const QString &message);
    // The alert of a keychain failure; a missing keychain is shown once per
    // process and only logged afterwards.
    static void reportKeychainFailure(const QString &title, const ZException &e);

private:
    // The old scrambled "Password", read with the host name as key and
    // dropped from the settings.
    void takeOldPassword();
    static bool usesKeychain();

    QString _password;          // guarded by _propertiesLock
    bool _setsPassword = false; // guarded by _propertiesLock
};

namespace ostrel {

// The text of a URL for logs and alerts, without its password.
QString loggableURLString(const ZURL &url);

// Whether the program is active and exactly Shift and Alt are held; false
// off the main thread.
bool isTraceChordHeld();

} // namespace ostrel
