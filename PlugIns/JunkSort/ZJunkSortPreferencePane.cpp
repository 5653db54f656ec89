/*
 * Builds the settings pane for junk mail sorting and keeps its controls in step with two shared
 * objects, a property object holding the stored settings and a manager that knows the filter
 * engines. loadMainView creates the widgets once, connects them and then calls mainViewDidLoad,
 * which copies the current state into them. From then on the handlers for check boxes and colour
 * wells write one setting at a time and save it at once, so there is no separate apply step.
 * Either shared object may be absent, in which case the pane still opens with the affected
 * controls unchecked or disabled. A small plugin factory at the end hands new panes to the host.
 */
#include "PlugIns/JunkSort/ZJunkSortPreferencePane.h"

#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "PlugIns/PaneSupport/ZColorWell.h"
#include "PlugIns/PaneSupport/ZPaneClassLookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

QString text(const char *english)
{
    return ZLocalizedString("JunkSort", english);
}

// The object name stays untranslated, so a lookup by name works in every language, while the title
// goes through text(). An ampersand in the title marks the keyboard mnemonic.
QCheckBox *checkBox(QWidget *parent, const char *name, const char *title)
{
    auto *box = new QCheckBox(text(title), parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

} // namespace

ZJunkSortPreferencePane::ZJunkSortPreferencePane()
{
    // The singleton is touched only if its class can be found by name. Otherwise _property stays
    // unset, which is why every later use tests it first.
    if (zpane::classNamed(QStringLiteral("ZJunkSortProperty")))
        _property = ZJunkSortProperty::sharedProperty();
}

ZJunkSortPreferencePane::~ZJunkSortPreferencePane()
{
    // Deleting the main view also deletes the group boxes, controls and layouts parented to it. If
    // the view is already gone the pointer is null and the delete does nothing.
    delete m_mainView.data();
}

// Looks the manager up afresh on each call rather than caching it, and returns null when its class
// isn't registered. Callers must test the result.
std::shared_ptr<ZJunkSortManager> ZJunkSortPreferencePane::manager() const
{
    if (!zpane::classNamed(QStringLiteral("ZJunkSortManager")))
        return nullptr;
    return ZJunkSortManager::sharedJunkSortManager();
}

// Meaningful only after loadMainView has created the check box.
QWidget *ZJunkSortPreferencePane::initialKeyView() const
{
    return _enableCheckBox;
}

QWidget *ZJunkSortPreferencePane::loadMainView()
{
    // A repeat call returns the existing view, so widgets and connections are never made twice.
    if (m_mainView)
        return m_mainView;
    m_mainView = new QWidget;
    m_mainView->setObjectName(QStringLiteral("JunkSortPane"));

    auto *filter = new QGroupBox(text("Junk Mail Filter"), m_mainView);
    _enableCheckBox = checkBox(filter, "enableCheckBox", "&Enable junk mail filtering");
    _namePopUp = new QComboBox(filter);
    _namePopUp->setObjectName(QStringLiteral("namePopUp"));
    auto *engineLabel = new QLabel(text("Fil&ter program:"), filter);
    // The buddy link makes the label's mnemonic move the focus to the pop-up, which has no caption
    // of its own.
    engineLabel->setBuddy(_namePopUp);
    _configureButton = new QPushButton(text("&Configure\u2026"), filter);
    _configureButton->setObjectName(QStringLiteral("configureButton"));
    _useForRemoteCheckBox = checkBox(filter, "useForRemoteCheckBox", "Also test messages left on the &server");
    _autoQuitCheckBox = checkBox(filter, "autoQuitCheckBox", "&Quit the filter program when Ostrel quits");
    auto *engineRow = new QHBoxLayout;
    engineRow->addWidget(engineLabel);
    engineRow->addWidget(_namePopUp, 1);
    engineRow->addWidget(_configureButton);
    auto *filterLayout = new QVBoxLayout(filter);
    filterLayout->addWidget(_enableCheckBox);
    filterLayout->addLayout(engineRow);
    filterLayout->addWidget(_useForRemoteCheckBox);
    filterLayout->addWidget(_autoQuitCheckBox);

    auto *appearance = new QGroupBox(text("Junk Mail in the Message List"), m_mainView);
    _foregroundColorCheckBox = checkBox(appearance, "foregroundColorCheckBox", "Show in te&xt colour:");
    _foregroundColorWell = new ZColorWell(appearance);
    _foregroundColorWell->setObjectName(QStringLiteral("foregroundColorWell"));
    _foregroundColorWell->setAccessibleName(text("Junk text colour"));
    _backgroundColorCheckBox = checkBox(appearance, "backgroundColorCheckBox", "Show on &background colour:");
    _backgroundColorWell = new ZColorWell(appearance);
    _backgroundColorWell->setObjectName(QStringLiteral("backgroundColorWell"));
    _backgroundColorWell->setAccessibleName(text("Junk background colour"));
    _dontNotifyCheckBox = checkBox(appearance, "dontNotifyCheckBox", "Do&n't announce new junk mail");
    _dontShowHTMLCheckBox = checkBox(appearance, "dontShowHTMLCheckBox", "Don't show &HTML of junk mail");
    auto *grid = new QGridLayout(appearance);
    grid->addWidget(_foregroundColorCheckBox, 0, 0);
    grid->addWidget(_foregroundColorWell, 0, 1);
    grid->addWidget(_backgroundColorCheckBox, 1, 0);
    grid->addWidget(_backgroundColorWell, 1, 1);
    grid->addWidget(_dontNotifyCheckBox, 2, 0, 1, 2);
    grid->addWidget(_dontShowHTMLCheckBox, 3, 0, 1, 2);
    // The empty third column takes the spare width, which keeps the colour wells next to their
    // check boxes.
    grid->setColumnStretch(2, 1);

    auto *layout = new QVBoxLayout(m_mainView);
    layout->addWidget(filter);
    layout->addWidget(appearance);
    layout->addStretch();
    m_mainView->resize(520, 340);

    // The check boxes use clicked and the pop-up uses activated, which Qt emits for user actions
    // but not for setChecked or setCurrentIndex. Filling these controls from the stored settings
    // therefore doesn't run their handlers and save again. Switching to toggled or
    // currentIndexChanged would break that.
    connect(_enableCheckBox, &QCheckBox::clicked, this, &ZJunkSortPreferencePane::enableCheckBoxClicked);
    connect(_namePopUp, &QComboBox::activated, this, &ZJunkSortPreferencePane::namePopUpClicked);
    connect(_configureButton, &QPushButton::clicked, this, &ZJunkSortPreferencePane::configureButtonClicked);
    connect(_useForRemoteCheckBox, &QCheckBox::clicked, this, &ZJunkSortPreferencePane::useForRemoteCheckBoxClicked);
    connect(_autoQuitCheckBox, &QCheckBox::clicked, this, &ZJunkSortPreferencePane::autoQuitCheckBoxClicked);
    connect(_foregroundColorCheckBox, &QCheckBox::clicked, this, &ZJunkSortPreferencePane::foregroundColorCheckBoxClicked);
    connect(_foregroundColorWell, &ZColorWell::colorChanged, this, &ZJunkSortPreferencePane::foregroundColorChanged);
    connect(_backgroundColorCheckBox, &QCheckBox::clicked, this, &ZJunkSortPreferencePane::backgroundColorCheckBoxClicked);
    connect(_backgroundColorWell, &ZColorWell::colorChanged, this, &ZJunkSortPreferencePane::backgroundColorChanged);
    connect(_dontNotifyCheckBox, &QCheckBox::clicked, this, &ZJunkSortPreferencePane::dontNotifyCheckBoxClicked);
    connect(_dontShowHTMLCheckBox, &QCheckBox::clicked, this, &ZJunkSortPreferencePane::dontShowHTMLCheckBoxClicked);

    // Has to come after all the controls exist, since it dereferences them without checks.
    mainViewDidLoad();
    return m_mainView;
}

// Fills the controls from the manager and the property object. Engine controls are first set from
// the stored values and then restricted according to which engines can be used.
void ZJunkSortPreferencePane::mainViewDidLoad()
{
    const std::shared_ptr<ZJunkSortManager> junk = manager();
    _namePopUp->clear();
    bool anyAvailable = false;
    if (junk) {
        // A combo box can't disable a single entry itself, but its default model is a
        // QStandardItemModel, whose items can be. If the cast fails, unavailable engines merely
        // stay selectable.
        auto *model = qobject_cast<QStandardItemModel *>(_namePopUp->model());
        for (const auto &engine : junk->allCallBacks()) {
            _namePopUp->addItem(engine->name());
            const bool available = engine->isAvailable();
            // The entry just added is the last row: after the third addItem, count() is 3 and the
            // row is 2.
            if (!available && model)
                model->item(_namePopUp->count() - 1)->setEnabled(false);
            anyAvailable = anyAvailable || available;
        }
        // findText gives -1 when the manager's name isn't in the list, which leaves nothing
        // selected. The index test below covers that case.
        _namePopUp->setCurrentIndex(_namePopUp->findText(junk->name()));
    }
    const bool enabled = _property && _property->isJunkSortingEnabled();
    _enableCheckBox->setChecked(enabled);
    _configureButton->setEnabled(junk && junk->isAvailable() && junk->isConfigurable());
    _useForRemoteCheckBox->setChecked(_property && _property->usesForRemoteMessage());
    _autoQuitCheckBox->setChecked(_property && _property->automaticallyQuits());
    if (anyAvailable) {
        _namePopUp->setEnabled(enabled);
        auto *model = qobject_cast<QStandardItemModel *>(_namePopUp->model());
        const bool selectedEnabled = model && _namePopUp->currentIndex() >= 0
            && model->item(_namePopUp->currentIndex())->isEnabled();
        // Overrides the Configure state set above. With sorting on but the selected engine
        // unavailable, the pop-up stays usable so another entry can be picked, while the three
        // controls that depend on an engine are disabled.
        if (!enabled || !selectedEnabled) {
            _configureButton->setEnabled(false);
            _useForRemoteCheckBox->setEnabled(false);
            _autoQuitCheckBox->setEnabled(false);
        }
    } else {
        // Reached when there is no manager, no engine, or none available. Even the enable box is
        // disabled, though the check marks still show the stored values. The casts give the braced
        // list a single element type, which the loop needs.
        for (QWidget *control : {static_cast<QWidget *>(_enableCheckBox), static_cast<QWidget *>(_namePopUp),
                                 static_cast<QWidget *>(_configureButton), static_cast<QWidget *>(_useForRemoteCheckBox),
                                 static_cast<QWidget *>(_autoQuitCheckBox)})
            control->setEnabled(false);
    }
    if (_property) {
        _foregroundColorWell->setColor(_property->foregroundColorForJunk());
        _backgroundColorWell->setColor(_property->backgroundColorForJunk());
    }
    _foregroundColorCheckBox->setChecked(_property && _property->usesForegroundColorForJunk());
    _foregroundColorWell->setEnabled(_foregroundColorCheckBox->isChecked());
    _backgroundColorCheckBox->setChecked(_property && _property->usesBackgroundColorForJunk());
    _backgroundColorWell->setEnabled(_backgroundColorCheckBox->isChecked());
    // This box and the next are worded negatively while the settings are positive, so the value is
    // inverted: notifiesWhenJunk() false shows as checked. Without a property object both stay
    // unchecked.
    _dontNotifyCheckBox->setChecked(_property && !_property->notifiesWhenJunk());
    _dontShowHTMLCheckBox->setChecked(_property && !_property->showsHTMLInJunk());
}

void ZJunkSortPreferencePane::save()
{
    if (_property)
        _property->saveChanges();
}

// Stores the new state, then recomputes which engine controls can be used. The pop-up follows the
// check box alone, while the others also need an available engine.
void ZJunkSortPreferencePane::enableCheckBoxClicked()
{
    const bool on = _enableCheckBox->isChecked();
    if (_property) {
        _property->setJunkSortingEnabled(on);
        save();
    }
    _namePopUp->setEnabled(on);
    const std::shared_ptr<ZJunkSortManager> junk = manager();
    const bool usable = on && junk && junk->isAvailable();
    // usable is true only if junk is non-null, so the short circuit guards the call to
    // isConfigurable().
    _configureButton->setEnabled(usable && junk->isConfigurable());
    _useForRemoteCheckBox->setEnabled(usable);
    _autoQuitCheckBox->setEnabled(usable);
}

void ZJunkSortPreferencePane::namePopUpClicked()
{
    // Choosing shows what the manager's engine allows; it does not change it.
    const std::shared_ptr<ZJunkSortManager> junk = manager();
    // The enable box needn't be tested here, because the pop-up accepts input only while that box
    // is checked.
    const bool available = junk && junk->isAvailable();
    _configureButton->setEnabled(available && junk->isConfigurable());
    _useForRemoteCheckBox->setEnabled(available);
    _autoQuitCheckBox->setEnabled(available);
}

void ZJunkSortPreferencePane::configureButtonClicked()
{
    // The local shared pointer keeps the manager alive for the whole call. The window is taken
    // from the button at click time, so it is whichever one holds the pane then.
    if (const std::shared_ptr<ZJunkSortManager> junk = manager())
        junk->runConfigurationPaletteForWindow(_configureButton->window());
}

void ZJunkSortPreferencePane::useForRemoteCheckBoxClicked()
{
    if (!_property)
        return;
    _property->setUsesForRemoteMessage(_useForRemoteCheckBox->isChecked());
    save();
}

void ZJunkSortPreferencePane::autoQuitCheckBoxClicked()
{
    if (!_property)
        return;
    _property->setAutomaticallyQuits(_autoQuitCheckBox->isChecked());
    save();
}

void ZJunkSortPreferencePane::foregroundColorCheckBoxClicked()
{
    const bool on = _foregroundColorCheckBox->isChecked();
    if (_property) {
        _property->setUsesForegroundColorForJunk(on);
        save();
    }
    // The well follows the check box even when there is no property object to store the choice.
    _foregroundColorWell->setEnabled(on);
}

void ZJunkSortPreferencePane::foregroundColorChanged()
{
    if (!_property)
        return;
    _property->setForegroundColorForJunk(_foregroundColorWell->color());
    save();
}

void ZJunkSortPreferencePane::backgroundColorCheckBoxClicked()
{
    const bool on = _backgroundColorCheckBox->isChecked();
    if (_property) {
        _property->setUsesBackgroundColorForJunk(on);
        save();
    }
    _backgroundColorWell->setEnabled(on);
}

void ZJunkSortPreferencePane::backgroundColorChanged()
{
    if (!_property)
        return;
    _property->setBackgroundColorForJunk(_backgroundColorWell->color());
    save();
}

void ZJunkSortPreferencePane::dontNotifyCheckBoxClicked()
{
    if (!_property)
        return;
    // Inverted to match mainViewDidLoad: checking the box stores false. Both places must change
    // together.
    _property->setNotifiesWhenJunk(!_dontNotifyCheckBox->isChecked());
    save();
}

void ZJunkSortPreferencePane::dontShowHTMLCheckBoxClicked()
{
    if (!_property)
        return;
    _property->setShowsHTMLInJunk(!_dontShowHTMLCheckBox->isChecked());
    save();
}

namespace {

// Qt's plugin entry point for this pane. Because a Q_OBJECT class is declared in a source file,
// the generated .moc has to be included at the end.
class ZJunkSortPreferencePaneFactory : public QObject, public ZPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZPreferencePaneFactory_iid)
    Q_INTERFACES(ZPreferencePaneFactory)
public:
    // Every call makes a new pane owned by the caller, and the bundle argument is ignored. No
    // widgets exist until loadMainView runs.
    std::unique_ptr<ZPreferencePane> createPane(const std::shared_ptr<ZBundle> &) override
    {
        return std::make_unique<ZJunkSortPreferencePane>();
    }
};

} // namespace

#include "ZJunkSortPreferencePane.moc"
