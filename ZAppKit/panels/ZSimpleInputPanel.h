#pragma once
// ZSimpleInputPanel: asks for one line of text under a message and an
// explanatory information text, either application-modal or as a sheet
// (window-modal) on a window. OK is enabled while the line is not empty.
// End codes: 1 for OK, 0 for Cancel (Escape and closing the window cancel).
// One panel per question. The panel is owned like any widget (its parent or
// the caller); a sheet's end callback may delete it with deleteLater().
// Main thread only.

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class ZSimpleInputPanel : public QDialog {
    Q_OBJECT
public:
    enum EndCode { Cancel = 0, OK = 1 };
    // Called when a sheet ends, with the panel and the end code.
    using DidEnd = std::function<void(ZSimpleInputPanel *panel, int endCode)>;

    static ZSimpleInputPanel *simpleInputPanel(QWidget *parent = nullptr);
    explicit ZSimpleInputPanel(QWidget *parent = nullptr);

    // A null text shows as empty.
    void setMessage(const QString &message);
    void setInformation(const QString &information);
    QString inputText() const;
    // Enables OK exactly when the text is not empty.
    void setInputText(const QString &text);
    // Lays the panel out for its texts: an empty information text takes its
    // gap with it; the message never gets shorter than one line.
    void sizePanelToFit();

    int runModalForMessage(const QString &message, const QString &information,
                           const QString &inputText);
    // didEnd runs after the sheet is hidden, and only while delegate (when
    // given) still exists: the delegate is not owned.
    void beginSheetForMessage(const QString &message, const QString &information,
                              const QString &inputText, QWidget *window, QObject *delegate,
                              DidEnd didEnd);

public Q_SLOTS:
    void okClicked();
    void cancelClicked();

protected:
    void reject() override;

private:
    void controlTextDidChange(const QString &text);
    void endWithCode(int code);

    QLabel *_iconImageView;
    QLabel *_messageField;
    QLabel *_informationField;
    QLineEdit *_inputTextField;
    QPushButton *_okButton;
    QPushButton *_cancelButton;
    struct SheetInfo {
        QPointer<QObject> delegate;
        bool hasDelegate = false;
        DidEnd didEnd;
    } _sheetInfo;
    bool m_isSheet = false;
};
