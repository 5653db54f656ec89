#pragma once
// The preference panes find the program's classes by name, as the program
// registers them with the run time (ZClass): a pane works on what it finds
// and leaves out what it does not. One lookup serves every pane, so the
// tests can answer "not there" for a class. Main thread only.

#include <QString>
#include <functional>

class ZClass;

namespace zpane {

// The class registered under name; null, logged "Could not find class %@",
// when there is none. Each call looks again.
ZClass *classNamed(const QString &name);

// Replaces the lookup (tests); an empty function restores the run time's.
using ClassLookup = std::function<ZClass *(const QString &name)>;
void setClassLookup(ClassLookup lookup);

} // namespace zpane
