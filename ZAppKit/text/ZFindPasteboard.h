#pragma once
// The shared find buffer the Find panel reads and writes: the window system's
// find buffer where it has one, else one buffer for the process. Main thread
// only.

class QMimeData;

namespace zak {

// The current contents; null when nothing was written.
const QMimeData *findPasteboard();
// Replaces the contents; the buffer takes the data.
void setFindPasteboard(QMimeData *data);

} // namespace zak
