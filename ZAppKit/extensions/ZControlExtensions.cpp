/*
 * Gives several unrelated widget classes one way to read and write their text, by trying a cast to
 * each class in turn and using the first that fits. Reading and writing try the same classes, and
 * appending is a read followed by a write.
 */
#include "ZAppKit/extensions/ZControlExtensions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace zak {

QString stringValue(const QWidget *control)
{
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (const auto *line = qobject_cast<const QLineEdit *>(control))
        return line->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    if (const auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentText();
    if (const auto *text = qobject_cast<const QTextEdit *>(control))
        return text->toPlainText();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(control))
        return plain->toPlainText();
    // Reached also for a null control, since qobject_cast of null gives null.
    return QString();
}

void setStringValue(QWidget *control, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(control)) {
        // A label guesses rich text from the text itself; a subject of
        // "<img src=...>" is mail's text, not markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto *line = qobject_cast<QLineEdit *>(control))
        line->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(text);
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        combo->setEditText(text);
    else if (auto *edit = qobject_cast<QTextEdit *>(control))
        edit->setPlainText(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(control))
        plain->setPlainText(text);
}

void appendStringValue(QWidget *control, const QString &text)
{
    // The whole text is replaced, not extended: a text edit loses its formatting and undo history,
    // and a label that held markup shows its source from then on.
    setStringValue(control, stringValue(control) + text);
}

} // namespace zak
