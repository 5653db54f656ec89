/*
 * Creates the directory and, if that worked, limits it to its owner.
 */
#include "TestSupport/ZTempDir.h"

#include <QFile>

ZTempDir::ZTempDir() : m_dir(QDir::tempPath() + QStringLiteral("/ostrel-test-XXXXXX"))
{
    if (m_dir.isValid())
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
