/*
 * Rewords exceptions by building a new one and leaving the original untouched: the name stays, so
 * callers that test it still work, and the call stack is copied over. ZIMAPCommandFailure is the
 * entry for commands and sends protocol failures on to ZIMAPReviseProtocolException.
 */
#include "Ostrel/accountcommands/base/ZIMAPCommandErrors.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"

const QString ZIMAPUIDValidityMismatchException = QStringLiteral("ZIMAPUIDValidityMismatchException");
const QString ZReasonRevisedKey = QStringLiteral("ReasonRevised");

ZException ZIMAPReviseProtocolException(const ZException &e)
{
    // Without the key test, a refusal passing through two nested commands would read "IMAP
    // Protocol Error: IMAP Protocol Error: ...".
    if (zm::isSyntheticResponse(e) || e.userInfo().value(ZReasonRevisedKey).toBool())
        return e;
    QVariantMap info = e.userInfo();
    info.insert(ZReasonRevisedKey, true);
    ZException revised(e.name(),
                       zFormat(ZLocalizedString("Service", "%@ Protocol Error: %@"), QStringLiteral("IMAP"), e.reason()),
                       info);
    // Where it went wrong is where the server answered, not here.
    revised.setCallStackReturnAddresses(e.callStackReturnAddresses());
    return revised;
}

ZException ZIMAPCommandFailure(const ZException &e, const ZAccount *account, const QString &folderName)
{
    if (zb::isName(e, ZFolderNotFoundException)) {
        // The test is isNull, not isEmpty: an empty but non-null name still gets the new wording.
        if (!account || folderName.isNull())
            return e;
        ZException named(e.name(),
                         zFormat(ZLocalizedString("Command", "The folder \"%@\" does not exist."),
                                 account->displayNameForFolderNamed(folderName)),
                         e.userInfo());
        named.setCallStackReturnAddresses(e.callStackReturnAddresses());
        return named;
    }
    if (zm::isProtocolException(e))
        return ZIMAPReviseProtocolException(e);
    return e;
}
