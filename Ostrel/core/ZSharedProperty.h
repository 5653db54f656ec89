#pragma once
// The one instance of an application-wide settings holder: made on first use
// from the stored settings (its loading constructor) and kept for the life
// of the process; it is never freed, so a job thread may still read it while
// the process ends. The first use is on the main thread at launch, so no
// lock is taken beyond the language's own guard of the static. The program
// reaches the holders only through these instances; their constructors serve
// tests and tools.

#include <memory>

template <typename Holder> std::shared_ptr<Holder> zSharedProperty()
{
    static auto *const shared = new std::shared_ptr<Holder>(std::make_shared<Holder>());
    return *shared;
}
