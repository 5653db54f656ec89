#pragma once
// Exchanging method implementations at start-up (used to mend behaviour of
// toolkit classes), and finding the class that defines a method. Not for use
// while other threads call the methods concerned.

#include "Platform/runtime/ZClass.h"

// Exchanges the implementations of replaced and replacement as found on cls
// (through its superclasses) and answers the replaced method's previous
// implementation, so the replacement can still call it. A missing method is
// logged ("-[ZFoo bar] not found") and answers null; nothing changes then.
ZIMP ZBReplaceInstanceMethod(ZClass *cls, ZSelector replaced, ZSelector replacement);
ZIMP ZBReplaceClassMethod(ZClass *cls, ZSelector replaced, ZSelector replacement);

// The class up the superclass chain that defines the method cls uses for sel,
// or null when cls has none.
ZClass *ZBGetClassImplementingInstanceMethod(ZClass *cls, ZSelector sel);
ZClass *ZBGetClassImplementingClassMethod(ZClass *cls, ZSelector sel);
