#pragma once
// ZStandInMainWindow: the placeholder of the main window until the real one
// (folder tree, message list, preview) exists: a window with the program's
// name that says there are no accounts yet. Closing the last main window
// quits the program. It keeps the position duty it is given but has no frame
// or split positions worth saving, and shows no account. Main thread only;
// a top-level widget owned by whoever opened it.

#include <QMainWindow>

#include "Ostrel/app/ZMainWindows.h"

class ZStandInMainWindow : public QMainWindow, public ZMainWindowHandle {
    Q_OBJECT
public:
    explicit ZStandInMainWindow(QWidget *parent = nullptr);

    QWidget *window() override { return this; }
    bool positionAutosave() const override { return m_positionAutosave; }
    void setPositionAutosave(bool autosaves) override { m_positionAutosave = autosaves; }

private:
    bool m_positionAutosave = false;
};
