/*
 * Holds the composer's settings as typed values in the map of a ZPropertyHolder, with the defaults
 * gathered in getDefaultProperties(). The plain accessors pass straight to the base class. Two
 * paths do more: construction migrates the old nickname key, and templateForReply() may rewrite
 * the stored template and its version. The display-name policy bypasses the holder and goes to the
 * standard user defaults. The header texts for replies and forwards take their template from here
 * and leave its expansion to the shared ZTemplateCodes.
 */
#include "Ostrel/core/ZComposeProperty.h"

#include "Ostrel/core/ZSharedProperty.h"
#include "Ostrel/core/ZTemplateCodes.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/core/ZValueConversions.h"
#include "Platform/plist/ZPropertyList.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZCharacterSet.h"
#include "ZMessage/mime/ZHeaderNames.h"

#include <QLocale>

namespace {
namespace composekeys {
// These strings are the stored names, so a changed one no longer finds the values saved under the
// old one. This one names the whole map in the user defaults; those below are entries in it, apart
// from displayNamePolicy, which is a defaults key of its own.
const QString holder = QStringLiteral("ComposeProperty");
const QString continuousSpellChecking = QStringLiteral("ContinuousSpellCheckingEnabled");
const QString grammarChecking = QStringLiteral("GrammarCheckingEnabled");
const QString correctSpelling = QStringLiteral("CorrectSpellingAutomatically");
const QString completeAddress = QStringLiteral("CompleteAddressAutomatically");
const QString candidatesAlphabetically = QStringLiteral("ShowCandidatesAlphabetically");
const QString rememberHistory = QStringLiteral("RememberAddressHistory");
const QString historyMaxNumber = QStringLiteral("AddressHistoryMaxNumber");
const QString expandAliases = QStringLiteral("ExpandPrivateAliases");
const QString wrap = QStringLiteral("Wrap");
const QString messageFormat = QStringLiteral("MessageFormat");
const QString lineWidth = QStringLiteral("WrappingLineWidth");
const QString japaneseHyphenation = QStringLiteral("UseJapaneseHyphenation");
const QString headKinsoku = QStringLiteral("HeadOfLineKinsokuCharacters");
const QString endKinsoku = QStringLiteral("EndOfLineKinsokuCharacters");
const QString showCc = QStringLiteral("ShowCcFieldAsDefault");
const QString showBcc = QStringLiteral("ShowBccFieldAsDefault");
const QString showReplyTo = QStringLiteral("ShowReplyToFieldAsDefault");
const QString mailAppArrangement = QStringLiteral("SameArrangementAsMailAppHeaderFields");
const QString removeRecipientsName = QStringLiteral("RemoveRecipientsName");
const QString quotingForReply = QStringLiteral("QuotingStyleForReply");
const QString quotingForForward = QStringLiteral("QuotingStyleForForward");
const QString removeSignature = QStringLiteral("RemoveUsenetSignature");
const QString templateForReply = QStringLiteral("TemplateForReply");
const QString templateForForward = QStringLiteral("TemplateForForward");
const QString replaceNBSP = QStringLiteral("ReplaceNBSP");
const QString headersRequired = QStringLiteral("HeadersRequiredForSending");
const QString replaceTilde = QStringLiteral("ReplaceFullwidthTilde");
// The code version the stored reply template was last brought to; it has no accessor and no
// default, and templateForReply() keeps it.
const QString templateVersion = QStringLiteral("TemplateVersion");
const QString oldNickname = QStringLiteral("ShouldUseNickname");
const QString displayNamePolicy = QStringLiteral("ZABPersonDisplayNamePolicy");
} // namespace composekeys

// templateForReply() compares the stored text with this constant to recognise the built-in
// template. If the wording changes, a stored copy of the former text counts as the user's own and
// is converted.
const QString defaultReplyTemplate = QStringLiteral("On #d, #n wrote:");
const QString defaultForwardTemplate = QStringLiteral("----- Begin forwarded message -----");

// The first preferred language is Japanese ("ja", "ja-JP", "Japanese").
bool prefersJapanese()
{
    const QString first = ZUserDefaults::standardUserDefaults()
                              .stringArrayForKey(ZUserDefaults::languagesKey)
                              .value(0);
    // Cuts the tag at the first hyphen, then at the first underscore: "ja-JP" and "ja_JP" both
    // give "ja", "zh-Hant-TW" gives "zh". An empty language list gives an empty word, which
    // matches neither name below.
    const QString language = first.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    return language.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0 ||
           language.compare(QLatin1String("Japanese"), Qt::CaseInsensitive) == 0;
}

// The kinsoku strings of the bundle's KinsokuCharacters resource; nothing
// when it is missing or unreadable (logged).
QVariantMap kinsokuCharacters()
{
    const std::shared_ptr<ZBundle> bundle = ZBundle::mainBundle();
    const QString path = bundle ? bundle->pathForResource(QStringLiteral("KinsokuCharacters"),
                                                          QStringLiteral("plist"))
                                : QString();
    if (path.isEmpty()) return {};
    // Reading errors end here because getDefaultProperties() calls this while it builds its map;
    // an exception let through would cost the caller the other defaults too.
    try {
        const QVariant list = ZPropertyList::readFile(path);
        // Only an exact QVariantMap passes. toMap() on a string, say, would quietly give an empty
        // map and leave nothing in the log.
        if (list.metaType() == QMetaType::fromType<QVariantMap>()) return list.toMap();
        ZLog("%@ is not a dictionary", path);
    } catch (const ZException &e) {
        ZLog("Could not read %@: %@", path, e.reason());
    }
    return {};
}

} // namespace

Z_DEFINE_CLASS(ZComposeProperty, ZPropertyHolder, 0)
{
    cls.addClassMethod("sharedProperty", &ZComposeProperty::sharedProperty);
}

std::shared_ptr<ZComposeProperty> ZComposeProperty::sharedProperty()
{
    return zSharedProperty<ZComposeProperty>();
}

// storedProperties() runs as an argument, before the base exists, so the key is passed as a
// constant and not taken from the virtual userDefaultsKey().
ZComposeProperty::ZComposeProperty() : ZComposeProperty(storedProperties(composekeys::holder)) {}

ZComposeProperty::ZComposeProperty(const QVariantMap &properties) : ZPropertyHolder(properties)
{
    // Runs once for either constructor, since the default one delegates here. The base is complete
    // by now, so virtual calls made during the conversion reach this class's overrides.
    convertOldKeys();
}

// Moves a stored nickname setting to the display-name policy. The old key's presence is the
// trigger and its removal marks the work as done, so later constructions from the saved map return
// at the validity test.
void ZComposeProperty::convertOldKeys()
{
    const QVariant nickname = storedObjectForKey(composekeys::oldNickname);
    if (!nickname.isValid()) return;
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    // The old value may be a number or a text; a value of another type counts as false.
    const bool usedNickname =
        (zplatform::isNumber(nickname) && zplatform::numberBoolValue(nickname)) ||
        (zplatform::isText(nickname) && zplatform::textBoolValue(nickname.toString()));
    // A policy already present wins over the old setting. With no policy, a true nickname value
    // writes 1 and a false one writes nothing, leaving the policy unset.
    if (!defaults.objectForKey(composekeys::displayNamePolicy).isValid() && usedNickname)
        defaults.setInteger(1, composekeys::displayNamePolicy);
    // Done even when no policy was written; otherwise a false value would be converted again at
    // the next construction.
    removeObjectForKey(composekeys::oldNickname);
    saveChanges();
}

QString ZComposeProperty::userDefaultsKey() const
{
    return composekeys::holder;
}

// The base entries go in first, so an entry below with the same key replaces the base's. The
// numeric casts choose the type held by the QVariant: quint64 for settings read with
// unsignedIntegerForKey(), qint64 for those read with integerForKey().
void ZComposeProperty::getDefaultProperties(QVariantMap &defaults) const
{
    ZPropertyHolder::getDefaultProperties(defaults);
    defaults.insert(composekeys::continuousSpellChecking, true);
    defaults.insert(composekeys::grammarChecking, false);
    defaults.insert(composekeys::correctSpelling, true);
    defaults.insert(composekeys::completeAddress, true);
    defaults.insert(composekeys::candidatesAlphabetically, true);
    defaults.insert(composekeys::rememberHistory, true);
    defaults.insert(composekeys::historyMaxNumber, quint64(128));
    defaults.insert(composekeys::expandAliases, true);
    defaults.insert(composekeys::wrap, true);
    defaults.insert(composekeys::messageFormat, qint64(0));
    defaults.insert(composekeys::lineWidth, quint64(72));
    defaults.insert(composekeys::japaneseHyphenation, prefersJapanese());
    // Merges the whole resource, not just the two kinsoku strings: its entries replace equal keys
    // inserted above and are replaced by those inserted below. Without the resource, nothing here
    // gives the kinsoku settings a default.
    defaults.insert(kinsokuCharacters());
    defaults.insert(composekeys::showCc, false);
    defaults.insert(composekeys::showBcc, false);
    defaults.insert(composekeys::showReplyTo, false);
    defaults.insert(composekeys::mailAppArrangement, true);
    defaults.insert(composekeys::removeRecipientsName, false);
    defaults.insert(composekeys::quotingForReply, qint64(2));
    defaults.insert(composekeys::quotingForForward, qint64(2));
    defaults.insert(composekeys::removeSignature, false);
    defaults.insert(composekeys::templateForReply, defaultReplyTemplate);
    defaults.insert(composekeys::templateForForward, defaultForwardTemplate);
    defaults.insert(composekeys::replaceNBSP, true);
    defaults.insert(composekeys::headersRequired, QVariantList{ZStrTo, ZStrSubject});
    // Goes by the default locale, where language and territory must both match: "ja_JP" turns it
    // on, "en_JP" does not. The hyphenation default above goes by the first preferred language
    // alone, so the two can differ.
    defaults.insert(composekeys::replaceTilde, QLocale().name() == QLatin1String("ja_JP"));
}

bool ZComposeProperty::isContinuousSpellCheckingEnabled() const
{
    return boolForKey(composekeys::continuousSpellChecking);
}

void ZComposeProperty::setContinuousSpellCheckingEnabled(bool enabled)
{
    setBool(enabled, composekeys::continuousSpellChecking);
}

bool ZComposeProperty::isGrammarCheckingEnabled() const
{
    return boolForKey(composekeys::grammarChecking);
}

void ZComposeProperty::setGrammarCheckingEnabled(bool enabled)
{
    setBool(enabled, composekeys::grammarChecking);
}

bool ZComposeProperty::isAutomaticSpellingCorrectionEnabled() const
{
    return boolForKey(composekeys::correctSpelling);
}

void ZComposeProperty::setAutomaticSpellingCorrectionEnabled(bool enabled)
{
    setBool(enabled, composekeys::correctSpelling);
}

bool ZComposeProperty::completesAddressAutomatically() const
{
    return boolForKey(composekeys::completeAddress);
}

void ZComposeProperty::setCompletesAddressAutomatically(bool completes)
{
    setBool(completes, composekeys::completeAddress);
}

bool ZComposeProperty::showsCandidatesAlphabetically() const
{
    return boolForKey(composekeys::candidatesAlphabetically);
}

void ZComposeProperty::setShowsCandidatesAlphabetically(bool shows)
{
    setBool(shows, composekeys::candidatesAlphabetically);
}

bool ZComposeProperty::remembersAddressHistory() const
{
    return boolForKey(composekeys::rememberHistory);
}

void ZComposeProperty::setRemembersAddressHistory(bool remembers)
{
    setBool(remembers, composekeys::rememberHistory);
}

quint64 ZComposeProperty::maxNumberOfAddressHistory() const
{
    return unsignedIntegerForKey(composekeys::historyMaxNumber);
}

void ZComposeProperty::setMaxNumberOfAddressHistory(quint64 number)
{
    setUnsignedInteger(number, composekeys::historyMaxNumber);
}

bool ZComposeProperty::expandsPrivateAliases() const
{
    return boolForKey(composekeys::expandAliases);
}

void ZComposeProperty::setExpandsPrivateAliases(bool expands)
{
    setBool(expands, composekeys::expandAliases);
}

bool ZComposeProperty::wraps() const
{
    return boolForKey(composekeys::wrap);
}

void ZComposeProperty::setWraps(bool wraps)
{
    setBool(wraps, composekeys::wrap);
}

qint64 ZComposeProperty::messageFormat() const
{
    return integerForKey(composekeys::messageFormat);
}

void ZComposeProperty::setMessageFormat(qint64 format)
{
    setInteger(format, composekeys::messageFormat);
}

quint64 ZComposeProperty::wrappingLineWidth() const
{
    return unsignedIntegerForKey(composekeys::lineWidth);
}

void ZComposeProperty::setWrappingLineWidth(quint64 width)
{
    setUnsignedInteger(width, composekeys::lineWidth);
}

bool ZComposeProperty::usesJapaneseHyphenation() const
{
    return boolForKey(composekeys::japaneseHyphenation);
}

void ZComposeProperty::setUsesJapaneseHyphenation(bool uses)
{
    setBool(uses, composekeys::japaneseHyphenation);
}

// One string holds all the characters; headOfLineKinsokuCharacterSet() turns it into a set for
// lookups.
QString ZComposeProperty::headOfLineKinsokuCharacters() const
{
    return stringForKey(composekeys::headKinsoku);
}

void ZComposeProperty::setHeadOfLineKinsokuCharacters(const QString &characters)
{
    setObject(characters, composekeys::headKinsoku);
}

QString ZComposeProperty::endOfLineKinsokuCharacters() const
{
    return stringForKey(composekeys::endKinsoku);
}

void ZComposeProperty::setEndOfLineKinsokuCharacters(const QString &characters)
{
    setObject(characters, composekeys::endKinsoku);
}

bool ZComposeProperty::showsCcFieldAsDefault() const
{
    return boolForKey(composekeys::showCc);
}

void ZComposeProperty::setShowsCcFieldAsDefault(bool shows)
{
    setBool(shows, composekeys::showCc);
}

bool ZComposeProperty::showsBccFieldAsDefault() const
{
    return boolForKey(composekeys::showBcc);
}

void ZComposeProperty::setShowsBccFieldAsDefault(bool shows)
{
    setBool(shows, composekeys::showBcc);
}

bool ZComposeProperty::showsReplyToFieldAsDefault() const
{
    return boolForKey(composekeys::showReplyTo);
}

void ZComposeProperty::setShowsReplyToFieldAsDefault(bool shows)
{
    setBool(shows, composekeys::showReplyTo);
}

bool ZComposeProperty::sameArrangementAsMailAppHeaderFields() const
{
    return boolForKey(composekeys::mailAppArrangement);
}

void ZComposeProperty::setSameArrangementAsMailAppHeaderFields(bool same)
{
    setBool(same, composekeys::mailAppArrangement);
}

bool ZComposeProperty::removeRecipientsName() const
{
    return boolForKey(composekeys::removeRecipientsName);
}

void ZComposeProperty::setRemoveRecipientsName(bool remove)
{
    setBool(remove, composekeys::removeRecipientsName);
}

qint64 ZComposeProperty::quotingStyleForReply() const
{
    return integerForKey(composekeys::quotingForReply);
}

void ZComposeProperty::setQuotingStyleForReply(qint64 style)
{
    setInteger(style, composekeys::quotingForReply);
}

qint64 ZComposeProperty::quotingStyleForForward() const
{
    return integerForKey(composekeys::quotingForForward);
}

void ZComposeProperty::setQuotingStyleForForward(qint64 style)
{
    setInteger(style, composekeys::quotingForForward);
}

bool ZComposeProperty::removesUsenetSignatureWhenQuotingAll() const
{
    return boolForKey(composekeys::removeSignature);
}

void ZComposeProperty::setRemovesUsenetSignatureWhenQuotingAll(bool removes)
{
    // false is also the default, so dropping the key still reads as false and keeps a redundant
    // entry out of the stored map.
    if (removes)
        setBool(true, composekeys::removeSignature);
    else
        removeObjectForKey(composekeys::removeSignature);
}

// Not const because a call after a version change writes to the holder. A custom text at version 1
// with a manager at version 2 is converted from 1, stored and marked 2; the next call finds 2
// equal to 2 and returns the stored text at once.
QString ZComposeProperty::templateForReply()
{
    QString text = stringForKey(composekeys::templateForReply);
    const std::shared_ptr<ZTemplateCodes> manager = ZTemplateCodes::sharedTemplateManager();
    // There is no current version to compare with, so nothing is marked and a later call with a
    // manager can still convert.
    if (!manager) return text;
    const qint64 version = integerForKey(composekeys::templateVersion);
    const qint64 current = manager->templateVersion();
    // Tests for a difference, not for an older version, so a text marked with a higher number also
    // goes on to the steps below.
    if (version == current) return text;
    // For the built-in text only the version mark is brought up to date.
    if (text != defaultReplyTemplate) {
        text = manager->convertTemplate(text, version);
        setObject(text, composekeys::templateForReply);
    }
    // Belongs with the text stored above: converted text left with its old version would go
    // through convertTemplate() a second time.
    setInteger(current, composekeys::templateVersion);
    return text;
}

void ZComposeProperty::setTemplateForReply(const QString &text)
{
    setObject(text, composekeys::templateForReply);
}

// Returned as stored: no version is checked and nothing is converted, so unlike templateForReply()
// this can be const.
QString ZComposeProperty::templateForForward() const
{
    return stringForKey(composekeys::templateForForward);
}

void ZComposeProperty::setTemplateForForward(const QString &text)
{
    setObject(text, composekeys::templateForForward);
}

bool ZComposeProperty::replacesNBSPWithSpace() const
{
    return boolForKey(composekeys::replaceNBSP);
}

void ZComposeProperty::setReplacesNBSPWithSpace(bool replaces)
{
    setBool(replaces, composekeys::replaceNBSP);
}

bool ZComposeProperty::replacesFullwidthTildeWithWaveDash() const
{
    return boolForKey(composekeys::replaceTilde);
}

void ZComposeProperty::setReplacesFullwidthTildeWithWaveDash(bool replaces)
{
    setBool(replaces, composekeys::replaceTilde);
}

// Keeps the stored order and skips elements that are not exactly a QString, so a list of "To", 5,
// "Subject" gives To and Subject.
QStringList ZComposeProperty::headersRequiredForSending() const
{
    QStringList headers;
    for (const QVariant &header : arrayForKey(composekeys::headersRequired))
        if (header.metaType() == QMetaType::fromType<QString>()) headers.append(header.toString());
    return headers;
}

void ZComposeProperty::setHeadersRequiredForSending(const QStringList &headers)
{
    setObject(headers, composekeys::headersRequired);
}

qint64 ZComposeProperty::displayNamePolicy() const
{
    return ZUserDefaults::standardUserDefaults().integerForKey(composekeys::displayNamePolicy);
}

void ZComposeProperty::setDisplayNamePolicy(qint64 policy)
{
    ZUserDefaults::standardUserDefaults().setInteger(policy, composekeys::displayNamePolicy);
}

// Taken from defaultProperties(), so a string the user has set does not show here. Empty when the
// defaults hold no such entry.
QString ZComposeProperty::defaultHeadOfLineKinsokuCharacters() const
{
    return defaultProperties().value(composekeys::headKinsoku).toString();
}

QString ZComposeProperty::defaultEndOfLineKinsokuCharacters() const
{
    return defaultProperties().value(composekeys::endKinsoku).toString();
}

// Built anew from the current string at each call, so a changed setting counts at the next call;
// keep the result when testing many characters.
ZCharacterSet ZComposeProperty::headOfLineKinsokuCharacterSet() const
{
    return ZCharacterSet::characterSetWithCharactersInString(headOfLineKinsokuCharacters());
}

ZCharacterSet ZComposeProperty::endOfLineKinsokuCharacterSet() const
{
    return ZCharacterSet::characterSetWithCharactersInString(endOfLineKinsokuCharacters());
}

// Only the place of Subject differs between the two lists. The arrangement setting is on by
// default, which puts Subject last.
QStringList ZComposeProperty::defaultHeaderFields() const
{
    if (sameArrangementAsMailAppHeaderFields())
        return {ZStrTo, ZStrCc, ZStrBcc, ZStrReplyTo, ZStrSubject};
    return {ZStrSubject, ZStrTo, ZStrCc, ZStrBcc, ZStrReplyTo};
}

QString ZComposeProperty::defaultTemplateForReply() const
{
    return defaultReplyTemplate;
}

QString ZComposeProperty::defaultTemplateForForward() const
{
    return defaultForwardTemplate;
}

// Not const because templateForReply() may convert and store the template, which happens before
// the expansion.
QString ZComposeProperty::headerForReplyWithMessage(const std::shared_ptr<ZMessage> &message)
{
    const QString text = templateForReply();
    const std::shared_ptr<ZTemplateCodes> manager = ZTemplateCodes::sharedTemplateManager();
    return manager ? manager->textFromTemplate(text, message) : QString();
}

QString
ZComposeProperty::headerForForwardWithMessage(const std::shared_ptr<ZMessage> &message) const
{
    const std::shared_ptr<ZTemplateCodes> manager = ZTemplateCodes::sharedTemplateManager();
    return manager ? manager->textFromTemplate(templateForForward(), message) : QString();
}
