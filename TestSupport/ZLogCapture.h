#pragma once
// Captures the lines logged while it lives, on any thread, and keeps them out
// of standard error.

#include <QString>
#include <QStringList>
#include <mutex>

class ZLogCapture {
public:
    ZLogCapture();
    ~ZLogCapture();
    ZLogCapture(const ZLogCapture &) = delete;
    ZLogCapture &operator=(const ZLogCapture &) = delete;

    QStringList lines() const;
    // True when a captured line contains the text.
    bool contains(const QString &text) const;
    int count() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines; // guarded by m_mutex
    int m_token = 0;
};
