#include "ZAppKit/panels/ZCertificateTrustPanel.h"

#include "ZAppKit/panels/ZCertificateTrustDialog.h"
#include "ZAppKit/panels/ZMainThreadQuestion.h"

#include <QApplication>

void ZCertificateTrustPanel::install()
{
    ZCertificateTrust::shared()->setPrompt(std::make_shared<ZCertificateTrustPanel>());
}

ZCertificateTrustPrompt::Answer ZCertificateTrustPanel::askTrust(const QString &serverName,
                                                                 const ZTrustEvaluation &evaluation)
{
    return zak::askOnMainThread<Answer>(
        [serverName, evaluation] {
            ZCertificateTrustDialog dialog(serverName, evaluation, QApplication::activeWindow());
            return dialog.ask();
        },
        Answer::Cancel);
}
