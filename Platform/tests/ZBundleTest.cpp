/*
 * Builds small bundle directories in a temporary directory and checks what ZBundle reports about
 * them: identity, paths, information values and resource lookups. ZPropertyList writes the
 * information file that the bundle then reads back, while a translator installed in the
 * application changes the texts the bundle hands out. The remaining tests look at the running
 * program's own bundle and at directories that are absent or hold a malformed Info.plist.
 */
#include "Platform/bundle/ZBundle.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>

namespace {

// The assertion leaves this helper alone, so the calling test carries on after a failed open. The
// file is closed when the function returns, so the bytes are written out before a bundle looks for
// them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Answers one text of one table, as a loaded translation would.
class OneTextTranslator : public QTranslator {
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "Date") == 0 && qstrcmp(sourceText, "today") == 0)
            return QStringLiteral("heute");
        // The context is the table name: texts of the information dictionary are looked up under
        // "InfoPlist", with the untranslated value as the key.
        if (qstrcmp(context, "InfoPlist") == 0 && qstrcmp(sourceText, "Mail") == 0)
            return QStringLiteral("Post");
        // A null string means no translation, so Qt falls back to the source text, as "tomorrow"
        // shows below.
        return QString();
    }
    // With no file loaded, the base class would report itself empty.
    bool isEmpty() const override { return false; }
};

} // namespace

TEST(ZBundle, ReadsItsInformationAndFindsResources)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("Thing.plugin"));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/Resources")));
    ZPropertyList::writeFile(
        QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.thing")},
                    {QStringLiteral("CFBundleExecutable"), QStringLiteral("libThing.so")},
                    {QStringLiteral("CFBundleName"), QStringLiteral("Mail")},
                    {QStringLiteral("Version"), 3}},
        path + QStringLiteral("/Info.plist"), ZPropertyList::Format::XML);
    writeFile(path + QStringLiteral("/Resources/Keys.dict"), "{}");
    writeFile(path + QStringLiteral("/Resources/README"), "x");
    // This lies two levels above Resources, exactly where "../../secret" with type "txt" leads.
    // The file exists, so the empty answer expected below shows that lookups stay inside
    // Resources.
    writeFile(dir.filePath(QStringLiteral("secret.txt")), "x");

    const auto bundle = ZBundle::bundleWithPath(path);
    ASSERT_TRUE(bundle);
    // Another spelling of the same directory, and its identifier, must both give the bundle
    // already obtained.
    EXPECT_EQ(ZBundle::bundleWithPath(path + QStringLiteral("/.")), bundle);
    EXPECT_EQ(ZBundle::bundleWithIdentifier(QStringLiteral("com.example.thing")), bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), QStringLiteral("com.example.thing"));
    EXPECT_EQ(bundle->infoDictionary().value(QStringLiteral("Version")), QVariant(qint64(3)));
    // Neither PlugIns nor libThing.so was created, so these paths are composed without requiring
    // that the target exists.
    EXPECT_EQ(bundle->builtInPlugInsPath(), path + QStringLiteral("/PlugIns"));
    EXPECT_EQ(bundle->executablePath(), path + QStringLiteral("/libThing.so"));

    struct Case {
        const char *name;
        const char *type;
        QString expected;
    };
    // An empty type stands for a file without extension, as with README. The name ".." leads to an
    // existing directory and still finds nothing.
    const Case cases[] = {
        {"Keys", "dict", path + QStringLiteral("/Resources/Keys.dict")},
        {"README", "", path + QStringLiteral("/Resources/README")},
        {"Keys", "plist", QString()},
        {"../../secret", "txt", QString()},
        {"..", "", QString()},
        {"", "dict", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bundle->pathForResource(QString::fromLatin1(c.name), QString::fromLatin1(c.type)),
                  c.expected);
    }

    // Texts of the information dictionary go through the translations.
    EXPECT_EQ(bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleName")),
              QVariant(QStringLiteral("Mail")));
    OneTextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The same bundle object answered "Mail" a moment ago, so the translation has to be looked up
    // at the call.
    EXPECT_EQ(bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleName")),
              QVariant(QStringLiteral("Post")));
    EXPECT_EQ(bundle->localizedInfoDictionary().value(QStringLiteral("Version")),
              QVariant(qint64(3)));
    EXPECT_EQ(ZLocalizedString("Date", "today"), QStringLiteral("heute"));
    EXPECT_EQ(ZLocalizedString("Date", "tomorrow"), QStringLiteral("tomorrow"));
    QCoreApplication::removeTranslator(&translator);
    // Once the translator is removed the key itself comes back.
    EXPECT_EQ(ZLocalizedString("Date", "today"), QStringLiteral("today"));
}

TEST(ZBundle, MainBundleIsTheProgramDirectory)
{
    const auto main = ZBundle::mainBundle();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->bundlePath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    EXPECT_EQ(main->resourcePath(), main->bundlePath() + QStringLiteral("/Resources"));
    EXPECT_EQ(main->executablePath(), QCoreApplication::applicationFilePath());
}

TEST(ZBundle, MissingOrBrokenBundlesAreHandled)
{
    ZTempDir dir;
    EXPECT_FALSE(ZBundle::bundleWithPath(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(ZBundle::bundleWithPath(QString()));
    EXPECT_FALSE(ZBundle::bundleWithIdentifier(QString()));
    // The XML breaks off inside a key. The directory still yields a bundle, but one with an empty
    // dictionary and null identifier and executable path.
    writeFile(dir.filePath(QStringLiteral("Info.plist")), "<plist><dict><key>");
    // Capturing starts before the bundle is opened, so the parser's complaint is caught.
    ZLogCapture log;
    const auto bundle = ZBundle::bundleWithPath(dir.path());
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->infoDictionary().isEmpty());
    EXPECT_TRUE(bundle->bundleIdentifier().isNull());
    EXPECT_TRUE(bundle->executablePath().isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("malformed property list")));
}
