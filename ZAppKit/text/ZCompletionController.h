#pragma once
// Completion for one-line fields: while the user types, the data source
// supplies candidates, the shared pop-up list below the field shows them, the
// arrow keys, Return, Tab and Escape work the list, and the first candidate
// can be filled in ahead of the caret as a selected suffix. One controller per
// window or panel, attached to the field being edited. Main thread only.

#include "Platform/core/ZRange.h"

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QVariantList>

class QAbstractTableModel;
class QTimer;
class ZCompletionDataSource;

class ZCompletionController : public QObject {
    Q_OBJECT
public:
    // The field's editing commands the controller takes part in.
    enum class Command {
        InsertNewline,
        InsertTab,
        MoveUp,
        MoveDown,
        ScrollPageUp,
        ScrollPageDown,
        MoveToBeginningOfDocument,
        MoveToEndOfDocument,
        Delete,
        CancelOperation,
        Other,
    };

    explicit ZCompletionController(QObject *parent = nullptr);
    ~ZCompletionController() override;

    // A QObject implementing ZCompletionDataSource (not owned); any other
    // object raises NSInternalInconsistencyException and changes nothing.
    void setDataSource(QObject *dataSource);
    QObject *dataSource() const { return _dataSource; }
    // Detaches from the previous field (its results cleared) and attaches to
    // this one; null detaches only. Editing that ends detaches too.
    void setControl(QLineEdit *control);
    QLineEdit *control() const { return _control; }
    // The rectangle the pop-up goes under, in the field's coordinates.
    QRect controlCellFrame() const;

    // Remembers the text and searches now when the pop-up is open, else
    // 200 ms after the last request.
    void searchCandidatesForString(const QString &string, bool completes);
    void doSearchCandidates();
    void clearResults();
    QVariantList candidates() const { return _candidates; }
    ZRange partialRange() const { return _partialRange; }

    bool openPopUp();
    bool resizePopUp();
    void closePopUp();
    bool isOpenPopUp() const;

    // -1 for none, else a row; other indexes are ignored.
    void selectCandidateAtIndex(qint64 index);
    void selectCandidateIncreasingIndexBy(qint64 step);
    qint64 selectedIndex() const;
    void completeStringUsingSelectedCandidate();
    // Fills in the rest of the candidate after the typed part, selected; or
    // removes what follows the typed text.
    void completeStringUsingCandidateAtIndex(qint64 index);
    // Replaces the part being completed by the candidate's entry text.
    void enterStringUsingCandidateAtIndex(qint64 index);
    // Replaces the field's text from the index to the end (undoable) and
    // selects the new end.
    void setStringFromIndex(const QString &string, qint64 index);

    QString descriptionForCandidate(const QVariant &candidate);
    QString stringValueForCandidate(const QVariant &candidate);

    // The field's command; true when the controller consumed it.
    bool doCommand(Command command);
    // The field's text changed by the user.
    void controlTextDidChange();
    void controlTextDidEndEditing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void didClick(const QModelIndex &index);
    QString typedPart() const;
    bool popUpTookActivation();

    QPointer<QObject> _dataSource;
    ZCompletionDataSource *_source = nullptr;
    bool _dsRespondsToDescriptionForCandidate = false;
    bool _dsRespondsToStringValueForCandidate = false;
    QPointer<QLineEdit> _control;
    QPointer<QWidget> _controlWindow;
    bool _completes = false;
    bool _deleted = false;
    bool _editing = false;
    QString _string;
    ZRange _partialRange;
    QVariantList _candidates;
    QTimer *_timer;
    QAbstractTableModel *_model;
};
