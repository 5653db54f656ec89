/*
 * Selects the messages a search term accepts, in list order, from the given messages or else from
 * the folder's own.
 */
#include "ZMessage/store/ZFolder.h"

#include "Platform/core/ZException.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTerm.h"

ZMessageList ZFolder::messagesMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    return messagesMatchingSearchTerm(term, messages());
}

ZMessageList ZFolder::messagesMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term,
                                                 const ZMessageList &messages)
{
    ZMessageList matching;
    // No term matches nothing, not everything.
    if (!term) return matching;
    for (const std::shared_ptr<ZMessage> &message : messages) {
        if (!message) continue;
        try {
            if (term->matchesMessage(message)) matching.append(message);
        } catch (const ZException &e) {
            // A message removed meanwhile is skipped; an exception of another name ends the
            // search, and the matches so far are lost.
            if (!zb::isName(e, ZMessageRemovedException)) throw;
        }
    }
    return matching;
}
