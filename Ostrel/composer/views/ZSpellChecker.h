#pragma once
// Spelling of the composer's text through the desktop's spelling library
// (Enchant, with whatever dictionaries are installed): words checked one by
// one, suggestions, words ignored for the session, and the highlighter that
// underlines misspelled words as they are typed. The underline is drawn by
// the layout, not stored in the text: it never becomes an edit or an undo
// step. Grammar checking has no library here and is not offered. Main thread
// only.

#include "Platform/core/ZRange.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <limits>
#include <memory>

class ZSpellChecker {
public:
    // The checker of the language ("en_US"); an empty language is the
    // desktop's, then "en_US". Null when no dictionary serves it.
    static std::unique_ptr<ZSpellChecker> checkerForLanguage(const QString &language = QString());
    ~ZSpellChecker();
    ZSpellChecker(const ZSpellChecker &) = delete;
    ZSpellChecker &operator=(const ZSpellChecker &) = delete;

    QString language() const { return m_language; }
    // True for a word the dictionary knows or that is ignored; also for
    // what is no word to check (digits, an address, a single letter).
    bool isCorrect(const QString &word) const;
    // At most max suggestions, best first.
    QStringList suggestions(const QString &word, int max = 8) const;
    // The word counts as correct until the program quits.
    void ignoreWord(const QString &word);
    // The words of the text, as (start, length) in UTF-16 units.
    static QList<ZRange> wordRanges(const QString &text);
    QList<ZRange> misspelledRanges(const QString &text) const;
    // The correction typing the word gets: the first suggestion when it is
    // one typing slip away (a letter wrong, missing, extra or two swapped)
    // and keeps the word's capitals; null otherwise.
    QString correction(const QString &word) const;

private:
    struct Dictionary;
    explicit ZSpellChecker(std::shared_ptr<Dictionary> dictionary, const QString &language);
    std::shared_ptr<Dictionary> m_dictionary;
    QString m_language;
};

class ZSpellingHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    ZSpellingHighlighter(ZSpellChecker *checker, QObject *parent);
    void setChecker(ZSpellChecker *checker) { m_checker = checker; }
    // The lines (blocks, by number) the reader may see. Lines outside are
    // only marked as they change, and checked once the range reaches them:
    // a long text is not checked whole when it comes. Every line at first.
    void setShownBlocks(int first, int last);

protected:
    void highlightBlock(const QString &text) override;

private:
    ZSpellChecker *m_checker;
    int m_firstShown = 0;
    int m_lastShown = std::numeric_limits<int>::max();
};
