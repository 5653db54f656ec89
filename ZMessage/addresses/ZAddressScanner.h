#pragma once
// ZAddressScanner finds the lexical structures of address text (quoted
// strings, comments, angle addresses, domain literals, groups up to their
// ";") and the folding white space between them, for the address parsers
// and writers. It does not build addresses.
//
// Each structure query answers where the structure starting at a position
// ends, or -1 when it is unterminated or invalid there; the parsers then
// read its first character as plain text and go on, so on hostile text
// (thousands of "(", unclosed quotes, a ":" in every angle address) the same
// stretch would be scanned again and again. The scanner counts the units its
// scans walk; once that passes a small multiple of the text's length it
// builds tables that answer every later query at once, in time and memory
// linear in the text. Both ways answer the same.
//
// Views into the caller's text: the text must outlive the scanner. One
// thread at a time.

#include <QStringView>
#include <memory>

#include "Platform/core/ZRange.h"

class ZAddressScanner {
public:
    explicit ZAddressScanner(QStringView text);
    ~ZAddressScanner();
    ZAddressScanner(const ZAddressScanner &) = delete;
    ZAddressScanner &operator=(const ZAddressScanner &) = delete;

    QStringView text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    char16_t at(qsizetype i) const { return m_text[i].unicode(); }

    // TAB, SPACE, CR and LF.
    static bool isFWS(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

    // Each takes the position of the structure's first character and answers
    // the position after its last one, or -1. A backslash steps over the unit
    // after it inside quoted strings, comments and domain literals.
    // "..." up to the next double quote.
    qsizetype quotedStringEnd(qsizetype from);
    // (...) with nested comments, up to the ")" that brings the depth to 0.
    qsizetype commentEnd(qsizetype from);
    // <...> up to the first ">", quoted strings skipped whole; invalid at a
    // second "<" or an unterminated quoted string.
    qsizetype angleAddrEnd(qsizetype from);
    // [...] up to "]"; invalid at a second "[".
    qsizetype domainLiteralEnd(qsizetype from);
    // The structure whose first character stands at the position (one of
    // " ( < [), or -1 for any other character.
    qsizetype structureEnd(qsizetype from);
    // From a ":", the position after the ";" that closes the group, structures
    // skipped whole; -1 at a second ":" or when no ";" follows.
    qsizetype groupEnd(qsizetype colon);

    // Past SPACE and TAB, and CR LF when a SPACE or TAB follows it.
    qsizetype skipFWS(qsizetype from) const;
    // Past folding white space and terminated comments.
    qsizetype skipCFWS(qsizetype from);
    // Moves from forward and to backward over FWS characters; an all-FWS
    // range becomes empty (from == to).
    void trim(qsizetype &from, qsizetype &to) const;

    // Answers from the tables from now on, as hostile text would. Tests use it
    // to check that both ways agree.
    void useTables();

private:
    struct Tables;
    void spend(qsizetype units);
    // Walks from after `from` to the `close` that ends the structure, a
    // backslash stepping over the unit after it; `open` (unless 0) nests, and
    // `refuse` (unless 0) or the end makes it invalid.
    qsizetype scanEscaped(qsizetype from, char16_t open, char16_t close, char16_t refuse);
    qsizetype scanAngle(qsizetype from);
    qsizetype scanGroup(qsizetype colon);

    QStringView m_text;
    qsizetype m_budget;
    std::unique_ptr<Tables> m_tables;
};

// The domain of an addr-spec that needs converting: after the first "@" and
// any CFWS, not a domain literal, up to the first blank, line break or "(",
// followed by nothing but CFWS. With needsEncoding the domain qualifies when
// it holds a character above U+007F; otherwise when it holds a label "xn--"
// (any case). ZRange::notFound() when there is no such domain.
ZRange zDomainRangeThatNeedsMapping(QStringView addrSpec, bool needsEncoding);
