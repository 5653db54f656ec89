#pragma once
// The Keymap pane's assign-key sheet: a key name (typed, or one of the
// key-binding manager's special keys) and the modifier boxes, named after
// the keys pressed: Meta for "^", Alt for "~", Shift for "$". Letters show
// in upper case; the Shift box says whether the key is shifted, and typing
// a capital switches it on. The sheet only collects; the pane decides what
// OK does. Main thread only.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;

class ZKeyAssignmentSheet : public QDialog {
    Q_OBJECT
public:
    explicit ZKeyAssignmentSheet(QWidget *parent);

    // Shows the key text's name and modifiers; a text that does not split
    // shows the empty name and no modifiers.
    void showKey(const QString &key);
    // The name and modifier flags as the sheet reads them: a single letter
    // carries shift as its case, never as the shift flag.
    void readKey(QString *name, quint64 *modifiers) const;

    QComboBox *keysComboBox() const { return _keysComboBox; }

Q_SIGNALS:
    void okClicked();
    void cancelClicked();

private:
    void keyTextEdited(const QString &text);

    QComboBox *_keysComboBox = nullptr;
    QCheckBox *_controlCheckBox = nullptr;
    QCheckBox *_optionCheckBox = nullptr;
    QCheckBox *_shiftCheckBox = nullptr;
    QPushButton *_OKButton = nullptr;
    QPushButton *_cancelButton = nullptr;
    QString m_lastTyped;
};
