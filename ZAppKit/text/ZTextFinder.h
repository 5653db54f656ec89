#pragma once
// The application's one Find panel. It collects the find string, the
// replacement and the options, and has the target it finds for the main
// window (ZTextFinderTarget) carry out each action; it shares the find string
// and options through the find buffer (ZFindPasteboard). Main thread only.

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class ZTextFinderTarget;

extern const QString ZTextFinderCaseInsensitiveSearch;     // "NSFindPanelCaseInsensitiveSearch"
extern const QString ZTextFinderSubstringMatch;            // "NSFindPanelSubstringMatch"
extern const QString ZTextFinderSearchOptionsPboardType;   // "NSFindPanel search options pasteboard type"

class ZTextFinder : public QObject {
    Q_OBJECT
public:
    // The actions; menu items and buttons carry them as their tags.
    enum Action : qint64 {
        ShowFindPanel = 1,
        FindNext = 2,
        FindPrevious = 3,
        ReplaceAll = 4,
        Replace = 5,
        ReplaceAndFind = 6,
        SetFindString = 7,
        ReplaceAllInSelection = 8,
    };
    enum class PasteboardWrite { No, Yes };
    using ErrorPresenter = std::function<void(const QString &title, const QString &message)>;

    static ZTextFinder *sharedInstance();
    // Case-insensitive, substring match.
    static QVariantMap defaultFindOptions();

    QString findString() const { return _findString; }
    QVariantMap findOptions() const { return _findOptions; }
    qint64 tag() const { return _tag; }
    bool caseSensitive() const;
    qint64 matchOption() const;
    // The wrap-around switch; on while the panel is not loaded.
    bool wrap() const;
    // The replace field's text; null while the panel is not loaded.
    QString replacementString() const;
    QString statusText() const;
    bool lastFindWasSuccessful() const { return _lastFindWasSuccessful; }

    // Null options keep the current ones.
    void setFindString(const QString &string, const std::optional<QVariantMap> &options, PasteboardWrite write);
    void setFindString(const QString &string);

    void orderFrontFindPanel();
    bool findNext();
    bool findPrevious();
    void findNextAndOrderFindPanelOut();
    void replace();
    void replaceAndFind();
    void replaceAll();
    void replaceAllInSelection();
    void takeFindStringFromSelection();
    // The action of the tag; other tags are logged.
    void performFindPanelAction(qint64 tag);

    // Who carries out the actions: the main window's delegate or the window,
    // else the first of the focus widget and its parents that names a target
    // or is a text edit. Null when there is none.
    std::shared_ptr<ZTextFinderTarget> textFinderTarget();

    // The panel, made on first use.
    QDialog *panel();
    bool isPanelLoaded() const { return _window != nullptr; }
    // Where "Find Error" goes; by default a message box.
    void setErrorPresenter(ErrorPresenter presenter) { m_errorPresenter = std::move(presenter); }

    void readFindStringFromPasteboard();
    void writeFindStringToPasteboard();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZTextFinder();
    ~ZTextFinder() override;
    void loadUI();
    bool find(bool next);
    void replaceAllWithTag(Action tag);
    QString findStringFromUI() const;
    QVariantMap findOptionsFromUI() const;
    void takeFindStringAndOptionsFromUI();
    // Runs the current action on the target; an exception shows the error
    // and gives nothing.
    std::optional<qint64> performOnTarget();
    void setStatus(const QString &text);
    void updateReplaceAllButton(bool optionHeld);

    QPointer<QLineEdit> _findTextField;
    QPointer<QLineEdit> _replaceTextField;
    QPointer<QLabel> _statusField;
    QPointer<QCheckBox> _ignoreCaseButton;
    QPointer<QCheckBox> _wrapAroundButton;
    QPointer<QComboBox> _matchPopUp;
    QPointer<QPushButton> _replaceAllButton;
    QDialog *_window = nullptr;
    QPointer<QWidget> m_mainWindow;
    qint64 _tag = 0;
    QString _findString;
    QVariantMap _findOptions;
    bool _lastFindWasSuccessful = false;
    ErrorPresenter m_errorPresenter;
};
