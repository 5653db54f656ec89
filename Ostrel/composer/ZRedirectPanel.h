#pragma once
// ZRedirectPanel: the panel that resends a message to other recipients as
// it came (a redirect): the user picks the recipients and the account, and
// the panel builds the resent messages. It runs modally for messages (the
// main window) or as a sheet on a window for one (a viewer) and tells its
// end by a code (1: Send; anything else: nothing to send). After Send,
// redirectMessages and account are what to hand to the send road.
//
// Main thread only. The one panel is installed by the program's wiring (a
// stand-in until the composer lands) or a test; none: redirecting is not
// offered.

#include <QList>
#include <functional>
#include <memory>

class QWidget;
class ZMailAccount;
class ZMessage;

class ZRedirectPanel {
public:
    static constexpr int sendCode = 1;
    using DidEnd = std::function<void(int returnCode)>;

    virtual ~ZRedirectPanel();

    // Starts the sheet on the window; didEnd runs once, later, on the main
    // thread, also when the window goes first (then with an aborted code).
    virtual void beginSheetForMessage(const std::shared_ptr<ZMessage> &message,
                                      const std::shared_ptr<ZMailAccount> &account, QWidget *window,
                                      DidEnd didEnd) = 0;
    // Runs the panel application-modal for the messages and returns its end
    // code: sendCode when the resent messages were built, else 0 (also at
    // once for no messages). No account means the default mail account.
    virtual int runModalForMessages(const QList<std::shared_ptr<ZMessage>> &messages,
                                    const std::shared_ptr<ZMailAccount> &account, QWidget *parent = nullptr) = 0;
    // What the last run or sheet that ended with Send built, and the messages
    // it was built from (those still in their folders).
    virtual QList<std::shared_ptr<ZMessage>> redirectMessages() const = 0;
    virtual QList<std::shared_ptr<ZMessage>> messages() const = 0;
    virtual std::shared_ptr<ZMailAccount> account() const = 0;

    static std::shared_ptr<ZRedirectPanel> redirectPanel();
    static void setRedirectPanel(std::shared_ptr<ZRedirectPanel> panel);
};
