/*
 * Builds small plug-in bundles in a temporary folder and checks how they are found by name,
 * loaded, and asked for classes, functions and dictionary entries. PlugInsFolder writes each
 * bundle's Info.plist and program; a test may then damage the result before looking it up.
 * Failures are expected to return null and to explain themselves in the log, so a ZLogCapture has
 * to exist before the failing call. Loaded classes are registered for the whole process, which is
 * why some tests check the registry before they load anything.
 */
#include "ZBasic/support/ZBundleExtensions.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"

#include <QDir>
#include <QFile>
#include <functional>

#include <gtest/gtest.h>

using namespace zb;

namespace {
// False when the file cannot be opened or the write is short. The parent folder must exist, as
// QFile does not create it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The name is inserted without escaping, so it must not contain XML markup characters. It also
// ends the bundle identifier, which gives bundles with different programs different identifiers,
// while the principal class is the same for all.
QByteArray infoPlist(const char *executable)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\"><dict>"
                      "<key>CFBundleIdentifier</key><string>org.ostrel.test.")
           + executable
           + "</string><key>CFBundleExecutable</key><string>" + executable
           + "</string><key>NSPrincipalClass</key><string>ZTestPlugInPrincipal</string>"
             "</dict></plist>\n";
}

// A plug-ins folder holding bundles made for one test.
class PlugInsFolder {
public:
    PlugInsFolder() { QDir(m_dir.path()).mkpath(QStringLiteral("PlugIns")); }
    QString path() const { return m_dir.filePath(QStringLiteral("PlugIns")); }

    // A bundle directory with an information dictionary naming the program;
    // the program is the test plug-in, or the given bytes.
    QString addBundle(const QString &dirName, const char *executable,
                      const QByteArray &programBytes = {},
                      const QString &programFile = QStringLiteral(OSTREL_TEST_PLUGIN))
    {
        // dirName includes the extension, if there is one, and may differ from the program's name:
        // "Both.plugin" holds a program called "Both".
        const QString dir = path() + QLatin1Char('/') + dirName;
        QDir().mkpath(dir);
        // Info.plist and the program lie side by side at the top of the bundle directory, with no
        // Contents folder between.
        writeFile(dir + QStringLiteral("/Info.plist"), infoPlist(executable));
        const QString program = dir + QLatin1Char('/') + QLatin1String(executable);
        // Empty bytes select the copy, so a caller who wants a different real library passes {}
        // here and names the file in the last argument.
        if (programBytes.isEmpty())
            QFile::copy(programFile, program);
        else
            writeFile(program, programBytes);
        return dir;
    }

private:
    ZTempDir m_dir;
};
} // namespace

TEST(ZBundleExtensions, PluginBundleNamedTriesTheNameThenPluginThenBundle)
{
    PlugInsFolder folder;
    // "Both" and "Plug" each exist in two forms, so the rows show the order of the search and not
    // merely that something is found.
    folder.addBundle("Both", "Both");
    folder.addBundle("Both.plugin", "Both");
    folder.addBundle("Only.bundle", "Only");
    folder.addBundle("Plug.plugin", "Plug");
    folder.addBundle("Plug.bundle", "Plug");
    // A plain file with a matching name must not be taken for a bundle.
    writeFile(folder.path() + "/File.plugin", "not a directory");

    struct Row {
        const char *name;
        QString bundleName;
        QString found; // directory name, null when nothing is found
    };
    // "../PlugIns/Both" leads back to a bundle that does exist, yet it gives nothing: the argument
    // has to be a bare name, not a path. A null found means that no bundle is expected.
    const Row rows[] = {
        {"plain name wins", "Both", "Both"},
        {"only .bundle", "Only", "Only.bundle"},
        {".plugin before .bundle", "Plug", "Plug.plugin"},
        {"missing", "Missing", QString()},
        {"first hit is a file", "File", QString()},
        {"parent folder", "..", QString()},
        {"path outside", "../PlugIns/Both", QString()},
        {"empty", "", QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<ZBundle> bundle = pluginBundleNamed(row.bundleName, folder.path());
        if (row.found.isNull()) {
            EXPECT_EQ(bundle, nullptr);
        } else {
            // ASSERT leaves the test on null, before the next line would dereference it.
            ASSERT_NE(bundle, nullptr);
            EXPECT_EQ(QFileInfo(bundle->bundlePath()).fileName(), row.found);
        }
    }
}

TEST(ZBundleExtensions, PluginClassNamedLoadsTheProgramOnce)
{
    PlugInsFolder folder;
    folder.addBundle("Sample.plugin", "Sample");
    // The class must be unknown at this point. Were it registered already, finding it below would
    // not show that the program had been loaded.
    ASSERT_EQ(ZClass::named("ZTestPlugInPrincipal"), nullptr);

    ZClass *cls = pluginClassNamed("ZTestPlugInPrincipal", "Sample", folder.path());
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->name(), QStringLiteral("ZTestPlugInPrincipal"));
    const std::shared_ptr<ZObject> principal = cls->createInstance();
    ASSERT_NE(principal, nullptr);
    EXPECT_EQ(principal->performSelector(zsel("greeting")).toString(),
              QStringLiteral("hello from the plug-in"));
    // The second request must return the same class object, not a newly registered one.
    EXPECT_EQ(pluginClassNamed("ZTestPlugInPrincipal", "Sample", folder.path()), cls);

    // Two different failures: first the program loads but has no such class, then the class is
    // registered by now but the named bundle does not exist. A registered name alone is not
    // enough.
    EXPECT_EQ(pluginClassNamed("ZNoSuchClass", "Sample", folder.path()), nullptr);
    EXPECT_EQ(pluginClassNamed("ZTestPlugInPrincipal", "Missing", folder.path()), nullptr);

    const std::shared_ptr<ZBundle> bundle = pluginBundleNamed("Sample", folder.path());
    ASSERT_NE(bundle, nullptr);
    using Answer = int (*)();
    // The lookup knows nothing of the function's type, so Answer has to match the signature in the
    // plug-in; calling through a wrong type is undefined.
    auto answer = reinterpret_cast<Answer>(ZB_functionPointerForName(*bundle, "ZTestPlugInAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(ZB_functionPointerForName(*bundle, "ZNoSuchFunction"), nullptr);
    EXPECT_EQ(ZB_objectForInfoDictionaryKey(*bundle, "NSPrincipalClass").toString(),
              QStringLiteral("ZTestPlugInPrincipal"));
    // The bundle was made without localized strings, so this value comes from its plain
    // Info.plist.
    EXPECT_EQ(ZB_localizedInfoDictionary(*bundle).value("CFBundleExecutable").toString(),
              QStringLiteral("Sample"));
}

TEST(ZBundleExtensions, ProgramThatDoesNotLoadIsLoggedAndGivesNothing)
{
    PlugInsFolder folder;
    folder.addBundle("Broken.plugin", "Broken", "this is not a program");
    ZLogCapture log;
    // The name asked for is that of a type the test program uses itself; since the bundle's
    // program cannot be loaded, the answer is still null.
    EXPECT_EQ(pluginClassNamed("ZObject", "Broken", folder.path()), nullptr);
    EXPECT_TRUE(log.contains("cannot load"));
    // Finding a bundle does not load its program, so the lookup by name still succeeds and the
    // failure shows up at the function request.
    const std::shared_ptr<ZBundle> bundle = pluginBundleNamed("Broken", folder.path());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(ZB_functionPointerForName(*bundle, "ZTestPlugInAnswer"), nullptr);
}

TEST(ZBundleExtensions, ProgramThatTakesARegisteredClassNameFailsToLoad)
{
    PlugInsFolder folder;
    folder.addBundle("Clash.plugin", "Clash", {}, QStringLiteral(OSTREL_TEST_CLASHING_PLUGIN));
    // Fetched before the load, both to make sure that there is a name to clash with and to compare
    // the pointer afterwards.
    ZClass *ours = ZClass::named("ZFile");
    ASSERT_NE(ours, nullptr);
    ZLogCapture log;
    // The class requested is not the one that clashes. One taken name is enough to refuse the
    // whole program, and the earlier ZFile stays registered.
    EXPECT_EQ(pluginClassNamed("ZClashingPlugInPrincipal", "Clash", folder.path()), nullptr);
    EXPECT_TRUE(log.contains("class ZFile is already registered"));
    EXPECT_TRUE(log.contains("it defines a class whose name is taken"));
    EXPECT_EQ(ZClass::named("ZFile"), ours);
    // Later tries fail the same way, without loading again.
    log.clear();
    // The first call returned just null and the test kept no bundle from it, so the failure is
    // remembered without the caller's help.
    const std::shared_ptr<ZBundle> bundle = pluginBundleNamed("Clash", folder.path());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(ZB_functionPointerForName(*bundle, "ZTestPlugInAnswer"), nullptr);
    EXPECT_EQ(log.count(), 0);
}

TEST(ZBundleExtensions, ProgramOutsideItsBundleOrWritableByOthersIsRefused)
{
    struct Row {
        const char *name;
        QString bundleName;
        const char *executable;
        // Runs after the bundle is complete and before it is looked up, so each row differs from a
        // loadable bundle in a single point.
        std::function<void(PlugInsFolder &, const QString &bundle)> spoil;
        QString because;
    };
    // Adds the bits to the present permissions and leaves the others alone. A failing ASSERT_TRUE
    // returns from this lambda, not from the test, which then goes on to the lookup.
    const auto addWrite = [](const QString &path, QFile::Permissions bits) {
        ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | bits)) << path.toStdString();
    };
    // Write access is checked on the program, on its bundle folder and on the folder around it,
    // because whoever can write to a folder can replace what lies in it.
    const Row rows[] = {
        {"program writable by its group", "GroupWritable", "GroupWritable",
         [&](PlugInsFolder &, const QString &bundle) { addWrite(bundle + "/GroupWritable", QFile::WriteGroup); },
         "is writable by its group or by others"},
        {"bundle folder writable by others", "OtherWritable", "OtherWritable",
         [&](PlugInsFolder &, const QString &bundle) { addWrite(bundle, QFile::WriteOther); },
         "is writable by its group or by others"},
        {"plug-ins folder writable by its group", "FolderWritable", "FolderWritable",
         [&](PlugInsFolder &folder, const QString &) { addWrite(folder.path(), QFile::WriteGroup); },
         "is writable by its group or by others"},
        {"program linked from outside", "Linked", "Linked",
         [&](PlugInsFolder &folder, const QString &bundle) {
             // The program moves up into the plug-ins folder and a link takes its old name. The
             // path still looks as if it were inside the bundle, so the link has to be resolved to
             // notice.
             QFile::rename(bundle + "/Linked", folder.path() + "/Real");
             QFile::link(folder.path() + "/Real", bundle + "/Linked");
         },
         "lies outside its bundle"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row keeps changed permissions and moved files out of the next one.
        PlugInsFolder folder;
        const QString bundle = folder.addBundle(row.bundleName + ".plugin", row.executable);
        row.spoil(folder, bundle);
        ZLogCapture log;
        // The class may already be registered by an earlier test in the same process; the refusal
        // must give null even then.
        EXPECT_EQ(pluginClassNamed("ZTestPlugInPrincipal", row.bundleName, folder.path()), nullptr);
        // Exactly one message: a refused program must not also produce a second complaint from a
        // later step.
        ASSERT_EQ(log.count(), 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains("cannot load")) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains(row.because)) << log.lines().join('\n').toStdString();
    }
}
