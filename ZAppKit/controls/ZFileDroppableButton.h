#pragma once
// ZFileDroppableButton: a button onto which files can be dropped. While a
// drag hovers, its files are checked against the button's rules (count,
// types, folder or file); a drop that passes sends the button's action, and
// the target reads filenames() or URLs() inside that action: the list is
// empty again once the drop is over. A file package (a folder holding an
// Info.plist, as our bundles do) counts as a file unless packages are treated
// as folders. Main thread only.

#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "Platform/runtime/ZSelector.h"

class ZFileDroppableButton : public QPushButton {
    Q_OBJECT
public:
    explicit ZFileDroppableButton(QWidget *parent = nullptr);

    QObject *target() const { return _target; }
    void setTarget(QObject *target) { _target = target; }
    ZSelector action() const { return _action; }
    void setAction(ZSelector action) { _action = action; }

    // The operation offered for an acceptable drop; none refuses every drop.
    Qt::DropActions dragOperation() const { return _dragOperation; }
    void setDragOperation(Qt::DropActions operation) { _dragOperation = operation; }
    // Accepted extensions, compared exactly; no list accepts every type.
    const std::optional<QStringList> &allowedFileTypes() const { return _allowedFileTypes; }
    void setAllowedFileTypes(std::optional<QStringList> types) { _allowedFileTypes = std::move(types); }

    bool treatsFilePackagesAsDirectories() const { return _zfdbf.treatsFilePackagesAsDirectories; }
    void setTreatsFilePackagesAsDirectories(bool on) { _zfdbf.treatsFilePackagesAsDirectories = on; }
    bool resolvesAliases() const { return _zfdbf.resolvesAliases; }
    void setResolvesAliases(bool on) { _zfdbf.resolvesAliases = on; }
    bool canDropDirectories() const { return _zfdbf.canDropDirectories; }
    void setCanDropDirectories(bool on) { _zfdbf.canDropDirectories = on; }
    bool canDropFiles() const { return _zfdbf.canDropFiles; }
    void setCanDropFiles(bool on) { _zfdbf.canDropFiles = on; }
    bool allowsMultipleDrops() const { return _zfdbf.allowsMultipleDrops; }
    void setAllowsMultipleDrops(bool on) { _zfdbf.allowsMultipleDrops = on; }

    // The dropped paths while the action runs, else empty.
    QStringList filenames() const { return _filenames; }
    QList<QUrl> URLs() const;

    // The operation a drag of these paths is offered, or none (the checks of
    // dragEnterEvent, without the highlight).
    Qt::DropAction dropActionForPaths(const QStringList &paths) const;
    // Performs a drop of these paths: sends the action with filenames() set.
    void performDropOfPaths(const QStringList &paths);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QPointer<QObject> _target;
    ZSelector _action;
    Qt::DropActions _dragOperation = Qt::CopyAction;
    std::optional<QStringList> _allowedFileTypes;
    QStringList _filenames;
    struct {
        bool treatsFilePackagesAsDirectories = false;
        bool resolvesAliases = true;
        bool canDropDirectories = false;
        bool canDropFiles = true;
        bool allowsMultipleDrops = false;
    } _zfdbf;
};
