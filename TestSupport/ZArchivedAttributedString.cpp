/*
 * Writes a string and its attribute runs in the archive form that readers under test must accept;
 * reading one back raises an exception.
 */
#include "TestSupport/ZArchivedAttributedString.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(NSAttributedString, ZObject, 0) {}

void NSAttributedString::encodeWithCoder(ZArchiver &coder) const
{
    coder.encodeObject(QVariant(m_string));
    qint64 written = 0;
    for (const Run &run : m_runs) {
        coder.encodeValuesOfObjCTypes("iI", {QVariant(qint32(run.set)), QVariant(quint32(run.length))});
        // Runs with sets 1, 1, 2 write a dictionary after the first and third run, none after the
        // second.
        if (run.set > written) {
            written = run.set;
            coder.encodeObject(m_sets.value(run.set - 1));
        }
    }
}

void NSAttributedString::initWithCoder(ZUnarchiver &)
{
    ZException::raise(NSInternalInconsistencyException, "attributed strings are read as their characters");
}
