/*
 * Keeps internet passwords in the desktop's Secret Service through libsecret's blocking calls.
 * Each operation turns the item into an attribute table, which together with the schema selects
 * the stored entry, and makes its call with no cancellable. Errors go through statusOf, which also
 * frees them. Add and modify share store; add looks the item up first.
 */
#include "Platform/keychain/ZSecretStore.h"

#include "Platform/core/ZLog.h"

#include <libsecret/secret.h>

#include <cstring>

namespace {
// The attribute names and types here must agree with what attributesOf puts in the table. Renaming
// one would leave passwords already stored under the old name unfound. The null name ends the
// list.
const SecretSchema *schema()
{
    static const SecretSchema s = {
        "org.ostrel.InternetPassword",
        SECRET_SCHEMA_NONE,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"security-domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"path", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"protocol", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"authentication-type", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// The attribute table of an item; freed with g_hash_table_unref.
GHashTable *attributesOf(const ZKeychainItemAttributes &item)
{
    // The table frees its keys and values with g_free, so everything inserted must be a fresh GLib
    // allocation, never a literal or a QByteArray's buffer.
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    auto text = [&](const char *key, const QByteArray &value) {
        g_hash_table_insert(table, g_strdup(key), g_strndup(value.constData(), gsize(value.size())));
    };
    // libsecret takes attribute values as strings, integers included, so port 443 goes in as
    // "443".
    auto number = [&](const char *key, qint64 value) {
        g_hash_table_insert(table, g_strdup(key), g_strdup_printf("%d", int(value)));
    };
    // Empty texts and zero numbers are inserted too. Leaving them out would widen the match: a
    // lookup without a path could then find an entry stored for some path.
    text("server", item.server);
    text("security-domain", item.securityDomain);
    text("account", item.account);
    text("path", item.path);
    number("port", item.port);
    // The protocol codes and the authentication type all fit in 31 bits.
    number("protocol", qint32(item.protocol));
    number("authentication-type", qint32(item.authenticationType));
    return table;
}

// Ties the table's reference to a scope, so the early returns on error release it as well. Copying
// is deleted because two copies would drop the same reference twice.
struct Attributes {
    explicit Attributes(const ZKeychainItemAttributes &item) : table(attributesOf(item)) {}
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;
    GHashTable *table;
};

// Maps a failure of the service to a status, logging its text (which never
// holds a secret).
qint32 statusOf(GError *error, const char *operation)
{
    // The status for errors not recognised below. A locked collection counts as cancelled by the
    // user, and any D-Bus error as having no keychain.
    qint32 status = ZKeychainStatus::InternalComponent;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        status = ZKeychainStatus::UserCanceled;
    else if (error->domain == G_DBUS_ERROR || g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT))
        status = ZKeychainStatus::NoDefaultKeychain;
    ZLog("Secret Service %s failed: %s", operation, error->message);
    // Takes over the caller's error, which must not be null or used again; its message has to be
    // logged before this.
    g_error_free(error);
    return status;
}

// The label is for people to read and takes no part in matching: account "user" on server "host"
// gives "user@host", and without an account just "host".
QByteArray labelOf(const ZKeychainItemAttributes &item)
{
    return item.account.isEmpty() ? item.server : item.account + '@' + item.server;
}

qint32 store(const ZKeychainItemAttributes &item, const QByteArray &password, const char *operation)
{
    Attributes attributes(item);
    // The text interface wants a terminated string; the copy is wiped after.
    gchar *secret = g_strndup(password.constData(), gsize(password.size()));
    GError *error = nullptr;
    // The label's temporary lives until the end of this full expression, so its constData stays
    // valid during the call.
    const gboolean ok = secret_password_storev_sync(schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                    labelOf(item).constData(), secret, nullptr, &error);
    // Comes before the error check so that the copy is wiped and freed on failure too.
    secret_password_wipe(secret);
    g_free(secret);
    if (error)
        return statusOf(error, operation);
    return ok ? ZKeychainStatus::Success : ZKeychainStatus::InternalComponent;
}
} // namespace

qint32 ZSecretStore::findInternetPassword(const ZKeychainItemAttributes &item, QByteArray *password)
{
    Attributes attributes(item);
    GError *error = nullptr;
    gchar *secret = secret_password_lookupv_sync(schema(), attributes.table, nullptr, &error);
    if (error)
        return statusOf(error, "lookup");
    // Null without an error means that nothing matched, which is not a failure of the service and
    // is not logged.
    if (!secret)
        return ZKeychainStatus::ItemNotFound;
    // Copies the text before the buffer is freed below. On the other outcomes *password is left
    // untouched.
    if (password)
        *password = QByteArray(secret, qsizetype(std::strlen(secret)));
    secret_password_free(secret); // wipes the buffer
    return ZKeychainStatus::Success;
}

qint32 ZSecretStore::addInternetPassword(const ZKeychainItemAttributes &item, const QByteArray &password)
{
    // The service replaces an item with equal attributes; an add must not.
    const qint32 found = findInternetPassword(item, nullptr);
    if (found == ZKeychainStatus::Success)
        return ZKeychainStatus::DuplicateItem;
    // A failed lookup, for instance in a locked collection, leaves it unknown whether the item
    // exists, so its status is passed on and nothing is stored.
    if (found != ZKeychainStatus::ItemNotFound)
        return found;
    return store(item, password, "store");
}

qint32 ZSecretStore::modifyInternetPassword(const ZKeychainItemAttributes &item, const QByteArray &password)
{
    // Uses the same replacement by equal attributes that add has to guard against.
    return store(item, password, "change");
}

qint32 ZSecretStore::deleteInternetPassword(const ZKeychainItemAttributes &item)
{
    Attributes attributes(item);
    GError *error = nullptr;
    // False without an error means that no entry matched.
    const gboolean removed = secret_password_clearv_sync(schema(), attributes.table, nullptr, &error);
    if (error)
        return statusOf(error, "delete");
    return removed ? ZKeychainStatus::Success : ZKeychainStatus::InvalidItemRef;
}
