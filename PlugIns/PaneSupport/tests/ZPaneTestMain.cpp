// GoogleTest entry of the preference panes' tests: an offscreen
// ZApplication beside the program, so the real preferences window finds the
// built pane bundles in the program's Contents/PreferencePanes. The XDG
// folders point into a private temporary folder: no test touches the user's
// data folder or settings.
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "ZAppKit/application/ZApplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir xdg;
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = xdg.filePath(QString::fromLatin1(variable));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv(variable, QFile::encodeName(path).constData(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists: no application, so the list comes quickly.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    auto application = std::make_unique<ZApplication>(argc, argv);
    // The actions the program allows key-binding files to name.
    ostrel::registerProgramActions();
    // The data folder, as the launch makes it.
    QDir().mkpath(ZApplicationSupportFolderPath());
    const int status = RUN_ALL_TESTS();
    application.reset();
    return status;
}
