#pragma once
// ZComposerScripting: what scripts may do with composers, for the scripting
// facade, which stands below the windows and reaches them only through this
// interface (the composers install it). Composers are addressed by their
// index in the "messageEditors" elements, front to back. Properties travel
// as plain values: text, a list of text, a boolean; an account or a
// signature by its identifier. A failing call changes nothing and says why.
// Main thread only.

#include <QString>
#include <QVariant>

struct ZScriptingError;

class ZComposerScripting {
public:
    virtual ~ZComposerScripting();

    virtual QVariant messageEditorProperty(qint64 index, const QString &key, ZScriptingError *error) = 0;
    virtual ZScriptingError setMessageEditorProperty(qint64 index, const QString &key, const QVariant &value) = 0;
    // Starts the composer's send (or send later); a composer that cannot be
    // sent is shown with a beep, which is no error.
    virtual ZScriptingError sendMessageEditor(qint64 index, bool sendLater) = 0;
    // A new composer for the account (empty: the default mail account); its
    // index, or -1 with the error.
    virtual qint64 makeMessageEditor(const QString &accountIdentifier, ZScriptingError *error) = 0;
};
