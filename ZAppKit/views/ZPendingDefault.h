#pragma once
// ZPendingDefault: one user-defaults value that a view changes in bursts
// (pane sizes while a divider is dragged, column widths, the selection while
// the arrow keys run through a list). The settings store writes its file on
// every change, so the value is kept here and written to the standard user
// defaults once the changes pause, before the key is read again (flush), and
// at the latest when this object is destroyed. Main thread only.

#include <QString>
#include <QTimer>
#include <QVariant>

class ZPendingDefault {
public:
    // Changes are written this long after the last one.
    static constexpr int writeDelayMs = 250;

    ZPendingDefault();
    // Writes what is pending.
    ~ZPendingDefault();
    ZPendingDefault(const ZPendingDefault &) = delete;
    ZPendingDefault &operator=(const ZPendingDefault &) = delete;

    // Replaces the pending value; a value pending under another key is
    // written first.
    void set(const QString &key, const QVariant &value);
    // Writes the pending value now; nothing when none is pending.
    void flush();
    bool isPending() const { return m_pending; }

private:
    QTimer m_timer;
    QString m_key;
    QVariant m_value;
    bool m_pending = false;
};
