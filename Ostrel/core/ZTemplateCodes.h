#pragma once
// ZTemplateCodes: what the composer settings need of the composer's template
// manager: the version of the template code set, the conversion of a
// template written in an older version, and the expansion of a template for
// a message. The composer registers its manager once at launch; until then
// no conversion or expansion takes place. Any thread; the registration is
// guarded by a lock of its own and made before the holders are read.

#include <QString>
#include <memory>

class ZMessage;

class ZTemplateCodes {
public:
    virtual ~ZTemplateCodes();

    // The current version of the code set.
    virtual qint64 templateVersion() const = 0;
    // The template rewritten from the codes of the version into the current
    // ones.
    virtual QString convertTemplate(const QString &text, qint64 version) const = 0;
    // The template's codes expanded against the message.
    virtual QString textFromTemplate(const QString &text,
                                     const std::shared_ptr<ZMessage> &message) const = 0;

    // The registered manager, or null.
    static std::shared_ptr<ZTemplateCodes> sharedTemplateManager();
    // Registers the manager (null removes it).
    static void setSharedTemplateManager(std::shared_ptr<ZTemplateCodes> manager);
};
