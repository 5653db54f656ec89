/*
 * Maps class names from toolbar definitions to functions that build the view and its menu form.
 * The list of names and the lookup read the same table, so a new maker needs just one new row.
 */
#include "Ostrel/mainwindow/toolbar/ZToolbarViewMakers.h"

#include "Ostrel/desktop/encodings/ZEncodingButtonController.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarPopUps.h"

#include <QAction>
#include <QToolButton>

namespace {

struct ZViewMaker {
    const char *className;
    QToolButton *(*view)(QWidget *);
    QAction *(*menuForm)(QWidget *);
};
constexpr ZViewMaker viewMakers[] = {
    {"ZEncodingButtonController", &ZEncodingButtonController::view,
     &ZEncodingButtonController::menuFormRepresentation},
    {"ZPriorityButtonController", &ZPriorityButtonController::view,
     &ZPriorityButtonController::menuFormRepresentation},
    {"ZRemoteOptionsButtonController", &ZRemoteOptionsButtonController::view,
     &ZRemoteOptionsButtonController::menuFormRepresentation},
};

} // namespace

namespace ostrel {

QStringList toolbarViewClassNames()
{
    QStringList names;
    for (const ZViewMaker &maker : viewMakers)
        names << QString::fromLatin1(maker.className);
    return names;
}

std::optional<ZToolbarView> makeToolbarView(const QString &className)
{
    for (const ZViewMaker &maker : viewMakers)
        if (className == QLatin1String(maker.className)) {
            // The menu form gets the view as its parent, so the view must be made first, and
            // deleting the view frees both. Names must match exactly, including case.
            QToolButton *view = maker.view(nullptr);
            return ZToolbarView{view, maker.menuForm(view)};
        }
    return std::nullopt;
}

} // namespace ostrel
