#pragma once
// ZSelector: an interned method name spelled as the design names it
// ("jobDidEnd:", "invoke"). Two selectors are equal exactly when they are the
// same interned name, so comparison is one pointer test. A default-constructed
// selector is the null selector. Any thread.

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

class ZSelector {
public:
    constexpr ZSelector() = default;
    // Interns the name; an empty name gives the null selector.
    explicit ZSelector(const char *name);
    explicit ZSelector(const QByteArray &name);
    explicit ZSelector(const QString &name);

    bool isNull() const { return m_name == nullptr; }
    explicit operator bool() const { return m_name != nullptr; }
    // The name, or "(null)" for the null selector.
    const char *name() const { return m_name ? m_name : "(null)"; }
    QString toString() const { return m_name ? QString::fromLatin1(m_name) : QString(); }
    // Number of arguments the name implies (count of ':').
    int argumentCount() const;

    friend bool operator==(ZSelector a, ZSelector b) { return a.m_name == b.m_name; }
    friend bool operator!=(ZSelector a, ZSelector b) { return a.m_name != b.m_name; }
    friend size_t qHash(ZSelector s, size_t seed = 0) { return qHash(quintptr(s.m_name), seed); }

private:
    const char *m_name = nullptr;
};

// Shorthand for literal selectors: zsel("invoke").
inline ZSelector zsel(const char *name) { return ZSelector(name); }

template <> struct std::hash<ZSelector> {
    size_t operator()(ZSelector s) const noexcept { return qHash(s); }
};
