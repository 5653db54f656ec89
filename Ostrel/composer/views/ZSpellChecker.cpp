#include "Ostrel/composer/views/ZSpellChecker.h"

#include "Platform/core/ZLog.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTimer>

#include <enchant.h>

namespace {

// One broker for the process: loading the providers is slow. Freed at exit,
// after every dictionary it handed out.
struct ZSpellBroker {
    EnchantBroker *broker = enchant_broker_init();
    ~ZSpellBroker()
    {
        if (broker) enchant_broker_free(broker);
    }
};

ZSpellBroker &sharedSpellBroker()
{
    static ZSpellBroker broker;
    return broker;
}

// Whether the word is one to look up: two or more characters, letters (and
// inner apostrophes or hyphens) only.
bool isSpellCheckable(const QString &word)
{
    if (word.size() < 2) return false;
    for (const QChar c : word)
        if (!c.isLetter() && c != u'\'' && c != u'\u2019' && c != u'-') return false;
    return true;
}

// Damerau distance capped at 2: whether a is at most one slip from b.
bool isOneTypingSlipApart(const QString &a, const QString &b)
{
    if (a == b) return false;
    const qsizetype n = a.size(), m = b.size();
    if (qAbs(n - m) > 1) return false;
    qsizetype i = 0;
    while (i < n && i < m && a[i] == b[i]) ++i;
    if (n == m) {
        if (a.mid(i + 1) == b.mid(i + 1)) return true; // one letter wrong
        return i + 1 < n && a[i] == b[i + 1] && a[i + 1] == b[i] && a.mid(i + 2) == b.mid(i + 2); // swapped
    }
    return n > m ? a.mid(i + 1) == b.mid(i) : a.mid(i) == b.mid(i + 1); // extra or missing
}

bool hasSameInitialCapital(const QString &word, const QString &suggestion)
{
    const bool firstUpper = word[0].isUpper();
    return !suggestion.isEmpty() && suggestion[0].isUpper() == firstUpper;
}

} // namespace

struct ZSpellChecker::Dictionary {
    EnchantDict *dict = nullptr;
    // The answers of one turn of the event loop: a text highlighted whole
    // asks for the same words again and again, and each question costs the
    // library a look at the personal word list on disk. Forgotten at the
    // next turn, so a word added to that list is seen then.
    QHash<QString, bool> answers;
    bool forgetting = false;
    ~Dictionary()
    {
        if (dict && sharedSpellBroker().broker) enchant_broker_free_dict(sharedSpellBroker().broker, dict);
    }
};

ZSpellChecker::ZSpellChecker(std::shared_ptr<Dictionary> dictionary, const QString &language)
    : m_dictionary(std::move(dictionary)), m_language(language)
{
}

ZSpellChecker::~ZSpellChecker() = default;

std::unique_ptr<ZSpellChecker> ZSpellChecker::checkerForLanguage(const QString &language)
{
    EnchantBroker *broker = sharedSpellBroker().broker;
    if (!broker) return nullptr;
    // Dictionaries are shared by every checker of their language and kept
    // until the program ends: loading one took longer than making the rest
    // of a composer window, and every new composer asked for it again once
    // the last one had closed. Made after the broker, so freed before it.
    static QHash<QString, std::shared_ptr<Dictionary>> dictionaries;
    // Languages without a dictionary are asked for once: asking costs a look
    // through every dictionary folder.
    static QSet<QString> missing;
    QStringList candidates;
    if (!language.isEmpty())
        candidates << language;
    else
        candidates << QLocale::system().name() << QStringLiteral("en_US");
    for (const QString &tag : std::as_const(candidates)) {
        if (auto kept = dictionaries.value(tag))
            return std::unique_ptr<ZSpellChecker>(new ZSpellChecker(kept, tag));
        if (missing.contains(tag)) continue;
        const QByteArray name = tag.toUtf8();
        EnchantDict *dict =
            enchant_broker_dict_exists(broker, name.constData()) ? enchant_broker_request_dict(broker, name.constData()) : nullptr;
        if (!dict) {
            missing.insert(tag);
            continue;
        }
        auto dictionary = std::make_shared<Dictionary>();
        dictionary->dict = dict;
        dictionaries.insert(tag, dictionary);
        return std::unique_ptr<ZSpellChecker>(new ZSpellChecker(dictionary, tag));
    }
    ZLog("No spelling dictionary for %@", candidates.join(QStringLiteral(", ")));
    return nullptr;
}

bool ZSpellChecker::isCorrect(const QString &word) const
{
    if (!isSpellCheckable(word)) return true;
    Dictionary &dictionary = *m_dictionary;
    if (const auto known = dictionary.answers.constFind(word); known != dictionary.answers.cend()) return *known;
    const QByteArray bytes = word.toUtf8();
    // 0: known; a positive answer: misspelled; negative: an error (no judgement).
    const bool correct = enchant_dict_check(dictionary.dict, bytes.constData(), bytes.size()) <= 0;
    if (!dictionary.forgetting) {
        dictionary.forgetting = true;
        QTimer::singleShot(0, [kept = std::weak_ptr<Dictionary>(m_dictionary)] {
            if (const auto held = kept.lock()) {
                held->answers.clear();
                held->forgetting = false;
            }
        });
    }
    dictionary.answers.insert(word, correct);
    return correct;
}

QStringList ZSpellChecker::suggestions(const QString &word, int max) const
{
    QStringList result;
    if (!isSpellCheckable(word)) return result;
    const QByteArray bytes = word.toUtf8();
    size_t count = 0;
    char **list = enchant_dict_suggest(m_dictionary->dict, bytes.constData(), bytes.size(), &count);
    for (size_t i = 0; list && i < count && result.size() < max; ++i) result << QString::fromUtf8(list[i]);
    if (list) enchant_dict_free_string_list(m_dictionary->dict, list);
    return result;
}

void ZSpellChecker::ignoreWord(const QString &word)
{
    const QByteArray bytes = word.toUtf8();
    if (!bytes.isEmpty()) enchant_dict_add_to_session(m_dictionary->dict, bytes.constData(), bytes.size());
    m_dictionary->answers.clear();
}

QList<ZRange> ZSpellChecker::wordRanges(const QString &text)
{
    // The pieces between word boundaries that hold a letter.
    QList<ZRange> words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype previous = 0;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        const QStringView piece = QStringView(text).mid(previous, at - previous);
        if (std::any_of(piece.begin(), piece.end(), [](QChar c) { return c.isLetter(); }))
            words << ZRange(previous, at - previous);
        previous = at;
    }
    return words;
}

QList<ZRange> ZSpellChecker::misspelledRanges(const QString &text) const
{
    QList<ZRange> result;
    for (const ZRange &word : wordRanges(text))
        if (!isCorrect(text.mid(word.location, word.length))) result << word;
    return result;
}

QString ZSpellChecker::correction(const QString &word) const
{
    if (isCorrect(word)) return QString();
    const QStringList offered = suggestions(word, 1);
    if (offered.isEmpty()) return QString();
    const QString &best = offered.first();
    if (!hasSameInitialCapital(word, best) || !isOneTypingSlipApart(word.toLower(), best.toLower())) return QString();
    return best;
}

ZSpellingHighlighter::ZSpellingHighlighter(ZSpellChecker *checker, QObject *parent)
    : QSyntaxHighlighter(parent), m_checker(checker)
{
}

namespace {
// A block's state: checked, or left until it is shown.
constexpr int spellingChecked = 0;
constexpr int spellingUnchecked = 1;
} // namespace

void ZSpellingHighlighter::setShownBlocks(int first, int last)
{
    m_firstShown = first;
    m_lastShown = last;
    QTextDocument *text = document();
    if (!text) return;
    for (QTextBlock block = text->findBlockByNumber(qMax(0, first)); block.isValid() && block.blockNumber() <= last;
         block = block.next())
        if (block.userState() == spellingUnchecked) rehighlightBlock(block);
}

void ZSpellingHighlighter::highlightBlock(const QString &text)
{
    const int number = currentBlock().blockNumber();
    if (number < m_firstShown || number > m_lastShown) {
        setCurrentBlockState(spellingUnchecked);
        return;
    }
    setCurrentBlockState(spellingChecked);
    if (!m_checker) return;
    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    underline.setUnderlineColor(Qt::red);
    for (const ZRange &word : m_checker->misspelledRanges(text))
        setFormat(int(word.location), int(word.length), underline);
}
