#pragma once
// The type-safe formatter for printf-style texts with "%@" (an object's
// description). The format is always our own literal; texts from servers,
// files or messages are arguments and are never read as formats, so a "%" in
// an argument stays a "%". Supports flags, width, precision, the length
// modifiers hh h l ll q z j t L, positions ("%2$@") and the conversions
// d i u o x X c C s S @ p f F e E g G %. Integer conversions apply the width
// the length modifier names, as C does ("%hu" of 70000 is 4464).

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <array>
#include <concepts>
#include <memory>
#include <type_traits>

class ZSelector;

class ZFormatArg {
public:
    enum class Kind { Null, Text, Signed, Unsigned, Real, Pointer };

    ZFormatArg() = default;
    ZFormatArg(const QString &s) : m_kind(s.isNull() ? Kind::Null : Kind::Text), m_text(s) {}
    ZFormatArg(QStringView s) : m_kind(Kind::Text), m_text(s.toString()) {}
    ZFormatArg(QLatin1StringView s) : m_kind(Kind::Text), m_text(s) {}
    // Byte strings are read as UTF-8, falling back to Latin-1 when invalid.
    ZFormatArg(const char *s);
    ZFormatArg(const QByteArray &s);
    ZFormatArg(const std::string &s) : ZFormatArg(QByteArray::fromStdString(s)) {}
    ZFormatArg(bool b) : m_kind(Kind::Signed), m_signed(b ? 1 : 0) {}
    ZFormatArg(char c) : m_kind(Kind::Signed), m_signed(c) {}
    ZFormatArg(char16_t c) : m_kind(Kind::Unsigned), m_unsigned(c) {}
    ZFormatArg(QChar c) : m_kind(Kind::Unsigned), m_unsigned(c.unicode()) {}
    template <std::signed_integral T>
        requires(!std::is_same_v<T, char> && !std::is_same_v<T, bool>)
    ZFormatArg(T v) : m_kind(Kind::Signed), m_signed(qint64(v))
    {}
    template <std::unsigned_integral T>
        requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char16_t>)
    ZFormatArg(T v) : m_kind(Kind::Unsigned), m_unsigned(quint64(v))
    {}
    template <std::floating_point T> ZFormatArg(T v) : m_kind(Kind::Real), m_real(double(v)) {}
    ZFormatArg(const void *p) : m_kind(Kind::Pointer), m_unsigned(quint64(quintptr(p))) {}
    ZFormatArg(std::nullptr_t) : m_kind(Kind::Null) {}
    ZFormatArg(const QVariant &v);
    ZFormatArg(const ZSelector &sel);
    // Anything with a description(): objects, exceptions, errors.
    template <typename T>
        requires requires(const T &t) {
            { t.description() } -> std::convertible_to<QString>;
        }
    ZFormatArg(const T &t) : m_kind(Kind::Text), m_text(t.description())
    {}
    template <typename T>
        requires requires(const T &t) {
            { t.description() } -> std::convertible_to<QString>;
        }
    ZFormatArg(const std::shared_ptr<T> &p)
        : m_kind(p ? Kind::Text : Kind::Null), m_text(p ? p->description() : QString())
    {}
    template <typename T>
        requires requires(const T &t) {
            { t.description() } -> std::convertible_to<QString>;
        }
    ZFormatArg(T *p) : m_kind(p ? Kind::Text : Kind::Null), m_text(p ? p->description() : QString())
    {}

    Kind kind() const { return m_kind; }
    // The argument as text for %@ and %s: "(null)" for a null argument.
    QString text() const;
    qint64 toSigned() const;
    quint64 toUnsigned() const;
    double toReal() const;

private:
    Kind m_kind = Kind::Null;
    QString m_text;
    qint64 m_signed = 0;
    quint64 m_unsigned = 0;
    double m_real = 0;
};

QString zFormatArgs(const char *format, const ZFormatArg *args, size_t count);
QString zFormatArgs(const QString &format, const ZFormatArg *args, size_t count);

template <typename... Args> QString zFormat(const char *format, const Args &...args)
{
    const std::array<ZFormatArg, sizeof...(Args)> a{ZFormatArg(args)...};
    return zFormatArgs(format, a.data(), a.size());
}

// A format taken from a translated string table (still our own text).
template <typename... Args> QString zFormat(const QString &format, const Args &...args)
{
    const std::array<ZFormatArg, sizeof...(Args)> a{ZFormatArg(args)...};
    return zFormatArgs(format, a.data(), a.size());
}
