// The Scripts menu: titles, positions and keys from file names, separators,
// the folder's absence, and scripts run without a shell: a failure shows one
// "Script Error" notice with the script's standard error, an unsafe file is
// refused before it runs.
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/scripting/scripts/ZExecutableScriptMenuCommand.h"
#include "Ostrel/scripting/scripts/ZScriptMenuCommand.h"
#include "Ostrel/scripting/scripts/ZScriptMenuManager.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The ASSERT macros leave just this helper, so after a failure the calling test goes on with the
// failure recorded. The parent folder must exist already, since QFile creates none. Permissions
// are set after the write, which gives the exact mode whatever the process umask is.
void writeScript(const QString &path, const QByteArray &text, QFile::Permissions permissions)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions));
}

// Mode 0600. A script written with it cannot be started directly, so a test that runs one also
// shows that its file type chose the interpreter.
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions ownerExecutable = ownerOnly | QFile::ExeOwner;

// Flattens one level of the menu for comparison. A separator becomes "---", which keeps it apart
// from an item whose title is "-"; submenus appear by title and are not entered.
QStringList titlesOf(const ZMenuModel &menu)
{
    QStringList titles;
    for (const auto &item : menu.items())
        titles << (item->separator ? QStringLiteral("---") : item->title);
    return titles;
}

class ZScriptMenuTest : public ::testing::Test {
protected:
    // The Scripts folder is named here but not created, so a test can begin without it; the others
    // call mkpath first.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_scripts = m_dir.filePath("Scripts");
        m_manager.setScriptDirectory(m_scripts);
        // The responder records each request and answers at once in place of a user, which lets
        // the tests count the notices.
        ZSystemAlert::setResponder([this](const ZSystemAlert::Request &request) {
            m_alerts << request;
            return ZSystemAlert::Response::Default;
        });
    }
    void TearDown() override
    {
        // The responder is static and its lambda holds this fixture, so it must be cleared before
        // m_alerts is destroyed.
        ZSystemAlert::setResponder({});
    }
    QString script(const QString &name) const { return m_scripts + "/" + name; }

    // Declared before m_manager and therefore destroyed after it: the folder's object outlives the
    // manager that was pointed into it.
    ZTempDir m_dir;
    QString m_scripts;
    ZScriptMenuManager m_manager;
    QList<ZSystemAlert::Request> m_alerts;
};

TEST(ZScriptMenuTitleTest, ReadsTitlePositionAndKeyFromTheName)
{
    struct Case {
        QString name;
        QString title;
        QKeySequence shortcut;
    };
    // The C++ literal "05)Archive Selected\\@~a.sh" is the name 05)Archive Selected\@~a.sh. Two
    // digits and the parenthesis go, then the extension, then the part from the backslash: "@"
    // gives Ctrl, "~" gives Alt and "a" the key. An upper-case letter adds Shift, as "@M" shows.
    // One digit is no position, so "1)Odd" keeps its prefix.
    const Case cases[] = {
        {"05)Archive Selected\\@~a.sh", "Archive Selected", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A)},
        {"01)First.py", "First", {}},
        {"1)Odd.sh", "1)Odd", {}},
        {"12)", "12)", {}}, // too short for a position
        {"Mail\\@M.sh", "Mail", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)},
        {"\\x.sh", "\\x", {}},       // a backslash first is part of the title
        {"Trail\\.sh", "Trail\\", {}}, // and so is one last
        {"Tools", "Tools", {}},
        {"-", "-", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const ZScriptMenuTitle title = ZScriptMenuManager::titleForName(c.name);
        EXPECT_EQ(title.title, c.title);
        EXPECT_EQ(title.shortcut, c.shortcut);
    }
}

TEST(ZScriptMenuCommandTest, ChoosesTheKindByFileType)
{
    ZTempDir dir;
    const QString plain = dir.filePath("notes"), executable = dir.filePath("run"), text = dir.filePath("a.txt"),
                  shell = dir.filePath("a.sh");
    writeScript(plain, "x", ownerOnly);
    writeScript(executable, "x", ownerExecutable);
    writeScript(text, "x", ownerOnly);
    writeScript(shell, "x", ownerOnly);
    // With neither an extension nor the execute bit nothing claims the file; "run" below differs
    // in that bit alone and gets a command.
    EXPECT_FALSE(ZScriptMenuCommand::commandWithPath(plain));
    EXPECT_FALSE(ZScriptMenuCommand::commandWithPath(text));
    const auto run = ZScriptMenuCommand::commandWithPath(executable);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->name(), "run");
    ASSERT_TRUE(ZScriptMenuCommand::commandWithPath(shell));
    // Two commands made separately for one path compare equal, so equality does not depend on
    // object identity.
    EXPECT_TRUE(*ZScriptMenuCommand::commandWithPath(shell) == ZExecutableScriptMenuCommand(shell));

    // A registered kind takes its type; unregistered, the file is left out.
    int made = 0;
    ZScriptMenuCommand::registerKind({"Text", {"txt"}, [&made](const QString &path) {
                                          ++made;
                                          return std::make_shared<ZExecutableScriptMenuCommand>(path);
                                      }});
    // The registry is static and the maker refers to the local counter, so the kind has to be
    // unregistered before this test returns.
    EXPECT_TRUE(ZScriptMenuCommand::commandWithPath(text));
    ZScriptMenuCommand::unregisterKind("Text");
    EXPECT_FALSE(ZScriptMenuCommand::commandWithPath(text));
    // One lookup fell while the kind was registered; the lookups before and after it never reached
    // the maker.
    EXPECT_EQ(made, 1);
    // A kind whose maker is empty is refused at registration, not later when a file is looked up.
    EXPECT_THROW(ZScriptMenuCommand::registerKind({"Nothing", {"x"}, {}}), std::invalid_argument);
}

TEST_F(ZScriptMenuTest, WithoutTheFolderThereIsNoMenu)
{
    ZScriptMenuManager &manager = m_manager;
    int installed = 0;
    manager.setInstaller([&installed](const std::shared_ptr<ZMenuModel> &) { ++installed; });
    manager.updateScriptMenu();
    EXPECT_FALSE(manager.scriptMenu());
    ASSERT_TRUE(QDir().mkpath(m_scripts));
    manager.updateScriptMenu();
    ASSERT_TRUE(manager.scriptMenu());
    // An empty folder gives the two fixed items with no separator after them.
    EXPECT_EQ(titlesOf(*manager.scriptMenu()), QStringList({"Open Scripts Folder", "Update Scripts Menu"}));
    manager.updateScriptMenu();
    // Three updates, one installation: the first had no folder to show, and the third reused the
    // menu already installed.
    EXPECT_EQ(installed, 1);
}

TEST_F(ZScriptMenuTest, MirrorsTheFolderWithSeparatorsOnlyBetweenItems)
{
    // mkpath makes "03)Tools" as well as the "-" folder inside it.
    ASSERT_TRUE(QDir().mkpath(script("03)Tools/-"))); // an empty "-" first: dropped
    ASSERT_TRUE(QDir().mkpath(script("03)-.d")));       // an empty folder titled "-"
    ASSERT_TRUE(QDir().mkpath(script("04)Empty")));
    ASSERT_TRUE(QDir().mkpath(script(".hidden")));
    writeScript(script("00)-"), "", ownerOnly); // a separator first: dropped
    writeScript(script("01)First.sh"), "", ownerOnly);
    writeScript(script("02)Second.py"), "", ownerOnly);
    writeScript(script("03)-"), "", ownerOnly); // doubled with the folder: one
    writeScript(script("03)Tools/a.rb"), "", ownerOnly);
    writeScript(script("03)Tools/b\\^~x.pl"), "", ownerOnly);
    writeScript(script("05)Archive Selected\\@~a.sh"), "", ownerOnly);
    writeScript(script("06)notes.txt"), "", ownerOnly);    // no kind takes it
    writeScript(script("07)not executable"), "", ownerOnly);
    // One digit is no position, so the title keeps it. By name it sorts after "07)" and before
    // "99)", which leaves the "99)-" separator last.
    writeScript(script("1)Odd"), "", ownerExecutable);
    writeScript(script("99)-"), "", ownerOnly); // a separator last: dropped
    writeScript(script(".secret.sh"), "", ownerOnly);
    // A dangling link: the name ends in .sh, yet it gets no item because its target does not
    // exist.
    ASSERT_TRUE(QFile::link(script("missing.sh"), script("broken.sh")));

    ZScriptMenuManager &manager = m_manager;
    manager.updateScriptMenu();
    ASSERT_TRUE(manager.scriptMenu());
    const ZMenuModel &menu = *manager.scriptMenu();
    EXPECT_EQ(titlesOf(menu), QStringList({"Open Scripts Folder", "Update Scripts Menu", "---", "First", "Second",
                                            "---", "Tools", "Archive Selected", "1)Odd"}));
    // Index 6 counts the fixed items and separators too: 0 and 1 are fixed, 2 is a separator, 3
    // and 4 are scripts, 5 is a separator.
    const auto tools = menu.itemAtIndex(6)->submenu;
    ASSERT_TRUE(tools);
    EXPECT_EQ(titlesOf(*tools), QStringList({"a", "b"}));
    // "^" stands for Meta and "~" for Alt; the lower-case "x" adds no Shift.
    EXPECT_EQ(tools->itemAtIndex(1)->shortcut, QKeySequence(Qt::META | Qt::ALT | Qt::Key_X));
    EXPECT_EQ(menu.itemAtIndex(7)->shortcut, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    // The variant has to hold a pointer to the base type exactly; a std::shared_ptr to the derived
    // class would come out null here.
    const auto command = menu.itemAtIndex(7)->representedObject.value<std::shared_ptr<ZScriptMenuCommand>>();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->name(), "Archive Selected");

    // An update after the folder changed keeps one set of fixed items.
    ASSERT_TRUE(QFile::remove(script("01)First.sh")));
    manager.updateScriptMenu();
    // The reference was taken before this update, so the check relies on the manager refilling the
    // same model instead of replacing it.
    EXPECT_EQ(titlesOf(menu), QStringList({"Open Scripts Folder", "Update Scripts Menu", "---", "Second", "---",
                                            "Tools", "Archive Selected", "1)Odd"}));
}

TEST_F(ZScriptMenuTest, AFailingScriptShowsOneScriptErrorWithItsErrors)
{
    ASSERT_TRUE(QDir().mkpath(m_scripts));
    // Run by the interpreter, not by a shell reading a command line: the
    // name's quote and semicolon stay part of the path.
    const QString failing = script("Fail'; touch pwned.sh");
    writeScript(failing, "echo bad >&2\nexit 1\n", ownerOnly);
    ZLogCapture log;
    bool done = false;
    QString errorText;
    // The temporary pointer to the command is gone after this statement while the script may still
    // run, so the run must keep alive whatever it needs. The callback arrives through the event
    // loop served below.
    ZScriptMenuCommand::commandWithPath(failing)->execute([&](const QString &text) {
        done = true;
        errorText = text;
    });
    ASSERT_TRUE(zServeUntil([&] { return done; }, 10000));
    EXPECT_EQ(errorText.trimmed(), "bad");
    EXPECT_FALSE(QFileInfo::exists(script("pwned")));

    // The manager turns the same error text into a notice. The final count of one also shows that
    // the direct run above raised none.
    m_manager.executeCommand(ZScriptMenuCommand::commandWithPath(failing));
    ASSERT_TRUE(zServeUntil([&] { return !m_alerts.isEmpty(); }, 10000));
    // Serves events a little longer so that a second notice, if one were posted, would be counted.
    zServeFor(100);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_EQ(m_alerts.front().header, "Script Error");
    EXPECT_EQ(m_alerts.front().message.trimmed(), "bad");
    EXPECT_TRUE(log.contains("bad"));
}

TEST_F(ZScriptMenuTest, RunsScriptsAndRefusesUnsafeOnes)
{
    ASSERT_TRUE(QDir().mkpath(m_scripts));
    struct Case {
        QString name;
        QByteArray text;
        QFile::Permissions permissions;
        QString expected; // empty: success; else a part of the error text
    };
    // "direct" has no extension and runs through its execute bit and "#!" line. "quiet.sh" writes
    // no errors, so the text names the exit status instead. A file writable by group or others is
    // refused. "big.sh" writes 100000 bytes of errors to pass the cap.
    const Case cases[] = {
        {"ok.sh", "touch ran-ok\n", ownerOnly, ""},
        {"direct", "#!/bin/sh\ntouch ran-direct\n", ownerExecutable, ""},
        {"quiet.sh", "exit 3\n", ownerOnly, "status 3"},
        {"shared.sh", "touch ran-shared\n", ownerOnly | QFile::WriteGroup, "changed by other users"},
        {"open.sh", "touch ran-open\n", ownerOnly | QFile::WriteOther, "changed by other users"},
        {"big.sh", "head -c 100000 /dev/zero | tr '\\0' x >&2\nexit 1\n", ownerOnly, "xxxx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        writeScript(script(c.name), c.text, c.permissions);
        const auto command = ZScriptMenuCommand::commandWithPath(script(c.name));
        ASSERT_TRUE(command);
        bool done = false;
        QString errorText;
        command->execute([&](const QString &text) {
            done = true;
            errorText = text;
        });
        ASSERT_TRUE(zServeUntil([&] { return done; }, 10000));
        if (c.expected.isEmpty()) {
            // Success is reported as a null string, which is stricter than an empty one.
            EXPECT_TRUE(errorText.isNull()) << errorText.toStdString();
        } else {
            EXPECT_TRUE(errorText.contains(c.expected)) << errorText.toStdString();
            EXPECT_LE(errorText.size(), ZExecutableScriptMenuCommand::errorCapBytes);
        }
    }
    // The scripts touch relative names, so finding the files here shows that they run with the
    // Scripts folder as working directory.
    EXPECT_TRUE(QFileInfo::exists(script("ran-ok")));
    EXPECT_TRUE(QFileInfo::exists(script("ran-direct")));
    // A refused script must leave no trace: an error text alone would not prove that it had not
    // run first.
    EXPECT_FALSE(QFileInfo::exists(script("ran-shared")));
    EXPECT_FALSE(QFileInfo::exists(script("ran-open")));
}

} // namespace
