#pragma once
// The running application's controller: the delegate of the ZApplication,
// or null (no application object, or another delegate). Main thread only.

class ZAppController;

namespace ostrel {
ZAppController *appController();
} // namespace ostrel
