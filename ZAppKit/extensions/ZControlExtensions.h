#pragma once
// The string value of a control (a label, a line or text edit, a button, a
// combo box's edit text): setting it from a format, and appending. The
// formats are the program's own; outside text only ever goes in as an
// argument. Main thread only.

#include <QString>

#include "Platform/core/ZFormat.h"

class QWidget;

namespace zak {

// The text the control shows; null for a widget without one.
QString stringValue(const QWidget *control);
// Sets it, always as plain text (a label shows markup characters as they
// are); nothing for a widget without one.
void setStringValue(QWidget *control, const QString &text);
void appendStringValue(QWidget *control, const QString &text);

template <typename... Args>
void setStringValueWithFormat(QWidget *control, const char *format, const Args &...args)
{
    setStringValue(control, zFormat(format, args...));
}
template <typename... Args>
void appendStringValueWithFormat(QWidget *control, const char *format, const Args &...args)
{
    appendStringValue(control, zFormat(format, args...));
}

} // namespace zak
