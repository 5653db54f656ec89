/*
 * Runs the list of signatures, the sheet that edits one, and two options for showing signatures in
 * messages. loadMainView builds all widgets once. New and Edit pass a signature to
 * _beginSheetWithSignature, which keeps it in _signature while the sheet is open, and _sheetDidEnd
 * stores an edited copy. The sheet's result and Duplicate take the same order: change the
 * manager's list, save, reset the model, then select the row, since a reset clears the selection.
 * The manager is looked up for each action and may be null.
 */
#include "PlugIns/Signatures/ZSignaturesPreferencePane.h"

#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "PlugIns/PaneSupport/ZPaneAlerts.h"
#include "PlugIns/PaneSupport/ZPaneClassLookup.h"
#include "PlugIns/Signatures/ZSignatureListModel.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char *english)
{
    return ZLocalizedString("Signatures", english);
}

} // namespace

ZSignaturesPreferencePane::ZSignaturesPreferencePane() = default;

// The model, the table and the sheet are children of the view and go with it.
ZSignaturesPreferencePane::~ZSignaturesPreferencePane()
{
    delete m_mainView.data();
}

// The class is looked up by name first. When it is not found the pane still loads, with an empty
// list and a New button that does nothing.
std::shared_ptr<ZSignatureManager> ZSignaturesPreferencePane::manager() const
{
    if (!zpane::classNamed(QStringLiteral("ZSignatureManager")))
        return nullptr;
    return ZSignatureManager::sharedSignatureManager();
}

QWidget *ZSignaturesPreferencePane::initialKeyView() const
{
    return _signaturesTable;
}

QWidget *ZSignaturesPreferencePane::loadMainView()
{
    if (m_mainView)
        return m_mainView;
    m_mainView = new QWidget;
    m_mainView->setObjectName(QStringLiteral("SignaturesPane"));

    // The model gets a lookup rather than a manager, so it holds none itself. The QPointer makes
    // the lookup give null once the pane is gone.
    m_model = new ZSignatureListModel([pane = QPointer<ZSignaturesPreferencePane>(this)] {
        return pane ? pane->manager() : nullptr;
    }, m_mainView);
    _signaturesTable = new QListView(m_mainView);
    _signaturesTable->setObjectName(QStringLiteral("signaturesTable"));
    _signaturesTable->setAccessibleName(text("Signatures"));
    _signaturesTable->setModel(m_model);
    _signaturesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _signaturesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    _signaturesTable->setDragEnabled(true);
    _signaturesTable->setAcceptDrops(true);
    _signaturesTable->setDropIndicatorShown(true);
    // This mode does not limit drops to the view's own rows; the model's canDropMimeData does
    // that.
    _signaturesTable->setDragDropMode(QAbstractItemView::DragDrop);
    _signaturesTable->setDefaultDropAction(Qt::MoveAction);
    auto *listLabel = new QLabel(text("&Signatures:"), m_mainView);
    listLabel->setBuddy(_signaturesTable);

    _newButton = new QPushButton(text("&New\u2026"), m_mainView);
    _newButton->setObjectName(QStringLiteral("newButton"));
    _editButton = new QPushButton(text("&Edit\u2026"), m_mainView);
    _editButton->setObjectName(QStringLiteral("editButton"));
    _duplicateButton = new QPushButton(text("D&uplicate"), m_mainView);
    _duplicateButton->setObjectName(QStringLiteral("duplicateButton"));
    _deleteButton = new QPushButton(text("&Delete"), m_mainView);
    _deleteButton->setObjectName(QStringLiteral("deleteButton"));
    _displayCheckBox = new QCheckBox(text("Show the signature in the &message text"), m_mainView);
    _displayCheckBox->setObjectName(QStringLiteral("displayCheckBox"));
    _placeAboveQuotedTextCheckBox = new QCheckBox(text("Place the signature &above quoted text"), m_mainView);
    _placeAboveQuotedTextCheckBox->setObjectName(QStringLiteral("placeAboveQuotedTextCheckBox"));

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(_newButton);
    buttons->addWidget(_editButton);
    buttons->addWidget(_duplicateButton);
    buttons->addWidget(_deleteButton);
    buttons->addStretch();
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(_signaturesTable, 1);
    listRow->addLayout(buttons);
    auto *layout = new QVBoxLayout(m_mainView);
    layout->addWidget(listLabel);
    layout->addLayout(listRow, 1);
    layout->addWidget(_displayCheckBox);
    auto *indented = new QHBoxLayout;
    indented->addSpacing(20);
    indented->addWidget(_placeAboveQuotedTextCheckBox);
    layout->addLayout(indented);
    m_mainView->resize(520, 360);

    // Has to follow setModel, which replaces the selection model.
    connect(_signaturesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZSignaturesPreferencePane::tableViewSelectionDidChange);
    // A reset drops the selection without emitting selectionChanged, so the buttons are updated
    // from here as well.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ZSignaturesPreferencePane::tableViewSelectionDidChange);
    connect(m_model, &ZSignatureListModel::rowMoved, this, [this](int, int to) {
        save();
        selectRow(to);
    });
    connect(_signaturesTable, &QListView::doubleClicked, this, &ZSignaturesPreferencePane::editButtonClicked);
    connect(_newButton, &QPushButton::clicked, this, &ZSignaturesPreferencePane::newButtonClicked);
    connect(_editButton, &QPushButton::clicked, this, &ZSignaturesPreferencePane::editButtonClicked);
    connect(_duplicateButton, &QPushButton::clicked, this, &ZSignaturesPreferencePane::duplicateButtonClicked);
    connect(_deleteButton, &QPushButton::clicked, this, &ZSignaturesPreferencePane::deleteButtonClicked);
    // Unlike toggled, clicked is not emitted by setChecked, so filling the boxes in
    // mainViewDidLoad writes nothing back to the manager.
    connect(_displayCheckBox, &QCheckBox::clicked, this, &ZSignaturesPreferencePane::displayCheckBoxClicked);
    connect(_placeAboveQuotedTextCheckBox, &QCheckBox::clicked, this,
            &ZSignaturesPreferencePane::placeAboveQuotedTextCheckBoxClicked);

    // Both calls come after the widgets above exist: the sheet needs the view as its parent, and
    // mainViewDidLoad sets the state of the buttons and boxes.
    buildSignaturePanel();
    mainViewDidLoad();
    return m_mainView;
}

// Builds the sheet once; it is reused for each edit. OK, Cancel and Escape all end in
// QDialog::finished, so _sheetDidEnd is the one place that handles the result. A change in either
// field checks the OK button again.
void ZSignaturesPreferencePane::buildSignaturePanel()
{
    _signaturePanel = new QDialog(m_mainView);
    _signaturePanel->setObjectName(QStringLiteral("signaturePanel"));
    _signaturePanel->setWindowTitle(text("Signature"));
    _signaturePanel->setWindowModality(Qt::WindowModal);
    _descriptionField = new QLineEdit(_signaturePanel);
    _descriptionField->setObjectName(QStringLiteral("descriptionField"));
    auto *nameLabel = new QLabel(text("&Name:"), _signaturePanel);
    nameLabel->setBuddy(_descriptionField);
    _contentsTextView = new QPlainTextEdit(_signaturePanel);
    _contentsTextView->setObjectName(QStringLiteral("contentsTextView"));
    // Lines are the user's: never wrapped here.
    _contentsTextView->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next widget, so a tab cannot be typed into the text.
    _contentsTextView->setTabChangesFocus(true);
    auto *textLabel = new QLabel(text("&Text:"), _signaturePanel);
    textLabel->setBuddy(_contentsTextView);
    auto *box = new QDialogButtonBox(_signaturePanel);
    _OKButton = box->addButton(ZLocalizedString("Common", "OK"), QDialogButtonBox::AcceptRole);
    _OKButton->setObjectName(QStringLiteral("OKButton"));
    _OKButton->setDefault(true);
    _cancelButton = box->addButton(ZLocalizedString("Common", "Cancel"), QDialogButtonBox::RejectRole);
    _cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto *layout = new QVBoxLayout(_signaturePanel);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(_descriptionField, 1);
    layout->addLayout(nameRow);
    layout->addWidget(textLabel);
    layout->addWidget(_contentsTextView, 1);
    layout->addWidget(box);
    _signaturePanel->resize(460, 300);
    _signaturePanel->setMinimumSize(_signaturePanel->size());

    connect(_OKButton, &QPushButton::clicked, _signaturePanel, &QDialog::accept);
    connect(_cancelButton, &QPushButton::clicked, _signaturePanel, &QDialog::reject);
    connect(_signaturePanel, &QDialog::finished, this, &ZSignaturesPreferencePane::_sheetDidEnd);
    connect(_descriptionField, &QLineEdit::textChanged, this, &ZSignaturesPreferencePane::_updateOKButton);
    connect(_contentsTextView, &QPlainTextEdit::textChanged, this, &ZSignaturesPreferencePane::_updateOKButton);
}

void ZSignaturesPreferencePane::mainViewDidLoad()
{
    // A minimum already set is kept; otherwise the 520 by 360 size given in loadMainView becomes
    // the minimum.
    if (_minSize.isEmpty())
        _minSize = m_mainView->size();
    tableViewSelectionDidChange();
    const auto signatures = manager();
    _displayCheckBox->setChecked(signatures && signatures->displaysSignatureOnMessageBody());
    _placeAboveQuotedTextCheckBox->setChecked(signatures && signatures->placesSignatureAboveQuotedText());
    // The second option is available only while the first is on; displayCheckBoxClicked keeps to
    // this later.
    _placeAboveQuotedTextCheckBox->setEnabled(_displayCheckBox->isChecked());
}

int ZSignaturesPreferencePane::selectedRow() const
{
    const QModelIndexList rows = _signaturesTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row outside the list gives an invalid index and leaves the selection as it is.
void ZSignaturesPreferencePane::selectRow(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    if (!index.isValid())
        return;
    _signaturesTable->setCurrentIndex(index);
    _signaturesTable->scrollTo(index);
}

void ZSignaturesPreferencePane::tableViewSelectionDidChange()
{
    const bool selected = selectedRow() >= 0;
    _editButton->setEnabled(selected);
    _duplicateButton->setEnabled(selected);
    _deleteButton->setEnabled(selected);
}

// Silent on success and without a manager. A failed write is only reported; nothing is undone
// here.
void ZSignaturesPreferencePane::save()
{
    const auto signatures = manager();
    if (!signatures || signatures->synchronize())
        return;
    zpane::beginAlertSheet(m_mainView, zpane::ZAlertStyle::Critical, text("Your signatures could not be saved."),
                           zFormat(text("The file \"%@\" could not be written. The changes stay until the program quits."),
                                   signatures->archivePath()),
                           zpane::ZAlertButtons::OK);
}

void ZSignaturesPreferencePane::newButtonClicked()
{
    const auto signatures = manager();
    if (!signatures || !zpane::classNamed(QStringLiteral("ZSignature")))
        return;
    // With three signatures the offered name is Signature 4. It may already be taken, which
    // _updateOKButton catches in the sheet. Nothing is stored before OK.
    const QString name = zFormat("%@ %lu", text("Signature"), quint64(signatures->numberOfSignatures() + 1));
    _beginSheetWithSignature(ZSignature::signatureWithName(name, QString()));
}

void ZSignaturesPreferencePane::editButtonClicked()
{
    const auto signatures = manager();
    const int row = selectedRow();
    if (signatures && row >= 0 && row < signatures->numberOfSignatures())
        _beginSheetWithSignature(signatures->signatureAtIndex(row));
}

void ZSignaturesPreferencePane::_beginSheetWithSignature(const std::shared_ptr<ZSignature> &signature)
{
    if (!_signaturePanel || !signature)
        return;
    // Set before the fields are filled, because their textChanged signals call _updateOKButton,
    // which does nothing without it.
    _signature = signature;
    _descriptionField->setText(signature->name());
    _contentsTextView->setPlainText(signature->contents());
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The message viewer's fixed pitch font is taken if the class is found, the system's
    // otherwise.
    if (zpane::classNamed(QStringLiteral("ZViewProperty")))
        font = ZViewProperty::sharedProperty()->messageViewerProperty()->fixedPitchFont();
    _contentsTextView->setFont(font);
    // Called directly too: setText emits no textChanged when the field already holds the same text
    // from the last edit.
    _updateOKButton();
    _descriptionField->setFocus();
    _descriptionField->selectAll();
    _signaturePanel->open();
}

void ZSignaturesPreferencePane::_updateOKButton()
{
    if (!_signature)
        return;
    const QString name = _descriptionField->text();
    const auto signatures = manager();
    const auto named = signatures ? signatures->signatureWithName(name) : nullptr;
    // A name is free if no signature has it or its holder is the one being edited. An empty
    // identifier is taken as not yet stored, so two empty ones do not count as the same signature.
    const bool nameFree = !named || (!_signature->identifier().isEmpty() && named->identifier() == _signature->identifier());
    _OKButton->setEnabled(!name.isEmpty() && nameFree && !_contentsTextView->toPlainText().isEmpty());
}

void ZSignaturesPreferencePane::_sheetDidEnd(int returnCode)
{
    // Taken out first, so that the pane lets go of the signature on Cancel as well as on OK.
    const std::shared_ptr<ZSignature> signature = std::exchange(_signature, nullptr);
    const auto signatures = manager();
    if (returnCode != QDialog::Accepted || !signature || !signatures)
        return;
    const auto edited = signature->copyWithName(_descriptionField->text())->copyWithContents(_contentsTextView->toPlainText());
    // A signature with an identifier is replaced. One without, or one the manager declines to
    // replace, is inserted below instead, so the edit is kept.
    if (!edited->identifier().isEmpty() && signatures->replaceSignature(edited)) {
        save();
        m_model->reload();
        selectRow(int(signatures->indexOfSignature(edited)));
        return;
    }
    const int row = selectedRow();
    // A new one goes under the selected row, or to the top without a selection. With three
    // signatures and row 2 selected this is 3, just past the end; the min below caps it at the
    // count.
    const qint64 at = row < 0 ? 0 : row + 1;
    const auto stored = signatures->insertSignature(edited, std::min(at, signatures->numberOfSignatures()));
    save();
    m_model->reload();
    // The lookup uses what insertSignature returned, not the copy passed in.
    selectRow(int(signatures->indexOfSignature(stored)));
}

void ZSignaturesPreferencePane::duplicateButtonClicked()
{
    const auto signatures = manager();
    const int row = selectedRow();
    if (!signatures || row < 0 || row >= signatures->numberOfSignatures())
        return;
    const auto original = signatures->signatureAtIndex(row);
    const auto copy = original->copy()->copyWithName(zFormat(text("Copy of %@"), original->name()));
    // Goes right under the original, and is stored without opening the sheet.
    const auto stored = signatures->insertSignature(copy, row + 1);
    save();
    m_model->reload();
    selectRow(int(signatures->indexOfSignature(stored)));
}

void ZSignaturesPreferencePane::deleteButtonClicked()
{
    const auto signatures = manager();
    const int row = selectedRow();
    if (!signatures || row < 0 || row >= signatures->numberOfSignatures())
        return;
    const auto doomed = signatures->signatureAtIndex(row);
    zpane::beginAlertSheet(m_mainView, zpane::ZAlertStyle::Warning,
                           zFormat(text("Are you sure you want to delete the signature \"%@\"?"), doomed->name()),
                           text("This action cannot be undone."), zpane::ZAlertButtons::OKCancel,
                           [pane = QPointer<ZSignaturesPreferencePane>(this), doomed](bool ok) {
                               // The pane may be gone when the answer comes, and the manager is
                               // looked up again. The signature was captured before the question,
                               // so a changed selection does not alter what is deleted.
                               if (!pane || !ok)
                                   return;
                               if (const auto list = pane->manager()) {
                                   list->removeSignature(doomed);
                                   pane->save();
                                   // Nothing is selected after this reset, and the modelReset
                                   // connection disables the buttons that need a row.
                                   pane->m_model->reload();
                               }
                           });
}

void ZSignaturesPreferencePane::displayCheckBoxClicked()
{
    const bool on = _displayCheckBox->isChecked();
    if (const auto signatures = manager())
        signatures->setDisplaysSignatureOnMessageBody(on);
    // The lower box keeps its check mark while disabled, so the choice is back when this one is
    // switched on again.
    _placeAboveQuotedTextCheckBox->setEnabled(on);
}

void ZSignaturesPreferencePane::placeAboveQuotedTextCheckBoxClicked()
{
    if (const auto signatures = manager())
        signatures->setPlacesSignatureAboveQuotedText(_placeAboveQuotedTextCheckBox->isChecked());
}

namespace {

// The object Qt's plug-in loader creates from this library, from which panes are then asked.
// Q_OBJECT in a source file needs the .moc include at the end.
class ZSignaturesPreferencePaneFactory : public QObject, public ZPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZPreferencePaneFactory_iid)
    Q_INTERFACES(ZPreferencePaneFactory)
public:
    // The bundle is not used. Each call makes a new pane, owned by the caller and without widgets
    // until loadMainView.
    std::unique_ptr<ZPreferencePane> createPane(const std::shared_ptr<ZBundle> &) override
    {
        return std::make_unique<ZSignaturesPreferencePane>();
    }
};

} // namespace

#include "ZSignaturesPreferencePane.moc"
