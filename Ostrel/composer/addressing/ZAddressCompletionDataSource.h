#pragma once
// ZAddressCompletionDataSource: the one data source of every address
// field's completion. It completes the last address of a comma-separated
// list from the address history (in its order) and the address book (three
// searches through the plug-in: by e-mail address, by name, groups), sorts
// the candidates alphabetically or by recent use (compose setting
// "ShowCandidatesAlphabetically"), and inserts an address-book group as its
// members when "ExpandPrivateAliases" is on.
//
// Keeps no state between calls: the history and the book are asked afresh
// every time. Main thread (the completion controller's timer and keys);
// the history's and the book's own locks guard what they hold.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

#include "Platform/core/ZRange.h"
#include "ZAppKit/text/ZCompletionDataSource.h"

class ZAddressHistory;
class ZComposeProperty;
class ZObject;

class ZAddressCompletionDataSource : public QObject,
                                     public ZCompletionDataSource,
                                     public ZCompletionDescriptionForCandidate,
                                     public ZCompletionStringValueForCandidate {
    Q_OBJECT
public:
    // The book to search (an object answering the plug-in's selectors), or
    // null for none.
    using AddressBook = std::function<std::shared_ptr<ZObject>()>;

    // The program's data source on the shared history, compose settings and
    // the plug-in's shared book; its first use loads the plug-in. Made on
    // first use, never freed.
    static ZAddressCompletionDataSource *sharedDataSource();
    ZAddressCompletionDataSource(std::shared_ptr<ZAddressHistory> history, std::shared_ptr<ZComposeProperty> settings,
                                 AddressBook addressBook, QObject *parent = nullptr);
    ~ZAddressCompletionDataSource() override;

    // The part after the last "," or ":" with its leading spaces and tabs
    // skipped, to the end of the text.
    static ZRange partialRangeForString(const QString &string);

    // Candidates (ZInetAddressCandidate objects) for the text; the range of
    // the part they complete. Empty for an empty part; empty with the range
    // (0, 0) for a null text.
    QVariantList completionControllerCandidatesForString(ZCompletionController *controller, const QString &string,
                                                         ZRange *partialRange) override;
    QString completionControllerDescriptionForCandidate(ZCompletionController *controller,
                                                        const QVariant &candidate) override;
    // The address's full text; an address-book group's members as a list
    // when expanding; the empty string for anything else.
    QString completionControllerStringValueForCandidate(ZCompletionController *controller,
                                                        const QVariant &candidate) override;

private:
    std::shared_ptr<ZAddressHistory> m_history;
    std::shared_ptr<ZComposeProperty> m_settings;
    AddressBook m_addressBook;
};
