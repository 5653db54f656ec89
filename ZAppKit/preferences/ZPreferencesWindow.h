#pragma once
// ZPreferencesWindow: the window of the preferences controller: a main
// window whose toolbar cannot be customised or hidden from a context menu;
// closing (also by the desktop's close key) asks the shown pane first.
// Main thread only.

#include <QMainWindow>

class ZPreferencesController;

class ZPreferencesWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ZPreferencesWindow(ZPreferencesController *controller);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ZPreferencesController *m_controller;
};
