// GoogleTest entry of the toolkit's tests: an offscreen ZApplication (the
// application object must be the toolkit's own), so tests and test discovery
// need no display. The XDG folders point into a private temporary folder, so
// no test reads or writes the user's desktop settings; the system's data
// folders (the MIME database) stay behind the private one. With
// "--draw-scenes <folder>" it draws the high-density test's scenes instead of
// running tests.
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKitTestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
QString s_xdgRoot;
} // namespace

QString zAppKitTestXDGRoot()
{
    return s_xdgRoot;
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir xdg;
    s_xdgRoot = xdg.path();
    const std::pair<const char *, const char *> folders[] = {
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_DIRS", "system-data"},
        {"XDG_CONFIG_DIRS", "system-config"},
    };
    for (const auto &[variable, name] : folders) {
        const QString path = xdg.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        QByteArray value = QFile::encodeName(path);
        if (qstrcmp(variable, "XDG_DATA_DIRS") == 0)
            value += ":/usr/local/share:/usr/share";
        setenv(variable, value.constData(), 1);
    }
    unsetenv("XDG_CURRENT_DESKTOP");
    if (argc == 3 && qstrcmp(argv[1], "--draw-scenes") == 0) {
        ZApplication app(argc, argv);
        return zDrawHighDensityScenes(QString::fromLocal8Bit(argv[2]));
    }
    ::testing::InitGoogleTest(&argc, argv);
    ZApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
