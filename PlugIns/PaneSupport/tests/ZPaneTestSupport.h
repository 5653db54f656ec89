#pragma once
// Helpers of the panes' tests: the real preferences window showing one
// built pane, its controls found by object name, and its alert sheets
// answered as a user would.

#include <QMessageBox>
#include <QString>
#include <QWidget>

class ZPreferencePane;

namespace zpanetest {

// Drops every loaded pane (the next selection makes a new one), then shows
// the window with the pane; its main view, or null.
QWidget *openPane(const QString &identifier);
// The shown pane.
ZPreferencePane *shownPane();
// Drops the loaded panes and closes the window.
void closePanes();

template <typename T> T *control(QWidget *view, const char *name)
{
    return view ? view->window()->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// The open alert of the pane's window, waited for; null when none comes.
QMessageBox *waitForAlert(QWidget *view);
// Clicks OK (or Cancel) of the alert and waits for it to go.
void answerAlert(QMessageBox *box, bool ok);
// Waits until no alert of the window is left open (true when so).
bool noAlertOpen(QWidget *view);

} // namespace zpanetest
