/*
 * Builds the assign-key sheet and translates between a key text and its controls. The pane calls
 * showKey to fill the name field and the modifier boxes, and readKey to get name and flags back;
 * the two undo each other's treatment of letters, which are displayed as capitals with shift in
 * its box. In between, keyTextEdited follows the user's typing, switches shift on for a capital
 * and completes special key names. The buttons only emit okClicked and cancelClicked, so the sheet
 * stays open until its owner ends it.
 */
#include "PlugIns/Keymap/ZKeyAssignmentSheet.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/keys/ZKeyBindManager.h"
#include "ZAppKit/keys/ZKeyEvents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString text(const char *english)
{
    return ZLocalizedString("Keymap", english);
}
} // namespace

ZKeyAssignmentSheet::ZKeyAssignmentSheet(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("keyAssignmentPanel"));
    setWindowTitle(text("Assign Key"));
    setWindowModality(Qt::WindowModal);

    _keysComboBox = new QComboBox(this);
    _keysComboBox->setObjectName(QStringLiteral("keysComboBox"));
    _keysComboBox->setEditable(true);
    // Enter would otherwise add the typed text to the list of special keys.
    _keysComboBox->setInsertPolicy(QComboBox::NoInsert);
    _keysComboBox->addItems(ZKeyBindManager::allSpecialKeyNames());
    // An editable box starts on its first entry; -1 leaves the field empty.
    _keysComboBox->setCurrentIndex(-1);
    // Completion is the sheet's own: a single character is a key, never
    // the start of a special key's name.
    _keysComboBox->setCompleter(nullptr);
    _keysComboBox->setAccessibleName(text("Key"));
    _keysComboBox->setMinimumWidth(180);
    // The line edit exists only once the box is editable. textEdited reports the user's edits
    // alone, so text set by showKey or by completion does not come back here.
    connect(_keysComboBox->lineEdit(), &QLineEdit::textEdited, this, &ZKeyAssignmentSheet::keyTextEdited);

    _controlCheckBox = new QCheckBox(text("Meta"), this);
    _controlCheckBox->setObjectName(QStringLiteral("controlCheckBox"));
    _controlCheckBox->setAccessibleDescription(text("The logo key, written ^"));
    _optionCheckBox = new QCheckBox(text("Alt"), this);
    _optionCheckBox->setObjectName(QStringLiteral("optionCheckBox"));
    _optionCheckBox->setAccessibleDescription(text("Written ~"));
    _shiftCheckBox = new QCheckBox(text("Shift"), this);
    _shiftCheckBox->setObjectName(QStringLiteral("shiftCheckBox"));
    _shiftCheckBox->setAccessibleDescription(text("Written $"));

    auto *buttons = new QDialogButtonBox(this);
    _OKButton = buttons->addButton(ZLocalizedString("Common", "OK"), QDialogButtonBox::AcceptRole);
    _OKButton->setObjectName(QStringLiteral("OKButton"));
    _OKButton->setDefault(true);
    _cancelButton = buttons->addButton(ZLocalizedString("Common", "Cancel"), QDialogButtonBox::RejectRole);
    _cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // The pane ends the sheet: OK may ask first.
    connect(_OKButton, &QPushButton::clicked, this, &ZKeyAssignmentSheet::okClicked);
    connect(_cancelButton, &QPushButton::clicked, this, &ZKeyAssignmentSheet::cancelClicked);

    auto *keyLabel = new QLabel(text("&Key:"), this);
    keyLabel->setBuddy(_keysComboBox);
    auto *modifiers = new QHBoxLayout;
    modifiers->addWidget(_controlCheckBox);
    modifiers->addWidget(_optionCheckBox);
    modifiers->addWidget(_shiftCheckBox);
    modifiers->addStretch();
    auto *form = new QFormLayout;
    form->addRow(keyLabel, _keysComboBox);
    form->addRow(text("Modifiers:"), modifiers);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Only the width changes.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The size hint counts only what the layout already holds, so this comes after all rows and
    // buttons are added.
    setMaximumHeight(sizeHint().height());
}

// A capital name turns into shift plus the letter, and a small letter is displayed as a capital:
// "A" shows A with Shift checked, "a" shows A with Shift unchecked.
void ZKeyAssignmentSheet::showKey(const QString &key)
{
    QString name;
    quint64 flags = 0;
    if (key.isEmpty() || !ZKeyBindManager::getKeyName(&name, &flags, key)) {
        // Both are cleared together, so a failed split cannot leave a modifier box checked beside
        // an empty name.
        name = QStringLiteral("");
        flags = 0;
    }
    if (name.size() == 1 && name.at(0).isUpper())
        flags |= ZShiftKeyMask;
    // MatchFixedString ignores case, so a special name is found however it is spelled. The length
    // test below keeps a single character from selecting a list entry.
    const int special = _keysComboBox->findText(name, Qt::MatchFixedString);
    if (name.size() > 1 && special >= 0) {
        _keysComboBox->setCurrentIndex(special);
    } else {
        _keysComboBox->setCurrentIndex(-1);
        _keysComboBox->setEditText(name.size() == 1 && name.at(0).isLower() ? name.toUpper() : name);
    }
    // Setting the text emits no textEdited, so the length is recorded here. Cutting a shown
    // seven-letter name to six then counts as deleting and is not completed.
    m_lastTyped = _keysComboBox->currentText();
    _controlCheckBox->setChecked(flags & ZControlKeyMask);
    _optionCheckBox->setChecked(flags & ZAlternateKeyMask);
    _shiftCheckBox->setChecked(flags & ZShiftKeyMask);
    _keysComboBox->setFocus();
    // With everything selected, the first key typed replaces the old name.
    _keysComboBox->lineEdit()->selectAll();
}

void ZKeyAssignmentSheet::readKey(QString *name, quint64 *modifiers) const
{
    quint64 flags = 0;
    if (_controlCheckBox->isChecked()) flags |= ZControlKeyMask;
    if (_optionCheckBox->isChecked()) flags |= ZAlternateKeyMask;
    if (_shiftCheckBox->isChecked()) flags |= ZShiftKeyMask;
    QString text = _keysComboBox->currentText();
    // Case and box are merged into one: A without Shift gives "a", and a or A with Shift gives "A"
    // with the flag cleared. Other characters and special names keep the flag, so 1 with Shift
    // stays "1" plus ZShiftKeyMask.
    if (text.size() == 1 && text.at(0).isLetter()) {
        const bool shift = flags & ZShiftKeyMask;
        if (text.at(0).isUpper() && !shift) {
            text = text.toLower();
        } else if (text.at(0).isLower() && shift) {
            text = text.toUpper();
            // The mask is widened before it is inverted, so the upper half of the 64 flag bits
            // survives.
            flags &= ~quint64(ZShiftKeyMask);
        } else if (text.at(0).isUpper()) {
            flags &= ~quint64(ZShiftKeyMask);
        }
    }
    *name = text;
    *modifiers = flags;
}

void ZKeyAssignmentSheet::keyTextEdited(const QString &typed)
{
    // A capital typed alone means shift; a small letter leaves the box be.
    if (typed.size() == 1 && typed.at(0).isUpper())
        _shiftCheckBox->setChecked(true);
    // Deleting never completes again.
    const bool deleting = typed.size() < m_lastTyped.size();
    m_lastTyped = typed;
    if (typed.size() < 2 || deleting)
        return;
    // Longer text completes to the first special key name it begins.
    QLineEdit *edit = _keysComboBox->lineEdit();
    // Completion only extends text at its end; an edit in the middle is left as typed.
    if (edit->cursorPosition() != typed.size())
        return;
    for (const QString &name : ZKeyBindManager::allSpecialKeyNames()) {
        if (name.size() > typed.size() && name.startsWith(typed, Qt::CaseInsensitive)) {
            edit->setText(typed + name.mid(typed.size()));
            // The added part is selected so that the next character replaces it: with a name
            // "Escape", typing "es" gives "escape" with "cape" selected.
            edit->setSelection(int(typed.size()), int(name.size() - typed.size()));
            return;
        }
    }
}
