#pragma once
// The actions the program's windows answer that menus, toolbars and
// key-binding files may name: the allow-list the program registers with
// ZActionRegistry at start-up. A name not on it never reaches code from a
// file. Any thread.

#include <QStringList>

namespace ostrel {

QStringList programActionNames();
// Registers them (once per call; registering twice changes nothing).
void registerProgramActions();

} // namespace ostrel
