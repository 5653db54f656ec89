#pragma once
// The information and the code of bundles: the translated information
// dictionary, functions exported by a bundle's program, and the plug-ins the
// program carries in its built-in plug-ins folder.
//
// Any thread. Loading a bundle's program is serialised by one lock, and
// loaded code stays loaded for the life of the process, so function pointers
// and classes taken from it stay valid.

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class ZBundle;
class ZClass;

namespace zb {

QVariantMap ZB_localizedInfoDictionary(const ZBundle &bundle);
// The translated value for the key when there is one, else the plain one.
QVariant ZB_objectForInfoDictionaryKey(const ZBundle &bundle, const QString &key);

// The function the bundle's program exports under the name, loading the
// program when it is not loaded yet. Null when the bundle names no program,
// the program does not load (logged) or exports no such function. A program
// that registers a class under a name already taken fails to load (logged),
// now and on every later try. A program is refused (logged, and tried again
// next time) when it lies outside its bundle, or when it or a folder from it
// up to the folder holding the bundle is writable by its group or others.
void *ZB_functionPointerForName(const ZBundle &bundle, const QString &name);

// The plug-in bundle of that name in the folder: the first of folder/name,
// folder/name.plugin and folder/name.bundle that exists. Null when none
// exists, when the first that exists is no directory, or when the name is
// not a plain name (empty, ".", "..", or holding a "/"), so that a name can
// never reach outside the folder. The bundle is not loaded.
std::shared_ptr<ZBundle> pluginBundleNamed(const QString &name, const QString &plugInsFolder);
// The same in the main bundle's built-in plug-ins folder.
std::shared_ptr<ZBundle> pluginBundleNamed(const QString &name);

// Finds the plug-in bundle as above, loads its program when it is not loaded
// yet, and answers the registered class of that name; null when the bundle,
// its program or the class is missing. Class names are one name space for
// the whole process, so a class of that name that is already registered is
// answered too.
ZClass *pluginClassNamed(const QString &className, const QString &bundleName,
                         const QString &plugInsFolder);
ZClass *pluginClassNamed(const QString &className, const QString &bundleName);

} // namespace zb
