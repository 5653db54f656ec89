#pragma once
// ZComposeProperty: the composer settings ("ComposeProperty"): spelling and
// address completion, wrapping and format=flowed, line breaking with the
// kinsoku characters, the header fields shown by default, quoting, the reply
// and forward templates and what is cleaned before sending. The address-book
// display-name policy is kept beside it, in "ZABPersonDisplayNamePolicy".
//
// Making it converts the old "ShouldUseNickname" into that policy and saves
// at once when it did. Any thread (a ZPropertyHolder).

#include <QStringList>
#include <memory>

#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/text/ZCharacterSet.h"

class ZMessage;

class ZComposeProperty : public ZPropertyHolder {
    Z_OBJECT(ZComposeProperty)
public:
    static std::shared_ptr<ZComposeProperty> sharedProperty();

    // The values stored under "ComposeProperty".
    ZComposeProperty();
    explicit ZComposeProperty(const QVariantMap &properties);

    QString userDefaultsKey() const override;
    void getDefaultProperties(QVariantMap &defaults) const override;

    bool isContinuousSpellCheckingEnabled() const;
    void setContinuousSpellCheckingEnabled(bool enabled);
    bool isGrammarCheckingEnabled() const;
    void setGrammarCheckingEnabled(bool enabled);
    bool isAutomaticSpellingCorrectionEnabled() const;
    void setAutomaticSpellingCorrectionEnabled(bool enabled);
    bool completesAddressAutomatically() const;
    void setCompletesAddressAutomatically(bool completes);
    bool showsCandidatesAlphabetically() const;
    void setShowsCandidatesAlphabetically(bool shows);
    bool remembersAddressHistory() const;
    void setRemembersAddressHistory(bool remembers);
    quint64 maxNumberOfAddressHistory() const;
    void setMaxNumberOfAddressHistory(quint64 number);
    bool expandsPrivateAliases() const;
    void setExpandsPrivateAliases(bool expands);
    bool wraps() const;
    void setWraps(bool wraps);
    // 1 format=flowed (with wraps), anything else fixed lines.
    qint64 messageFormat() const;
    void setMessageFormat(qint64 format);
    quint64 wrappingLineWidth() const;
    void setWrappingLineWidth(quint64 width);
    bool usesJapaneseHyphenation() const;
    void setUsesJapaneseHyphenation(bool uses);
    QString headOfLineKinsokuCharacters() const;
    void setHeadOfLineKinsokuCharacters(const QString &characters);
    QString endOfLineKinsokuCharacters() const;
    void setEndOfLineKinsokuCharacters(const QString &characters);
    bool showsCcFieldAsDefault() const;
    void setShowsCcFieldAsDefault(bool shows);
    bool showsBccFieldAsDefault() const;
    void setShowsBccFieldAsDefault(bool shows);
    bool showsReplyToFieldAsDefault() const;
    void setShowsReplyToFieldAsDefault(bool shows);
    bool sameArrangementAsMailAppHeaderFields() const;
    void setSameArrangementAsMailAppHeaderFields(bool same);
    bool removeRecipientsName() const;
    void setRemoveRecipientsName(bool remove);
    // 0 nothing, 1 the whole text, 2 the selection when there is one, else
    // the whole text.
    qint64 quotingStyleForReply() const;
    void setQuotingStyleForReply(qint64 style);
    qint64 quotingStyleForForward() const;
    void setQuotingStyleForForward(qint64 style);
    // Stored only while true: false removes the key.
    bool removesUsenetSignatureWhenQuotingAll() const;
    void setRemovesUsenetSignatureWhenQuotingAll(bool removes);
    // The reply template, first brought to the template manager's code
    // version (stored back once, with that version); the default template
    // is never converted. Without a registered template manager, the stored
    // template as it is.
    QString templateForReply();
    void setTemplateForReply(const QString &text);
    QString templateForForward() const;
    void setTemplateForForward(const QString &text);
    bool replacesNBSPWithSpace() const;
    void setReplacesNBSPWithSpace(bool replaces);
    bool replacesFullwidthTildeWithWaveDash() const;
    void setReplacesFullwidthTildeWithWaveDash(bool replaces);
    QStringList headersRequiredForSending() const;
    void setHeadersRequiredForSending(const QStringList &headers);

    // "ZABPersonDisplayNamePolicy" of the standard user defaults; not part
    // of this holder (setting it announces nothing here).
    qint64 displayNamePolicy() const;
    void setDisplayNamePolicy(qint64 policy);

    QString defaultHeadOfLineKinsokuCharacters() const;
    QString defaultEndOfLineKinsokuCharacters() const;
    ZCharacterSet headOfLineKinsokuCharacterSet() const;
    ZCharacterSet endOfLineKinsokuCharacterSet() const;
    // Subject, To, Cc, Bcc, Reply-To; or, arranged as the mail application
    // does, To, Cc, Bcc, Reply-To, Subject.
    QStringList defaultHeaderFields() const;
    QString defaultTemplateForReply() const;
    QString defaultTemplateForForward() const;
    // The templates expanded for the message by the template manager; null
    // without one.
    QString headerForReplyWithMessage(const std::shared_ptr<ZMessage> &message);
    QString headerForForwardWithMessage(const std::shared_ptr<ZMessage> &message) const;

private:
    void convertOldKeys();
};
