#pragma once
// ZJunkSortPreferencePane: the preference pane of junk mail: junk handling
// on or off, the engine offered (engines that are not available are shown
// disabled; choosing one here does not change the manager's), its
// configuration help, and how junk mail looks and is announced. Every click
// is stored in the shared ZJunkSortProperty and saved at once. Both classes
// are found by name; without them the controls keep their defaults and
// change nothing.
//
// Main thread only. The preferences window owns the pane; the pane owns its
// main view.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "ZAppKit/preferences/ZPreferencePane.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class ZColorWell;
class ZJunkSortManager;
class ZJunkSortProperty;

class ZJunkSortPreferencePane : public QObject, public ZPreferencePane {
    Q_OBJECT
public:
    ZJunkSortPreferencePane();
    ~ZJunkSortPreferencePane() override;

    QWidget *mainView() const override { return m_mainView; }
    QWidget *loadMainView() override;
    QWidget *initialKeyView() const override;

private:
    void mainViewDidLoad();
    std::shared_ptr<ZJunkSortManager> manager() const;
    void save();

    void enableCheckBoxClicked();
    void namePopUpClicked();
    void configureButtonClicked();
    void useForRemoteCheckBoxClicked();
    void autoQuitCheckBoxClicked();
    void foregroundColorCheckBoxClicked();
    void foregroundColorChanged();
    void backgroundColorCheckBoxClicked();
    void backgroundColorChanged();
    void dontNotifyCheckBoxClicked();
    void dontShowHTMLCheckBoxClicked();

    std::shared_ptr<ZJunkSortProperty> _property;
    QPointer<QWidget> m_mainView;
    QCheckBox *_enableCheckBox = nullptr;
    QComboBox *_namePopUp = nullptr;
    QPushButton *_configureButton = nullptr;
    QCheckBox *_useForRemoteCheckBox = nullptr;
    QCheckBox *_autoQuitCheckBox = nullptr;
    QCheckBox *_foregroundColorCheckBox = nullptr;
    ZColorWell *_foregroundColorWell = nullptr;
    QCheckBox *_backgroundColorCheckBox = nullptr;
    ZColorWell *_backgroundColorWell = nullptr;
    QCheckBox *_dontNotifyCheckBox = nullptr;
    QCheckBox *_dontShowHTMLCheckBox = nullptr;
};
