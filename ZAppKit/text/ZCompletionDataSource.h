#pragma once
// What a completion controller asks of its data source. The data source is a
// QObject that implements ZCompletionDataSource and, where it wants to, the
// optional hooks; the controller finds them when the data source is set.

#include "Platform/core/ZRange.h"

#include <QString>
#include <QVariant>

class ZCompletionController;

class ZCompletionDataSource {
public:
    virtual ~ZCompletionDataSource() = default;
    // The candidates for the text; sets the range of the text they complete
    // (for an address field, the part after the last separator). May raise:
    // the controller then shows no candidates.
    virtual QVariantList completionControllerCandidatesForString(ZCompletionController *controller,
                                                                 const QString &string, ZRange *partialRange) = 0;
};

// The text shown in the list and filled in inline; without it, the
// candidate's text (QVariant::toString).
class ZCompletionDescriptionForCandidate {
public:
    virtual ~ZCompletionDescriptionForCandidate() = default;
    virtual QString completionControllerDescriptionForCandidate(ZCompletionController *controller,
                                                                const QVariant &candidate) = 0;
};

// The text entered into the field when the candidate is chosen; without it,
// the shown text.
class ZCompletionStringValueForCandidate {
public:
    virtual ~ZCompletionStringValueForCandidate() = default;
    virtual QString completionControllerStringValueForCandidate(ZCompletionController *controller,
                                                                const QVariant &candidate) = 0;
};
