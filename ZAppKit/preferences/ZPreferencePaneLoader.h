#pragma once
// Finds pane bundles and makes panes from their modules. Panes come only
// from the program's own folders: a search path is taken inside the
// program's directory, and one that leads outside it is ignored (logged). A
// module that is group- or world-writable, or lies outside its bundle, is
// refused with a logged line. Modules stay loaded for the process.
// Main thread only.

#include <QStringList>
#include <memory>
#include <vector>

class ZBundle;
class ZPreferencePane;

namespace zak {

// The "prefPane" bundles (extension compared ignoring case) in the folders,
// in folder and listing order, each once. Unreadable folders give nothing.
std::vector<std::shared_ptr<ZBundle>> findPreferencePaneBundles(const QStringList &searchPaths);
// The pane of the bundle's module; null (logged) when it cannot be made.
std::unique_ptr<ZPreferencePane> makePreferencePane(const std::shared_ptr<ZBundle> &bundle);

} // namespace zak
