#pragma once
// ZSignaturesPreferencePane: the preference pane of signatures: the list of
// the shared ZSignatureManager (new, edit, duplicate, delete after a
// question, reorder by dragging) and its two display settings. Every change
// is saved at once. An edit never changes a listed signature: the edited
// copy replaces it through the manager. The program's classes are found by
// name; without the manager the list is empty and the buttons do nothing.
//
// Main thread only. The preferences window owns the pane; the pane owns its
// main view and the editing sheet.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QSize>
#include <memory>

#include "ZAppKit/preferences/ZPreferencePane.h"

class QCheckBox;
class QDialog;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class ZBundle;
class ZSignature;
class ZSignatureListModel;
class ZSignatureManager;

class ZSignaturesPreferencePane : public QObject, public ZPreferencePane {
    Q_OBJECT
public:
    ZSignaturesPreferencePane();
    ~ZSignaturesPreferencePane() override;

    QWidget *mainView() const override { return m_mainView; }
    QWidget *loadMainView() override;
    QWidget *initialKeyView() const override;
    std::optional<bool> isResizable() const override { return true; }
    std::optional<QSize> minSize() const override { return _minSize; }

private:
    void mainViewDidLoad();
    void buildSignaturePanel();
    std::shared_ptr<ZSignatureManager> manager() const;
    int selectedRow() const;
    void selectRow(int row);
    void tableViewSelectionDidChange();
    void newButtonClicked();
    void editButtonClicked();
    void duplicateButtonClicked();
    void deleteButtonClicked();
    void displayCheckBoxClicked();
    void placeAboveQuotedTextCheckBoxClicked();
    void _beginSheetWithSignature(const std::shared_ptr<ZSignature> &signature);
    void _updateOKButton();
    void _sheetDidEnd(int returnCode);
    void save();

    std::shared_ptr<ZSignature> _signature;
    QSize _minSize;
    QPointer<QWidget> m_mainView;
    ZSignatureListModel *m_model = nullptr;
    QListView *_signaturesTable = nullptr;
    QPushButton *_newButton = nullptr;
    QPushButton *_editButton = nullptr;
    QPushButton *_duplicateButton = nullptr;
    QPushButton *_deleteButton = nullptr;
    QCheckBox *_displayCheckBox = nullptr;
    QCheckBox *_placeAboveQuotedTextCheckBox = nullptr;
    QPointer<QDialog> _signaturePanel;
    QLineEdit *_descriptionField = nullptr;
    QPlainTextEdit *_contentsTextView = nullptr;
    QPushButton *_OKButton = nullptr;
    QPushButton *_cancelButton = nullptr;
};
