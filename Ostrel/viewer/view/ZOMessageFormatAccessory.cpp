/*
 * Builds the pop-up of save formats and makes a file dialog follow it. The pop-up's index is an
 * index into types(), and the chosen type name is looked up among the bundle's document types to
 * find its extensions. attachToDialog and setType both end in formatChanged, which also runs on
 * the user's choice and rewrites the dialog's name filter and default suffix.
 */
#include "Ostrel/viewer/view/ZOMessageFormatAccessory.h"

#include "Platform/bundle/ZBundle.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

// Compared letter by letter with CFBundleTypeName, so a changed string must change in the document
// types too, or the format loses its extensions.
const QString ZPlainTextSaveType = QStringLiteral("NSStringPboardType");
const QString ZRTFSaveType = QStringLiteral("NSRTFPboardType");
const QString ZRTFDSaveType = QStringLiteral("NSRTFDPboardType");
const QString ZRFC822SaveType = QStringLiteral("RFC 822 Message Format");

QStringList ZDocumentTypeExtensions(const QString &typeName)
{
    const std::shared_ptr<ZBundle> bundle = ZBundle::mainBundle();
    if (!bundle)
        return {};
    const QVariantList documentTypes =
        bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleDocumentTypes")).toList();
    for (const QVariant &entry : documentTypes) {
        const QVariantMap type = entry.toMap();
        if (type.value(QStringLiteral("CFBundleTypeName")).toString() != typeName)
            continue;
        QStringList extensions;
        for (const QVariant &extension : type.value(QStringLiteral("CFBundleTypeExtensions")).toList())
            if (const QString text = extension.toString(); !text.isEmpty())
                extensions << text;
        // The first match ends the search even when it lists no extensions.
        return extensions;
    }
    return {};
}

const QStringList &ZOMessageFormatAccessory::types()
{
    static const QStringList all{ZPlainTextSaveType, ZRTFSaveType, ZRTFDSaveType, ZRFC822SaveType};
    return all;
}

ZOMessageFormatAccessory::ZOMessageFormatAccessory()
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("MessageFormatAccessory"));
    auto *layout = new QHBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(ZLocalizedString("Viewer", "Format:"), m_view);
    m_popUp = new QComboBox(m_view);
    m_popUp->setObjectName(QStringLiteral("FormatPopUp"));
    m_popUp->setAccessibleName(ZLocalizedString("Viewer", "Format"));
    label->setBuddy(m_popUp);
    // Same order as types(): an entry moved or inserted here alone would select the wrong type.
    m_popUp->addItem(ZLocalizedString("Viewer", "Plain Text"));
    m_popUp->addItem(ZLocalizedString("Viewer", "Rich Text Format (RTF)"));
    m_popUp->addItem(ZLocalizedString("Viewer", "Rich Text With Graphics Format (RTFD)"));
    m_popUp->addItem(ZLocalizedString("Viewer", "RFC 822 Message Format (EML)"));
    layout->addWidget(label);
    layout->addWidget(m_popUp, 1);
    // activated is emitted for the user's choice but not for setCurrentIndex, which is why setType
    // calls formatChanged itself.
    connect(m_popUp, &QComboBox::activated, this, &ZOMessageFormatAccessory::formatChanged);
}

ZOMessageFormatAccessory::~ZOMessageFormatAccessory()
{
    // m_view is null if a dialog has already destroyed it; a view that still has a parent is left
    // for that parent to delete.
    if (m_view && !m_view->parent())
        delete m_view;
}

void ZOMessageFormatAccessory::attachToDialog(QFileDialog *dialog)
{
    // Null detaches: formatChanged then does nothing.
    m_dialog = dialog;
    if (!dialog)
        return;
    // Rows count from 0, so rowCount() is the first free row, and the view spans all columns.
    // Adding it to the layout makes the dialog its parent.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(m_view, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog->layout())
        dialog->layout()->addWidget(m_view);
    formatChanged();
}

void ZOMessageFormatAccessory::setType(const QString &type)
{
    const qsizetype at = types().indexOf(type);
    if (at < 0)
        return;
    m_popUp->setCurrentIndex(int(at));
    formatChanged();
}

QString ZOMessageFormatAccessory::type() const
{
    return types().value(m_popUp->currentIndex());
}

void ZOMessageFormatAccessory::formatChanged()
{
    if (!m_dialog)
        return;
    const QStringList extensions = ZDocumentTypeExtensions(type());
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    // For the extensions "a" and "b" the filter ends in "(*.a *.b)".
    const QString filter = m_popUp->currentText() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                           QLatin1Char(')');
    // Without extensions the filters are cleared, while the default suffix set earlier stays.
    m_dialog->setNameFilters(patterns.isEmpty() ? QStringList() : QStringList{filter});
    if (!extensions.isEmpty())
        m_dialog->setDefaultSuffix(extensions.first());
}
