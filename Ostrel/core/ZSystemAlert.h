#pragma once
// ZSystemAlert: the notices and questions of the program that block until
// the user answers: the start-up notice that says why the launch stopped, a
// failure that stops an operation, and a question with up to three
// buttons. Floors below the windows ask through it; what answers is the
// responder installed by the program's wiring (ZSystemAlertBox, a
// parentless message box) or by a test. Without one a notice is logged and
// a question answers Cancel.
//
// Main thread only.

#include <QString>
#include <functional>

class ZSystemAlert {
public:
    // Which button ended the question; Cancel when none did.
    enum class Response { Default = 0, Alternate = 1, Other = 2, Cancel = 3 };

    struct Request {
        QString header;
        QString message;
        QString defaultButton;   // empty: "OK"
        QString alternateButton; // empty: no such button
        QString otherButton;     // empty: no such button
    };
    using Responder = std::function<Response(const Request &request)>;

    // A notice with the header, the message and an OK button.
    static void displayNotice(const QString &header, const QString &message);
    // A question; an empty default button title shows "OK".
    static Response displayAlert(const QString &header, const QString &message,
                                 const QString &defaultButton, const QString &alternateButton,
                                 const QString &otherButton);

    // What answers the notices and questions; null: nothing.
    static void setResponder(Responder responder);
    static Responder responder();
};
