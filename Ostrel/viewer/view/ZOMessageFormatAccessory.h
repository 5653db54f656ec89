#pragma once
// ZOMessageFormatAccessory: the format choice a save dialog shows for a
// message: plain text, RTF, RTFD and the raw message, in that order.
// Choosing one limits the dialog's file names to that format's extensions,
// read from the program's document types (Info.plist's
// "CFBundleDocumentTypes", by "CFBundleTypeName"). The dialog must be a
// non-native QFileDialog, the only kind that shows an extra widget.
//
// ZDocumentTypeExtensions reads one document type's extensions. Main
// thread only; the accessory's widget belongs to whoever it is handed to.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QComboBox;
class QFileDialog;
class QWidget;

// The save types: the names the document types and the pane share.
extern const QString ZPlainTextSaveType;   // "NSStringPboardType"
extern const QString ZRTFSaveType;         // "NSRTFPboardType"
extern const QString ZRTFDSaveType;        // "NSRTFDPboardType"
extern const QString ZRFC822SaveType;      // "RFC 822 Message Format"

// The extensions of the first document type of that name (exact
// comparison); empty when there is none.
QStringList ZDocumentTypeExtensions(const QString &typeName);

class ZOMessageFormatAccessory : public QObject {
    Q_OBJECT
public:
    ZOMessageFormatAccessory();
    ~ZOMessageFormatAccessory() override;

    // The four types in pop-up order.
    static const QStringList &types();

    // A labelled pop-up; made with the accessory, owned by it until a dialog
    // takes it (then by the dialog).
    QWidget *accessoryView() const { return m_view; }
    QComboBox *formatPopUp() const { return m_popUp; }

    // Adds the view below the dialog's controls and follows the choice there.
    void attachToDialog(QFileDialog *dialog);

    // Selects the type and acts as the user's choice; an unknown name
    // changes nothing.
    void setType(const QString &type);
    QString type() const;

private:
    void formatChanged();

    QPointer<QWidget> m_view;
    QComboBox *m_popUp;
    QPointer<QFileDialog> m_dialog;
};
