/*
 * Translates between IMAP flag lists and flag objects, with two replaceable tables that map
 * keywords to user flags and back. A received list is cut into tokens; known backslash flags
 * become bits and the rest become user flags, translated if the caller asks for it. Writing starts
 * with the system flags in a fixed order, then adds the user flags and leaves out words that IMAP
 * could not carry as atoms. Readers take a reference to a table under the lock and then use it
 * without the lock.
 */
#include "ZIMAP/wire/ZIMAPFlags.h"

#include "Platform/core/ZLog.h"
#include "ZBasic/support/ZCollectionCallbacks.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <mutex>

namespace {

using KeywordTable = ZBDictionary<ZBCaseInsensitiveStringKeyDictionaryCallbacks, QString>;
using TableRef = std::shared_ptr<const KeywordTable>;

// Guards the two pointers, not the tables behind them: a table is not changed once it is
// installed.
std::mutex s_tablesMutex;
TableRef s_userFlags; // keyword to user flag; guarded by s_tablesMutex
TableRef s_keywords;  // user flag to keyword; guarded by s_tablesMutex

// The reference returned keeps the table alive, so the caller can go on reading it even if another
// thread installs a new one meanwhile.
TableRef snapshot(const TableRef &table)
{
    std::lock_guard<std::mutex> lock(s_tablesMutex);
    return table;
}

// The new table is built before the lock is taken, so readers wait only for the pointer to be
// exchanged. No entries at all install a null pointer, which look-ups treat as no translation.
void install(TableRef &table, const QHash<QString, QString> &entries)
{
    TableRef made;
    if (!entries.isEmpty()) {
        auto fresh = std::make_shared<KeywordTable>();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (!it.key().isNull())
                fresh->insert_or_assign(it.key(), it.value());
        made = std::move(fresh);
    }
    std::lock_guard<std::mutex> lock(s_tablesMutex);
    table = std::move(made);
}

// A null string means there is no entry. Callers test for null and not for empty, so an entry with
// an empty text still counts as found.
QString lookUp(const TableRef &table, const QString &key)
{
    if (!table)
        return QString();
    const auto it = table->find(key);
    return it == table->end() ? QString() : it->second;
}

struct SystemFlagName {
    quint32 bit;
    const char *name;
};

// The order lists are written in.
constexpr SystemFlagName systemFlagNames[] = {
    {ZFlags::Answered, "\\Answered"}, {ZFlags::Flagged, "\\Flagged"}, {ZFlags::Deleted, "\\Deleted"},
    {ZFlags::Seen, "\\Seen"},         {ZFlags::Draft, "\\Draft"},     {ZFlags::Recent, "\\Recent"},
    {ZFlags::AnyKeyword, "\\*"},
};

char upperInIMAPFlags(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// The system bit of a token that begins with a backslash, or 0 for a keyword.
quint32 systemBitOf(QByteArrayView token)
{
    // A backslash on its own has no letter to go by and is treated as a keyword.
    if (token.size() < 2 || token[0] != '\\')
        return 0;
    // The first letter decides, in either case, so "\Seen" and "\s" both give Seen. D needs a
    // second letter to tell Deleted from Draft.
    switch (upperInIMAPFlags(token[1])) {
    case '*':
        return ZFlags::AnyKeyword;
    case 'A':
        return ZFlags::Answered;
    case 'F':
        return ZFlags::Flagged;
    case 'R':
        return ZFlags::Recent;
    case 'S':
        return ZFlags::Seen;
    case 'D':
        if (token.size() > 2 && upperInIMAPFlags(token[2]) == 'E')
            return ZFlags::Deleted;
        if (token.size() > 2 && upperInIMAPFlags(token[2]) == 'R')
            return ZFlags::Draft;
        return 0;
    // An unknown backslash word is not lost: it goes on as a user flag with its backslash.
    default:
        return 0;
    }
}

// Fills both results as it goes, so after a false answer they may hold part of the list and must
// not be used.
bool parseFlagList(QByteArrayView bytes, ZIMAPKeywords keywords, quint32 &systemFlags,
                   QStringList &userFlags)
{
    if (!bytes.data() || bytes.isEmpty()) {
        ZLog("*** FLAGS parse error: response not found");
        return false;
    }
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n && bytes[i] == ' ')
        ++i;
    if (i >= n || bytes[i] != '(') {
        ZLog("*** FLAGS parse error: missing '(' at start");
        return false;
    }
    ++i;
    // Fetched once, so a whole list is translated with the same table. Without translation the
    // table stays null and each look-up answers null, which keeps the words as sent.
    const TableRef table = keywords == ZIMAPKeywords::Replaced ? snapshot(s_userFlags) : nullptr;
    for (;;) {
        while (i < n && bytes[i] == ' ')
            ++i;
        if (i >= n) {
            ZLog("*** FLAGS parse error: missing ')' at end");
            return false;
        }
        // The list ends at the first closing bracket; text after it is ignored.
        if (bytes[i] == ')')
            return true;
        const qsizetype start = i;
        while (i < n && bytes[i] != ' ' && bytes[i] != ')')
            ++i;
        const QByteArrayView token = bytes.sliced(start, i - start);
        if (const quint32 bit = systemBitOf(token)) {
            systemFlags |= bit;
            continue;
        }
        // A decoder for each token keeps an error in one from marking the next. A token that is
        // not valid UTF-8 is skipped, and the others are kept.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString keyword = utf8(token);
        if (utf8.hasError())
            continue;
        const QString translated = lookUp(table, keyword);
        userFlags.append(translated.isNull() ? keyword : translated);
    }
}

void leaveOut(const QString &keyword)
{
    ZLog("*** FLAGS: keyword '%@' is not an IMAP atom; left out", keyword);
}

QString joined(QStringList items)
{
    return QLatin1Char('(') + items.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

namespace zimap {

QString flagsDataItemName()
{
    return QStringLiteral("FLAGS");
}

void IMAP_setUserFlags(const QHash<QString, QString> &keywordToUserFlag)
{
    install(s_userFlags, keywordToUserFlag);
}

void IMAP_setKeywords(const QHash<QString, QString> &userFlagToKeyword)
{
    install(s_keywords, userFlagToKeyword);
}

// Null means the text was no list; "()" is a valid list and gives an object without flags.
ZFlags::Ref flagsWithBytes(QByteArrayView bytes, ZIMAPKeywords keywords)
{
    quint32 systemFlags = 0;
    QStringList userFlags;
    if (!parseFlagList(bytes, keywords, systemFlags, userFlags))
        return nullptr;
    return ZFlags::flagsWithSystemFlags(systemFlags, userFlags);
}

ZFlags::Ref flagsWithFlagList(const QString &flagList)
{
    if (flagList.isNull()) {
        ZLog("*** FLAGS parse error: response not found");
        return nullptr;
    }
    // The temporary UTF-8 bytes live until the call returns, which is as long as the view of them
    // is needed.
    return flagsWithBytes(flagList.toUtf8(), ZIMAPKeywords::AsSent);
}

bool isIMAPKeyword(QStringView keyword)
{
    // Needs its own test, because all_of answers true for an empty range.
    if (keyword.isEmpty())
        return false;
    return std::all_of(keyword.begin(), keyword.end(), [](QChar c) {
        const char16_t u = c.unicode();
        // Lets through printable ASCII without the space, so "$Forwarded" passes while "my flag"
        // and accented letters do not.
        if (u < 0x21 || u > 0x7E)
            return false;
        switch (u) {
        case '(':
        case ')':
        case '{':
        case ']':
        case '%':
        case '*':
        case '"':
        case '\\':
            return false;
        default:
            return true;
        }
    });
}

// Writes what the object holds, including \Recent and \*, and does not translate user flags to
// keywords. Without any flags the result is "()".
QString IMAP_flagList(const ZFlags &flags)
{
    QStringList items;
    for (const SystemFlagName &f : systemFlagNames)
        if (flags.systemFlags() & f.bit)
            items.append(QLatin1String(f.name));
    for (const QString &name : flags.userFlags()) {
        if (isIMAPKeyword(name))
            items.append(name);
        else
            leaveOut(name);
    }
    return joined(items);
}

QString IMAP_flagListWithAvailableFlags(const ZFlags &flags, const ZFlags *availableFlags)
{
    QStringList items;
    // \Recent is for the server to set, and \* is a statement about a mailbox rather than a flag
    // of a message, so neither is written here.
    for (const SystemFlagName &f : systemFlagNames)
        if ((flags.systemFlags() & f.bit) && f.bit != ZFlags::Recent && f.bit != ZFlags::AnyKeyword)
            items.append(QLatin1String(f.name));

    // Both tables are fetched before the loop, so an install during it does not affect the flags
    // still to come.
    const TableRef keywords = snapshot(s_keywords);
    const TableRef userFlags = snapshot(s_userFlags);
    auto add = [&items](const QString &keyword) {
        if (isIMAPKeyword(keyword))
            items.append(keyword);
        else
            leaveOut(keyword);
    };
    for (const QString &flag : flags.userFlags()) {
        const QString keyword = lookUp(keywords, flag);
        // A flag with no entry in the table serves as its own keyword.
        if (keyword.isNull()) {
            add(flag);
            continue;
        }
        // Without a list of the mailbox's flags there is nothing to choose by, and the installed
        // keyword is written.
        if (!availableFlags) {
            add(keyword);
            continue;
        }
        bool written = false;
        if (availableFlags->containsUserFlag(keyword)) {
            add(keyword);
            written = true;
        }
        // The mailbox may already use another keyword for the same flag.
        QStringList aliases;
        // Suppose a flag has the keyword w1, and the table maps both w1 and w2 to it. A mailbox
        // that has only w2 gets w2, one that has both gets w1 and w2, and one that has neither
        // gets w1 from the fallback below.
        if (userFlags)
            for (const auto &[alias, name] : *userFlags)
                if (ZBCaseInsensitiveStringIsEqual(name, flag) &&
                    !ZBCaseInsensitiveStringIsEqual(alias, keyword) &&
                    availableFlags->containsUserFlag(alias))
                    aliases.append(alias);
        // Sorted so that the result does not depend on the order in which the table is walked.
        aliases.sort();
        for (const QString &alias : aliases) {
            add(alias);
            written = true;
        }
        if (!written)
            add(keyword);
    }
    return joined(items);
}

QString flagsItemDescription(const ZFlags &flags)
{
    return QStringLiteral("FLAGS ") + IMAP_flagList(flags);
}

} // namespace zimap
