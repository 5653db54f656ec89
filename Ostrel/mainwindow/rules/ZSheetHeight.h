#pragma once
// The height of the rule, filter and search sheets follows their rows: the
// window is set to the height its layout asks for (its size hint, read
// afresh), and only its width is left to the user. Asking the layout, not
// adding up the change of a list, keeps the height right in a window not
// yet shown, where a layout pass would undo a step added by hand.
// Main thread only.

class QDialog;

namespace ostrel {

void fitDialogHeightToRows(QDialog *dialog);

} // namespace ostrel
