#pragma once
// ZTemplateManager: expands the "#" codes of the reply and forward templates
// against a message (##, #a, #f, #t, #n, #s, #d, #d{form}, #D, #D{form or
// format}, #T, #T{format}, #h{header}) and converts templates written in
// the older "%Name%" codes. Output is never expanded again: a subject
// holding "#d" stays as it is. The current moment of #D and #T is read once
// per expansion. A code whose argument brace is not closed is read without
// its argument and the brace text stays. No state; any thread. Installed
// as the settings' ZTemplateCodes by the program's wiring.

#include <QString>
#include <functional>
#include <memory>

#include "Ostrel/core/ZTemplateCodes.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZRange.h"

class QTextDocument;
class ZMessage;

// One code of a template and what replaces it.
struct ZTemplateReplacement {
    ZRange range;
    QString output;
};

class ZTemplateManager : public ZTemplateCodes {
public:
    // The one manager, made on first use and never freed.
    static std::shared_ptr<ZTemplateManager> sharedTemplateManager();

    qint64 templateVersion() const override; // 1
    // The template with every code replaced; an empty template itself, a
    // null one null. A null message gives nothing for the codes that read
    // it; ##, #D and #T work as usual.
    QString textFromTemplate(const QString &text,
                             const std::shared_ptr<ZMessage> &message) const override;
    // A new document: the template document with every code replaced, the
    // inserted text in the attributes of the code's first character. Null
    // for a null document.
    std::unique_ptr<QTextDocument> textFromTemplate(const QTextDocument *document,
                                                    const std::shared_ptr<ZMessage> &message) const;
    // Version 0 ("%From%", "%To%", "%Date%", "%Other%") to version 1; any
    // other version, and an empty template, unchanged.
    QString convertTemplate(const QString &text, qint64 version) const override;

    // The codes of the template in order, with their outputs; what both
    // expansions apply. The clock is read at most once.
    static QList<ZTemplateReplacement> replacementsInTemplate(
        const QString &text, const std::shared_ptr<ZMessage> &message,
        const std::function<ZDate()> &clock);

    // The clock of the expansions; null restores the real one. For tests.
    static void setClockForTesting(ZDate (*clock)());

private:
    ZTemplateManager() = default;
};
