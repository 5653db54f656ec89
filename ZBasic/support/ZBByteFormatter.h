#pragma once
// ZBByteFormatter: a byte count as a short size text ("1.0 KB", "100 KB"):
// one decimal below 100 of a unit, none from 100 up to the next unit. The
// texts come from the "Formatter" string table (the English text is the
// key and the default). Any thread.

#include <QString>
#include <QVariant>

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

class ZBByteFormatter : public ZObject {
    Z_OBJECT(ZBByteFormatter)
public:
    static QString stringForBytes(quint64 bytes);

    // Null for an empty value; otherwise the text of its unsigned value.
    QString stringForObjectValue(const QVariant &value) const;
    // The value's plain text; null for an empty value.
    QString editingStringForObjectValue(const QVariant &value) const;
    // Always succeeds: the absolute value of the text's number, truncated
    // toward zero ("-12.7" stores 12).
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const;
};
