#pragma once
// ZSystemAlert: notices and questions shown before (or after) the program has
// windows of its own: the start-up notice that says why the launch stopped,
// and a question with up to three buttons. Each is a parentless message box
// with the application's icon, plain text only (the texts may quote file
// names or exception reasons), and blocks until the user answers.
//
// Tests install a responder that answers instead of the message box. Main
// thread only.

#include <QPixmap>
#include <QString>
#include <functional>

class ZSystemAlert {
public:
    // Which button ended the question; Cancel when none did.
    enum class Response { Default = 0, Alternate = 1, Other = 2, Cancel = 3 };

    struct Request {
        QString header;
        QString message;
        QString defaultButton;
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

    // The program's icon as alerts show it (64 points); null when the
    // bundle has none.
    static QPixmap applicationIcon();

    // Replaces the message box; a null responder restores it.
    static void setResponder(Responder responder);
};
