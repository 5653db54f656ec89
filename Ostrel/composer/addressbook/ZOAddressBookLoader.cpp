/*
 * Loads the address book plug-in at most once per state and answers its classes by name. Each
 * lookup takes the current LoaderState, runs the load through its once-flag, then answers from a
 * cache of atomic class pointers or asks the bundle support and fills the cache. The mutex guards
 * only which state is current, so the loading itself runs without it.
 */
#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZBundleExtensions.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

const QString bundleName = QStringLiteral("ZAddressBook");
const QString principalClassKey = QStringLiteral("NSPrincipalClass");
const QString defaultPrincipalClass = QStringLiteral("ABAddressBook");

// Indexes both classNames and LoaderState::classes, so the names must stay in this order and
// LookupCount last.
enum Lookup { AddressBook, Person, Group, AddressPicker, EntryPanel, LookupCount };
const char *const classNames[LookupCount] = {"ABAddressBook", "ABPerson", "ABGroup", "ZABAddressPicker",
                                             "ZABEntryPanel"};

struct LoaderState {
    QString plugInsFolder; // empty: the main bundle's
    std::once_flag attempt;
    bool loaded = false; // written once, inside attempt
    std::array<std::atomic<ZClass *>, LookupCount> classes{};
};

std::mutex s_stateMutex;
std::shared_ptr<LoaderState> &stateSlot() // guarded by s_stateMutex
{
    // Allocated and never freed, so a lookup during program exit still finds a state.
    static auto *const slot = new std::shared_ptr<LoaderState>(std::make_shared<LoaderState>());
    return *slot;
}

std::shared_ptr<LoaderState> currentState()
{
    std::lock_guard lock(s_stateMutex);
    return stateSlot();
}

QString plugInsFolder(const LoaderState &state)
{
    return state.plugInsFolder.isEmpty() ? ZBundle::mainBundle()->builtInPlugInsPath() : state.plugInsFolder;
}

// Reading loaded needs no lock: call_once makes each caller wait for, and see, the finished
// attempt. One that finds no bundle counts as finished too.
bool load(LoaderState &state)
{
    std::call_once(state.attempt, [&state] {
        const QString folder = plugInsFolder(state);
        const auto bundle = zb::pluginBundleNamed(bundleName, folder);
        if (!bundle) {
            ZLog("The address book plug-in %@ is not in %@: there is no address book", bundleName, folder);
            return;
        }
        QString principal = bundle->objectForInfoDictionaryKey(principalClassKey).toString();
        if (principal.isEmpty())
            principal = defaultPrincipalClass;
        // A program that does not load is logged by the bundle loader.
        state.loaded = zb::pluginClassNamed(principal, bundleName, folder) != nullptr;
    });
    return state.loaded;
}

ZClass *lookup(Lookup which)
{
    // The copied pointer keeps the state alive while resetAddressBookLoader puts another in its
    // place.
    const auto state = currentState();
    if (!load(*state))
        return nullptr;
    if (ZClass *known = state->classes[which].load())
        return known;
    ZClass *found = zb::pluginClassNamed(QLatin1String(classNames[which]), bundleName, plugInsFolder(*state));
    // Only a class that was found is kept; a missing one is asked for again at each call.
    if (found)
        state->classes[which].store(found);
    return found;
}

} // namespace

bool ZOLoadAddressBookBundle()
{
    return load(*currentState());
}

ZClass *ZOABAddressBookClass()
{
    return lookup(AddressBook);
}

ZClass *ZOABPersonClass()
{
    return lookup(Person);
}

ZClass *ZOABGroupClass()
{
    return lookup(Group);
}

ZClass *ZOABAddressPickerClass()
{
    return lookup(AddressPicker);
}

ZClass *ZOABEntryPanelClass()
{
    return lookup(EntryPanel);
}

QString ZOAddressBookApplicationName()
{
    return zb::ZB_objectForInfoDictionaryKey(*ZBundle::mainBundle(), QStringLiteral("ZAddressBookApplication"))
        .toString();
}

namespace ostrel {

void resetAddressBookLoader(const QString &folder)
{
    // A once_flag cannot be set back, so loading again takes a whole new state.
    auto fresh = std::make_shared<LoaderState>();
    fresh->plugInsFolder = folder;
    std::lock_guard lock(s_stateMutex);
    stateSlot() = std::move(fresh);
}

} // namespace ostrel
