#pragma once
// ZSearchOptionsPanel: the message list's search of several criteria: rows
// of the search variant (ZSearchTermItem) of which all or any must match.
// It runs application-modal and answers 1 for OK, 0 for Cancel; the list
// then takes searchTerm as its search and description as the text of its
// search field. Rows stay between runs, so a search shown again keeps its
// rows where it can. A row left empty is skipped (a search deletes
// nothing), so OK needs one valid row.
//
// One panel for the program, made on first use, a child of the
// application object (gone with it). Main thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "Ostrel/mainwindow/rules/ZSearchTermItemDelegate.h"

class QComboBox;
class QDialog;
class QPushButton;
class QWidget;
class ZLineLayoutView;
class ZSearchTerm;

class ZSearchOptionsPanel : public QObject, public ZSearchTermItemDelegate {
    Q_OBJECT
public:
    enum ReturnCode { Cancel = 0, OK = 1 };

    static ZSearchOptionsPanel *sharedSearchOptionsPanel();
    ~ZSearchOptionsPanel() override;

    // Shows the term (null: From contains the find buffer's text), runs the
    // panel modally over the window given (may be null) and answers the
    // code. Raises nothing: a term a row cannot show is kept read-only.
    qint64 runModalForSearchTerm(const std::shared_ptr<ZSearchTerm> &term, QWidget *parent = nullptr);
    std::shared_ptr<ZSearchTerm> searchTerm() const;
    QString description() const;

    // Loads the window on first use.
    QDialog *window();
    const QList<ZSearchTermItem *> &searchTermItems() const { return _searchTermItems; }
    ZLineLayoutView *criteriaLLView() const { return _criteriaLLView; }
    QComboBox *matchPopUp() const { return _matchPopUp; }
    QPushButton *OKButton() const { return _OKButton; }
    QPushButton *cancelButton() const { return _cancelButton; }

    // ZSearchTermItemDelegate
    void searchTermItemChangedLayout(ZSearchTermItem *item) override;
    void searchTermItemChangedTarget(ZSearchTermItem *item) override;
    void searchTermItemChangedValue(ZSearchTermItem *item) override;
    void searchTermItemAddButtonClicked(ZSearchTermItem *item) override;
    void searchTermItemDeleteButtonClicked(ZSearchTermItem *item) override;
    ZCompletionController *searchTermItemWillReturnCompletionController(ZSearchTermItem *item) override;

public Q_SLOTS:
    void OKButtonClicked();
    void cancelButtonClicked();

private:
    ZSearchOptionsPanel();
    void loadWindow();
    void windowDidLoad();
    void setupForSearchTerm(const std::shared_ptr<ZSearchTerm> &term);
    void insertNewSearchTermItemAtIndex(qint64 index);
    // The window takes the height its rows ask for; only its width is the
    // user's.
    void fitHeightToRows();
    void rebuildKeyViewChains();
    void numberOfSearchTermItemsChanged();
    void updateOKButton();
    void validateEditing();
    void abortEditing();
    ZSearchTermItem *newItem(const std::shared_ptr<ZSearchTerm> &term);
    void dropRows();
    void detachCompletion(QWidget *view);

    QList<ZSearchTermItem *> _searchTermItems;
    QPointer<ZCompletionController> _completionController;
    QPointer<QDialog> _window;
    ZLineLayoutView *_criteriaLLView = nullptr;
    QComboBox *_matchPopUp = nullptr;
    QPushButton *_cancelButton = nullptr;
    QPushButton *_OKButton = nullptr;
};
