/*
 * Wraps each notice or question in a Request and hands it, through ask, to the one installed
 * responder on the main thread. A notice leaves the button titles null and drops the answer.
 */
#include "Ostrel/core/ZSystemAlert.h"

#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"

namespace {

ZSystemAlert::Responder &installedResponder()
{
    // Made on first use and never freed, so an alert raised while the process exits still finds
    // it.
    static auto *r = new ZSystemAlert::Responder;
    return *r;
}

ZSystemAlert::Response ask(const ZSystemAlert::Request &request)
{
    zAssertMainThread("ZSystemAlert");
    // A copy: the responder may install another while it runs.
    const ZSystemAlert::Responder answer = installedResponder();
    // Tested first, because calling an empty std::function throws std::bad_function_call.
    if (answer)
        return answer(request);
    ZLog("No alert can be shown: %@ %@", request.header, request.message);
    return ZSystemAlert::Response::Cancel;
}

} // namespace

void ZSystemAlert::displayNotice(const QString &header, const QString &message)
{
    ask(Request{header, message, QString(), QString(), QString()});
}

ZSystemAlert::Response ZSystemAlert::displayAlert(const QString &header, const QString &message,
                                                  const QString &defaultButton,
                                                  const QString &alternateButton,
                                                  const QString &otherButton)
{
    return ask(Request{header, message, defaultButton, alternateButton, otherButton});
}

void ZSystemAlert::setResponder(Responder responder)
{
    zAssertMainThread("ZSystemAlert::setResponder");
    installedResponder() = std::move(responder);
}

ZSystemAlert::Responder ZSystemAlert::responder()
{
    zAssertMainThread("ZSystemAlert::responder");
    return installedResponder();
}
