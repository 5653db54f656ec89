#pragma once
// ZLocalMimeData: clipboard and drag contents that can carry objects to
// readers in the same process (rich text between the message view and the
// editor). The objects stay in this object; other programs see only the
// ordinary formats set with setData and never learn that the local types
// exist, so no address or object ever leaves the process. Replacing the
// clipboard's contents deletes the old data and with it the objects.
// Main thread only, as the clipboard is.

#include <QHash>
#include <QMimeData>
#include <QVariant>

class ZLocalMimeData : public QMimeData {
    Q_OBJECT
public:
    ZLocalMimeData();
    ~ZLocalMimeData() override;

    // An empty object removes the type.
    void setObject(const QString &type, const QVariant &object);
    // The object of the type; empty when none.
    QVariant object(const QString &type) const;
    bool hasObject(const QString &type) const { return m_objects.contains(type); }

    bool hasFormat(const QString &type) const override;

private:
    QHash<QString, QVariant> m_objects;
};
