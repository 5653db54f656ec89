#pragma once
// ZAccountTerm: the search term that matches the messages of one account
// (rules, download filters and searches select by account), the accounts
// term (an OR of account terms, one criterion in the rule editor) and the
// mail account a message concerns. The term keeps the account's identifier
// and name; it finds the account by identifier, else by name, and then
// takes the found account's identifier, so a rule survives an account that
// was removed and made again under its name. Archived (class version 0)
// after the search-term base as the identifier and the name ("@", either
// nil).
//
// Any thread: m_mutex guards the identifier, which a look-up by name may
// replace.

#include <QString>
#include <memory>
#include <mutex>

#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/search/ZSearchTerm.h"

class ZAccount;
class ZMailAccount;
class ZMessage;

class ZAccountTerm : public ZSearchTerm {
    Z_OBJECT(ZAccountTerm)
public:
    // Neither identifier nor name: matches nothing.
    ZAccountTerm() = default;
    explicit ZAccountTerm(const std::shared_ptr<ZAccount> &account);
    static std::shared_ptr<ZAccountTerm> termWithAccount(const std::shared_ptr<ZAccount> &account);

    QString identifier() const;
    QString name() const;
    // The account of the shared manager with the identifier, else with the
    // name (whose identifier the term then takes); null when neither.
    std::shared_ptr<ZAccount> account() const;
    bool matchesAccount(const std::shared_ptr<ZAccount> &account) const;
    // Whether the message's session is the term's account.
    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;

    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    mutable std::mutex m_mutex;
    mutable QString _identifier; // guarded by m_mutex
    QString _name;
};

namespace ostrel {

// An OR of one account term per account, in order.
std::shared_ptr<ZSearchTerm> accountsTermWithAccounts(const QList<std::shared_ptr<ZAccount>> &accounts);
// An OR term with at least one sub-term, all of them account terms.
bool isAccountsTerm(const std::shared_ptr<ZSearchTerm> &term);
// The accounts of an accounts term that still exist, in order; empty for
// any other term.
QList<std::shared_ptr<ZAccount>> accountsOfTerm(const std::shared_ptr<ZSearchTerm> &term);

// The message's session when it is a mail account, else the first mail
// account owning one of its To, Cc, Bcc, then From addresses.
std::shared_ptr<ZMailAccount> mailAccount(const std::shared_ptr<ZMessage> &message);
std::shared_ptr<ZMailAccount> mailAccountUsingAddress(const std::shared_ptr<ZMessage> &message,
                                                      bool usesAddress);
// The same for a resend, searching From first, then To, Cc and Bcc.
std::shared_ptr<ZMailAccount> mailAccountForResend(const std::shared_ptr<ZMessage> &message);
std::shared_ptr<ZMailAccount> mailAccountForResendUsingAddress(const std::shared_ptr<ZMessage> &message,
                                                               bool usesAddress);

// The body of a new Message-ID (without angle brackets):
// "YYYYMMDDhhmmssuuuuuu.<8 hex>@<domain>" in local time, the hex from a
// securely seeded random value and the local part; the login name stands in
// for a missing local part ("unknown" when not ASCII), the host name for a
// missing domain ("localhost" when not ASCII).
QString uniqueStringWithAddrSpec(const QString &addrSpec);

} // namespace ostrel
