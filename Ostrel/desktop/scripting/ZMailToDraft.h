#pragma once
// A new message as a mailto URL asks for it, for the composer that scripts
// and the desktop open (GetURL). Only "to", "cc", "bcc", "subject", "body",
// "in-reply-to", "references" and "keywords" count (names without regard to
// case); any other field is logged and skipped, so a URL cannot add headers
// of its choosing. CR, LF and NUL are taken out of every value, so no value
// can start a header of its own. A later "body" replaces an earlier one;
// "to", "cc" and "bcc" add. Attachment paths are kept, made absolute, and
// not looked at: reading them (ZScriptedAttachment) waits on the disk, which
// is a job's work. Nothing here sends anything. Any thread; no state.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

struct ZMailToDraft {
    QStringList to, cc, bcc; // address texts, one address each
    QString subject;
    std::optional<QString> body;
    // "In-Reply-To", "References", "Keywords", in the URL's order.
    QList<std::pair<QString, QString>> headers;
    QStringList attachments; // absolute paths

    bool operator==(const ZMailToDraft &) const = default;
};

struct ZMailToResult {
    // 0 with a draft, else the script error's number and text.
    int errorNumber = 0;
    QString errorText;
    std::optional<ZMailToDraft> draft;
};

namespace ostrel {

// urlText null: no URL was given (-1715). A text that is no mailto URL:
// -30773. Blanks in the text count as "%20".
ZMailToResult mailToDraft(const QString &urlText, const QStringList &attaching);

} // namespace ostrel
