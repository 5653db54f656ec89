#pragma once
// Reading the fields of archived search terms: a value of the wrong kind
// stops the archive with NSInvalidUnarchiveOperationException naming the
// term's class, since rule and filter files are our own records and a term
// must never be made from a guess. For the term sources, and the rule and
// action classes that archive terms beside them.

#include <QString>
#include <QVariant>
#include <memory>

#include "Platform/archive/ZUnarchiver.h"
#include "Platform/runtime/ZObject.h"

namespace zm {

[[noreturn]] void raiseBadTermArchive(const ZObject &term, const char *what);

// The next "@" group as a T: null for nil, raises for anything else.
template <typename T>
std::shared_ptr<T> decodeTerm(ZUnarchiver &coder, const ZObject &term, const char *what)
{
    const QVariant value = coder.decodeObject();
    if (!value.isValid())
        return nullptr;
    auto object = zObject<T>(value);
    if (!object)
        raiseBadTermArchive(term, what);
    return object;
}

// The next "@" group as a string: null for nil, raises for anything else.
QString decodeTermString(ZUnarchiver &coder, const ZObject &term, const char *what);

} // namespace zm
