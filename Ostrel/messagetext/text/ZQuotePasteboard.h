#pragma once
// The private pasteboard "ZQuotePboard" that carries the text to quote from
// a viewer or the main window to a new reply or forward, in the process
// only: its writers put rich text, plain text and the in-process styled
// text (ZLocalMimeData) in it; its reader takes what it needs. Made on first
// use, released at quit. Main thread only.

class QMimeData;

namespace ostrel {

// The pasteboard's name.
extern const char *const ZQuotePasteboardName; // "ZQuotePboard"

class ZQuotePasteboard {
public:
    // The pasteboard, made on first use (again after a release).
    static ZQuotePasteboard &quotePasteboard();
    // Drops the pasteboard and its contents; nothing when it was never made.
    static void releaseQuotePasteboardGlobally();

    // The contents; null when nothing was written.
    const QMimeData *contents() const;
    // Replaces the contents; the pasteboard takes the data.
    void setContents(QMimeData *data);
    void clearContents();

    ~ZQuotePasteboard();

private:
    ZQuotePasteboard() = default;
    QMimeData *m_contents = nullptr;
};

} // namespace ostrel
