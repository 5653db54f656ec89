#pragma once
// ZCertificateTrustDialog: the dialog that asks whether to trust a server's
// certificate: what the check found, the chain (each certificate's subject,
// issuer, validity, fingerprint and problems) as plain text, and the answers
// Never Trust, Cancel, OK and Always Trust. Window-modal over the active
// window (application-modal when there is none). Main thread only.

#include <QDialog>

#include "ZNet/ZCertificateTrust.h"

class ZCertificateTrustDialog : public QDialog {
    Q_OBJECT
public:
    ZCertificateTrustDialog(const QString &serverName, const ZTrustEvaluation &evaluation,
                            QWidget *parent = nullptr);
    ~ZCertificateTrustDialog() override;

    // Runs the dialog and answers the user's choice (Cancel when it is closed).
    ZCertificateTrustPrompt::Answer ask();

    // The plain text the dialog shows for a chain.
    static QString chainText(const ZTrustEvaluation &evaluation);

private:
    void answer(ZCertificateTrustPrompt::Answer answer);
    ZCertificateTrustPrompt::Answer m_answer = ZCertificateTrustPrompt::Answer::Cancel;
};
