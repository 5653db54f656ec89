// GoogleTest entry of the web-view tests: an offscreen ZApplication whose
// message views load the web-view plug-in as the program does. The engine
// runs without its sandbox here (tests run as root, where the sandbox cannot
// start) and without a GPU. The XDG folders point into a private temporary
// folder, as in the program's other tests.
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZBasic/jobs/ZJobCenter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

// The engine is built without the sanitizers: it frees with a size other
// than it allocated with, and it and fontconfig keep allocations for the
// life of the process. Only this executable excuses them.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore\n"
           "leak:libfontconfig\n";
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    QTemporaryDir xdg;
    const std::pair<const char *, const char *> folders[] = {
        {"XDG_DATA_HOME", "data"},     {"XDG_CONFIG_HOME", "config"},
        {"XDG_CACHE_HOME", "cache"},   {"XDG_RUNTIME_DIR", "runtime"},
        {"XDG_CONFIG_DIRS", "system-config"},
    };
    for (const auto &[variable, name] : folders) {
        const QString path = xdg.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv(variable, QFile::encodeName(path).constData(), 1);
    }
    unsetenv("XDG_CURRENT_DESKTOP");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The loader's probe (ZWebKitLoaderTest): one try of the plug-in in the
    // folder; 0 when it loaded.
    if (const QByteArray folder = qgetenv("OSTREL_WEB_LOADER_PROBE"); !folder.isEmpty()) {
        ZApplication probe(argc, argv);
        ostrel::setWebKitPlugInsFolder(QFile::decodeName(folder));
        return ostrel::ZShouldUseWebKit() ? 0 : 3;
    }
    ::testing::InitGoogleTest(&argc, argv);
    auto application = std::make_unique<ZApplication>(argc, argv);
    ZProgramWiring::installMessageContent();
    const int status = RUN_ALL_TESTS();
    ZJobCenter::quitAllCenters(std::chrono::seconds(10));
    application.reset();
    return status;
}
