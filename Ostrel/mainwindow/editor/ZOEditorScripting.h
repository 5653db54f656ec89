#pragma once
// ZOEditorScripting: the composers as scripts see them (the scripting
// facade's ZComposerScripting): by index, front to back, the newest
// composer first, also one a script made whose window is not loaded yet.
// Main thread only.

#include "Ostrel/scripting/service/ZComposerScripting.h"

#include <QList>

class ZOEditorDocument;

class ZOEditorScripting : public ZComposerScripting {
public:
    // The scripting order: the newest composer first.
    static QList<ZOEditorDocument *> messageEditors();

    QVariant messageEditorProperty(qint64 index, const QString &key, ZScriptingError *error) override;
    ZScriptingError setMessageEditorProperty(qint64 index, const QString &key, const QVariant &value) override;
    ZScriptingError sendMessageEditor(qint64 index, bool sendLater) override;
    qint64 makeMessageEditor(const QString &accountIdentifier, ZScriptingError *error) override;

private:
    static ZOEditorDocument *editorAt(qint64 index, ZScriptingError *error);
};
