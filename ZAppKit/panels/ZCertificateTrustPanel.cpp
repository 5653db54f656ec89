/*
 * Bridges the certificate check to the user: askTrust() has the main thread show a modal dialog
 * and returns its answer to the calling thread.
 */
#include "ZAppKit/panels/ZCertificateTrustPanel.h"

#include "ZAppKit/panels/ZCertificateTrustDialog.h"
#include "ZBasic/jobs/ZMainThreadQuestion.h"

#include <QApplication>

void ZCertificateTrustPanel::install()
{
    ZCertificateTrust::shared()->setPrompt(std::make_shared<ZCertificateTrustPanel>());
}

ZCertificateTrustPrompt::Answer ZCertificateTrustPanel::askTrust(const QString &serverName,
                                                                 const ZTrustEvaluation &evaluation)
{
    // Captured by copy, as the question runs later on another thread.
    return zb::askOnMainThread<Answer>(
        [serverName, evaluation] {
            ZCertificateTrustDialog dialog(serverName, evaluation, QApplication::activeWindow());
            return dialog.ask();
        },
        Answer::Cancel);
}
