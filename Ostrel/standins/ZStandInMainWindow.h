#pragma once
// ZStandInMainWindow: the placeholder of the main window until the real one
// (folder tree, message list, preview) exists: a window with the program's
// name that says there are no accounts yet. Closing it quits the program.
// Main thread only; a top-level widget owned by whoever opened it.

#include <QMainWindow>

class ZStandInMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ZStandInMainWindow(QWidget *parent = nullptr);
};
