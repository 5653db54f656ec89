/*
 * Lets a search refer to an account by identifier and name instead of by pointer, so that the term
 * can be archived and looked up again in the shared account manager at each use. The free
 * functions build and take apart OR terms made of such terms, and choose the mail account for a
 * message from its session or, failing that, its addresses. The last one makes a unique string
 * from the time, a random hash and a domain.
 */
#include "Ostrel/accounts/ZAccountTerm.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZMessage/addresses/ZAddressQuoting.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZSearchTermCoding.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSysInfo>
#include <chrono>
#include <pwd.h>
#include <unistd.h>

Z_DEFINE_CLASS(ZAccountTerm, ZSearchTerm, 0) {}

ZAccountTerm::ZAccountTerm(const std::shared_ptr<ZAccount> &account)
{
    // A term for a null account keeps both strings null; the manager finds nothing for null, so
    // the term matches no account.
    if (!account) return;
    _identifier = account->identifier();
    _name = account->name();
}

std::shared_ptr<ZAccountTerm> ZAccountTerm::termWithAccount(const std::shared_ptr<ZAccount> &account)
{
    return std::make_shared<ZAccountTerm>(account);
}

QString ZAccountTerm::identifier() const
{
    // Needed even in a const getter, because account() can rewrite _identifier during a look-up.
    std::lock_guard lock(m_mutex);
    return _identifier;
}

QString ZAccountTerm::name() const
{
    // Set by the constructor and initWithCoder but not by look-ups, so it is read without m_mutex.
    return _name;
}

std::shared_ptr<ZAccount> ZAccountTerm::account() const
{
    const auto manager = ZAccountManager::sharedAccountManager();
    if (auto byIdentifier = manager->accountWithIdentifier(identifier())) return byIdentifier;
    // Reached when no account has the identifier, for example after an account was set up anew
    // under its old name.
    auto byName = manager->accountWithName(_name);
    if (!byName) return nullptr;
    std::lock_guard lock(m_mutex);
    // Remembers the account found by name, so the next look-up succeeds by identifier and still
    // does if the account is renamed. The lock covers just this assignment, not the manager's
    // search.
    _identifier = byName->identifier();
    return byName;
}

bool ZAccountTerm::matchesAccount(const std::shared_ptr<ZAccount> &account) const
{
    // The parameter hides the method of the same name, hence this->. A term whose account is gone
    // matches nothing, not even null.
    const auto mine = this->account();
    return mine && account && mine->isEqual(*account);
}

bool ZAccountTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    if (!message) return false;
    // A message without a session, or with one that is not an account, matches no account term.
    const auto session = std::dynamic_pointer_cast<ZAccount>(message->session());
    return session && matchesAccount(session);
}

void ZAccountTerm::encodeWithCoder(ZArchiver &coder) const
{
    // The order is the archive format: base class, identifier, name. initWithCoder must read in
    // the same order. Null strings are written as empty variants, which keeps them distinct from
    // empty text.
    ZSearchTerm::encodeWithCoder(coder);
    const QString id = identifier();
    coder.encodeObject(id.isNull() ? QVariant() : QVariant(id));
    coder.encodeObject(_name.isNull() ? QVariant() : QVariant(_name));
}

void ZAccountTerm::initWithCoder(ZUnarchiver &coder)
{
    ZSearchTerm::initWithCoder(coder);
    const QString id = zm::decodeTermString(coder, *this, "the account identifier is not a string");
    {
        std::lock_guard lock(m_mutex);
        _identifier = id;
    }
    _name = zm::decodeTermString(coder, *this, "the account name is not a string");
}

namespace ostrel {

std::shared_ptr<ZSearchTerm> accountsTermWithAccounts(const QList<std::shared_ptr<ZAccount>> &accounts)
{
    ZSearchTermList terms;
    // A null account still yields a term, one that matches nothing. An empty list yields a result
    // that isAccountsTerm rejects.
    for (const auto &account : accounts)
        terms << ZAccountTerm::termWithAccount(account);
    return ZOrTerm::termWithTerms(terms);
}

bool isAccountsTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    const auto orTerm = std::dynamic_pointer_cast<ZOrTerm>(term);
    // An OR without terms is refused here, since the loop below would otherwise accept it. A
    // single term of another kind also makes the answer false.
    if (!orTerm || !orTerm->terms() || orTerm->terms()->isEmpty()) return false;
    for (const auto &sub : *orTerm->terms())
        if (!std::dynamic_pointer_cast<ZAccountTerm>(sub)) return false;
    return true;
}

QList<std::shared_ptr<ZAccount>> accountsOfTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    QList<std::shared_ptr<ZAccount>> accounts;
    // This check is what permits the unchecked static casts below.
    if (!isAccountsTerm(term)) return accounts;
    // Terms whose account no longer exists are dropped, so the result can be shorter than the term
    // list. Two terms that lead to one account list it twice.
    for (const auto &sub : *std::static_pointer_cast<ZOrTerm>(term)->terms())
        if (auto account = std::static_pointer_cast<ZAccountTerm>(sub)->account()) accounts << account;
    return accounts;
}

namespace {
std::shared_ptr<ZMailAccount> mailAccountByAddresses(const std::shared_ptr<ZMessage> &message,
                                                     bool fromFirst)
{
    using Type = ZMessage::RecipientType;
    QList<ZInetAddressList> lists{message->recipientsForType(Type::To),
                                  message->recipientsForType(Type::Cc),
                                  message->recipientsForType(Type::Bcc)};
    // The first list with a match wins. For a message from A's address to B's, both being accounts
    // here, resending picks A and the other case picks B. The message must not be null.
    if (fromFirst) lists.prepend(message->fromAddresses());
    else lists.append(message->fromAddresses());
    const auto manager = ZAccountManager::sharedAccountManager();
    for (const ZInetAddressList &list : lists)
        if (auto found = manager->mailAccountWithAddresses(list)) return found;
    return nullptr;
}
} // namespace

std::shared_ptr<ZMailAccount> mailAccountUsingAddress(const std::shared_ptr<ZMessage> &message,
                                                      bool usesAddress)
{
    if (!message) return nullptr;
    if (!usesAddress) return std::dynamic_pointer_cast<ZMailAccount>(message->session());
    return mailAccountByAddresses(message, false);
}

std::shared_ptr<ZMailAccount> mailAccount(const std::shared_ptr<ZMessage> &message)
{
    // The account that holds the message takes precedence; addresses are tried only when its
    // session is no mail account.
    if (auto own = mailAccountUsingAddress(message, false)) return own;
    return mailAccountUsingAddress(message, true);
}

std::shared_ptr<ZMailAccount> mailAccountForResendUsingAddress(const std::shared_ptr<ZMessage> &message,
                                                               bool usesAddress)
{
    if (!message) return nullptr;
    if (!usesAddress) return std::dynamic_pointer_cast<ZMailAccount>(message->session());
    return mailAccountByAddresses(message, true);
}

std::shared_ptr<ZMailAccount> mailAccountForResend(const std::shared_ptr<ZMessage> &message)
{
    // Differs from mailAccount in the fallback alone, where the sender's addresses are tried
    // before the recipients'.
    if (auto own = mailAccountForResendUsingAddress(message, false)) return own;
    return mailAccountForResendUsingAddress(message, true);
}

namespace {
bool isASCII(const QString &text)
{
    // Empty text counts as ASCII, so callers test for emptiness separately.
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

QString loginName()
{
    // getpwuid returns storage that a later call may overwrite, so the name is copied at once. A
    // user without an entry falls back to USER, which may be unset and give an empty name.
    if (const passwd *entry = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(entry->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}
} // namespace

QString uniqueStringWithAddrSpec(const QString &addrSpec)
{
    QString wire;
    if (!addrSpec.isEmpty()) {
        try {
            wire = QString::fromLatin1(ZEncodeAddrSpec(addrSpec));
        } catch (const ZException &e) {
            // Only these two failures are tolerated; other exceptions go on to the caller.
            if (e.name() != ZCharsetNotFoundException && e.name() != ZInvalidAddressException) throw;
            ZLog("%@: %@", QStringLiteral("+[NSString(ZAccountExtensions) uniqueStringWithAddrSpec:]"),
                 e.reason());
            // Parts that are not ASCII fall back to the login and host names below.
            wire = addrSpec;
        }
    }
    QString local = wire;
    QString domain;
    // Without an @ the whole text is the local part and the domain comes from the host name. The
    // two parts fall back separately: a local part that is not ASCII is replaced while an ASCII
    // domain is kept.
    const qsizetype at = wire.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        local = wire.left(at);
        domain = wire.mid(at + 1);
    }
    if (local.isEmpty() || !isASCII(local)) {
        const QString login = loginName();
        local = !login.isEmpty() && isASCII(login) ? login : QStringLiteral("unknown");
    }
    if (domain.isEmpty() || !isASCII(domain)) {
        const QString host = QSysInfo::machineHostName();
        domain = !host.isEmpty() && isASCII(host) ? host : QStringLiteral("localhost");
    }
    const quint32 random = QRandomGenerator::system()->generate();
    // The local part is ASCII by now, so toLatin1 loses nothing. It enters the result only through
    // this hash, of which 8 digits are used.
    const QString hash = zb::hexDigestUsingAlgorithm(
        zFormat("%08lx%@", qint64(random), local).toLatin1(), QStringLiteral("md5"));
    // The clock is read once and split into seconds and microseconds. With two readings the second
    // could turn over in between and the parts would not belong together.
    const qint64 sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(sinceEpoch / 1000);
    const QDate d = now.date();
    const QTime t = now.time();
    const qint64 micro = sinceEpoch % 1000000;
    // Fixed widths keep the time part at 20 digits for four-digit years: 14 down to the second,
    // then 6, so that 4211 microseconds become 004211.
    return zFormat("%04d%02d%02d%02d%02d%02d%06ld.%@@%@", d.year(), d.month(), d.day(), t.hour(),
                   t.minute(), t.second(), micro, hash.left(8), domain);
}

} // namespace ostrel
