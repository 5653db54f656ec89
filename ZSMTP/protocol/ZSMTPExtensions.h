#pragma once
// ZSMTPExtensions: the service extensions a server listed in its EHLO reply.
// Each keyword (kept in upper case) maps to its parameters in the order
// first seen, each once, with their case kept; a keyword without parameters
// maps to an empty list. A plain value; any thread may read a copy.

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class ZResponse;

class ZSMTPExtensions {
public:
    // Reads every line of an EHLO reply, the first one (the server's name)
    // included: a keyword of letters, digits and "-" (not first) up to a
    // space or "=", then parameters separated by spaces. A line whose keyword
    // is not of that form adds nothing; a parameter holding a byte outside
    // 33-126 is skipped. Never raises.
    static ZSMTPExtensions fromReply(const QList<std::shared_ptr<ZResponse>> &reply);
    // The same for one line's text (after the reply code and its separator).
    void addLine(QByteArrayView text);

    // Whether the keyword (any case) is listed; false for a null keyword.
    bool contains(const QString &keyword) const;
    // The parameters of the keyword (any case); empty when not listed.
    QStringList parameters(const QString &keyword) const;
    // Whether the parameters of the keyword hold the value, ignoring case.
    bool containsParameter(const QString &keyword, const QString &value) const;
    const QMap<QString, QStringList> &map() const { return m_map; }
    bool isEmpty() const { return m_map.isEmpty(); }

private:
    QMap<QString, QStringList> m_map;
    // What each entry holds, so a server listing a parameter again and again
    // costs no search through the list.
    QMap<QString, QSet<QString>> m_seen;
};
