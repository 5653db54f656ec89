#pragma once
// The questions and notices of the preference panes: window-modal message
// boxes (sheets) on the window that asks, plain text only, with OK and
// Cancel from the toolkit's "Common" table. The answer goes to a callback
// when the box closes. Main thread only.

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace zpane {

// Every box is named so (tests find it among the window's children).
inline constexpr const char *alertObjectName = "ZPaneAlert";

enum class ZAlertButtons { OK, OKCancel };
enum class ZAlertStyle { Warning, Critical, Information };

// Opens the box on window's top-level window and answers at once; done
// (may be empty) hears true for OK. The box deletes itself when closed.
QMessageBox *beginAlertSheet(QWidget *window, ZAlertStyle style, const QString &title,
                             const QString &message, ZAlertButtons buttons,
                             std::function<void(bool ok)> done = {});

} // namespace zpane
