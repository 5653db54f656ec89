#pragma once
// What the preferences window shows of a pane bundle: its label and icon.
// Main thread only (images).

#include <QIcon>
#include <QString>
#include <memory>

class ZBundle;

namespace zak {

// "NSPrefPaneIconLabel", else "NSPrefPanelIconLabel", else the translated
// "CFBundleName", else the plain one.
QString preferencePaneLabel(const ZBundle &bundle);
// The image named by "NSPrefPaneIconFile", "NSPrefPanelIconFile" or
// "CFBundleIconFile", from the pane's bundle, else from the program's images.
QIcon preferencePaneIcon(const std::shared_ptr<ZBundle> &bundle);

} // namespace zak
