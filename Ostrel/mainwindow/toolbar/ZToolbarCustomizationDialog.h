#pragma once
// ZToolbarCustomizationDialog: lets the user arrange a toolbar: the items
// the toolbar allows on one side, the toolbar's items on the other, with
// Add, Remove, Move Up, Move Down and Use Default Set; every control is
// reached by keyboard and named for a screen reader. The controller stores
// the arrangement when the dialog is accepted. Main thread only.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QListWidgetItem;
class ZToolbarController;

class ZToolbarCustomizationDialog : public QDialog {
    Q_OBJECT
public:
    ZToolbarCustomizationDialog(ZToolbarController &controller, QWidget *parent = nullptr);

    // The toolbar's items as arranged in the dialog.
    QStringList chosenItemIdentifiers() const;
    // Whether the arrangement is the default set the user asked for (the
    // saved one is then forgotten).
    bool usesDefaultSet() const { return m_usesDefaultSet; }

    QListWidget *availableList() const { return m_available; }
    QListWidget *chosenList() const { return m_chosen; }

    void addSelectedItem();
    void removeSelectedItem();
    void moveSelectedItem(int offset);
    void showDefaultSet();

private:
    QListWidgetItem *newRow(const QString &identifier) const;
    void showItems(const QStringList &identifiers);

    ZToolbarController &m_controller;
    QListWidget *m_available;
    QListWidget *m_chosen;
    bool m_usesDefaultSet = false;
};
