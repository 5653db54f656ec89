#pragma once
// ZCertificateTrustPanel: the trust prompt of the certificate check. The check
// asks on the thread doing the handshake; the panel hops to the main thread,
// shows a ZCertificateTrustDialog there and hands the answer back (Cancel
// when the main thread will not ask any more). The check itself records
// Always Trust and Never Trust for that server and certificate.
//
// Any thread; the dialog runs on the main thread, whose job center must be
// prepared. Install it with install() at start-up.

#include "ZNet/ZCertificateTrust.h"

class ZCertificateTrustPanel : public ZCertificateTrustPrompt {
public:
    // Makes the shared trust service ask through a new panel.
    static void install();

    Answer askTrust(const QString &serverName, const ZTrustEvaluation &evaluation) override;
};
