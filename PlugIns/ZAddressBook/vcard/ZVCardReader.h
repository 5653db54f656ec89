#pragma once
// ZVCardReader: reads the cards of vCard text (versions 3.0 and 4.0, lines
// ended by CR LF or LF, folded lines joined). Text is fed in pieces of any
// size and gives the same cards however it is cut. The reader never raises:
// what it cannot read it leaves out and counts, the card that lost something
// is marked read in part, and finish() logs each kind of defect once with
// the source's name. Memory stays within the named bounds whatever the
// input: a longer line is skipped as it streams by, not kept.
//
// Old cards (2.1) and cards of an unknown or missing version are read with
// the 3.0 rules. Parameter values of 4.0 cards are read with their caret
// escapes (^n, ^^, ^'). One reader per input, one thread at a time.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

#include "PlugIns/ZAddressBook/vcard/ZVCard.h"

class ZVCardReader {
public:
    // One unfolded line.
    static constexpr qsizetype maxLineBytes = 1 << 20;
    // The lines of one card together.
    static constexpr qsizetype maxCardBytes = 8 << 20;
    static constexpr qsizetype maxPropertiesPerCard = 5000;
    // Parameters, and their values together, of one property.
    static constexpr qsizetype maxParametersPerProperty = 100;
    static constexpr qsizetype maxCardsPerInput = 10000;

    // The name starts each logged line (a file's path).
    explicit ZVCardReader(const QString &sourceName);

    void feed(QByteArrayView bytes);
    // Ends the input. A card without END:VCARD is kept, read in part.
    void finish();
    // The cards read so far, in order; the reader keeps none.
    QList<ZVCard> takeCards();
    // What finish() logged, one text per kind of defect.
    QStringList defects() const { return m_logged; }

    // The cards of a whole text.
    static QList<ZVCard> cardsFromData(QByteArrayView data, const QString &sourceName);

private:
    enum Defect {
        LineTooLong,
        NotAProperty,
        OutsideCard,
        NoEnd,
        NoVersion,
        OtherVersion,
        NotUTF8,
        TooManyProperties,
        CardTooLong,
        TooManyParameters,
        TooManyCards,
        DefectCount
    };

    void endPhysicalLine(QByteArrayView line, bool overflowed);
    void endLogicalLine();
    void handleLine(const QString &line);
    bool parseProperty(const QString &line, ZVCardProperty &property);
    void beginCard();
    void endCard();
    void note(Defect defect);

    QString m_source;
    QByteArray m_physical;          // the physical line so far, at most maxLineBytes
    bool m_physicalOverflowed = false;
    char m_physicalFirst = 0;       // its first byte, kept also when it overflows
    QByteArray m_logical;           // the unfolded line so far, at most maxLineBytes
    bool m_hasLogical = false;
    bool m_logicalOverflowed = false;

    ZVCard m_card;
    bool m_inCard = false;
    qsizetype m_cardBytes = 0;
    QList<ZVCard> m_cards;
    qsizetype m_cardCount = 0;

    std::array<qsizetype, DefectCount> m_counts{};
    QStringList m_logged;
    bool m_finished = false;
};
