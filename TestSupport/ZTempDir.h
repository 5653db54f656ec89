#pragma once
// A private temporary directory (mode 0700) removed when the object goes away.

#include <QString>
#include <QTemporaryDir>

class ZTempDir {
public:
    ZTempDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // path + "/" + name
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
