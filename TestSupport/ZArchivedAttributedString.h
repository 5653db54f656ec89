#pragma once
// An attributed string as older archives hold it, for tests of readers
// that must take such archives: archived under the class name
// "NSAttributedString" (version 0) with its string, then each run's set
// number and length ("iI"), each set's attribute dictionary where its
// number first appears. The archiver cannot write one otherwise, and the
// unarchiver reads the class as its characters, never as this object.

#include <QList>
#include <QString>
#include <QVariantMap>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZObject.h"

class NSAttributedString : public ZObject, public ZCoding {
    Z_OBJECT(NSAttributedString)
public:
    struct Run {
        qint64 set = 1;    // from 1; a new number must be the next one
        qint64 length = 0; // UTF-16 units
    };
    NSAttributedString() = default;
    NSAttributedString(const QString &string, QList<Run> runs, QList<QVariant> attributeSets)
        : m_string(string), m_runs(std::move(runs)), m_sets(std::move(attributeSets))
    {}

    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QString m_string;
    QList<Run> m_runs;
    QList<QVariant> m_sets; // the dictionary (or any object) of set n at n - 1
};
