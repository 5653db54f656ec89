// GoogleTest entry of the program's tests: an offscreen ZApplication (the
// application object must be the toolkit's own), so tests and test discovery
// need no display. The XDG folders, the runtime folder included, point into
// a private temporary folder, so no test touches the user's data folder,
// settings or temporary folders; the system's data folders stay behind the
// private one.
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZOstrelTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {
std::unique_ptr<ZApplication> s_application;
} // namespace

void zOstrelTestDestroyApplication()
{
    s_application.reset();
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir xdg;
    const std::pair<const char *, const char *> folders[] = {
        {"XDG_DATA_HOME", "data"},     {"XDG_CONFIG_HOME", "config"},
        {"XDG_CACHE_HOME", "cache"},   {"XDG_RUNTIME_DIR", "runtime"},
        {"XDG_DATA_DIRS", "system-data"}, {"XDG_CONFIG_DIRS", "system-config"},
    };
    for (const auto &[variable, name] : folders) {
        const QString path = xdg.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QByteArray value = QFile::encodeName(path);
        if (qstrcmp(variable, "XDG_DATA_DIRS") == 0)
            value += ":/usr/local/share:/usr/share";
        setenv(variable, value.constData(), 1);
    }
    unsetenv("XDG_CURRENT_DESKTOP");
    // HTML takes the text path here; the web view has tests of its own
    // (ZWebViewTests), whose process may hold the engine.
    ostrel::setWebKitPlugInsFolder(xdg.filePath(QStringLiteral("no-plug-ins")));
    ::testing::InitGoogleTest(&argc, argv);
    s_application = std::make_unique<ZApplication>(argc, argv);
    // The program's own pieces the tests build on, through the wiring's
    // entry points; each test installs its fakes through the same setters.
    ZProgramWiring::installLocalStoreMaker();
    ZProgramWiring::installJobAdmission();
    ZProgramWiring::installJobWindows();
    ZProgramWiring::installOnlineStatusCommandMaker();
    const int status = RUN_ALL_TESTS();
    // As the program does at quit: every job thread is joined, so none is
    // left finished but unjoined (ThreadSanitizer's thread leak).
    ZJobCenter::quitAllCenters(std::chrono::seconds(10));
    s_application.reset();
    return status;
}
