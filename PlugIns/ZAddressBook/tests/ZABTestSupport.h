#pragma once
// Helpers of the address book's tests: fixture folders copied into a
// private folder, cards made from text, settings that start empty.

#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZUserDefaults.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/vcard/ZVCardReader.h"
#include "TestSupport/ZTempDir.h"
#include "ZBasic/jobs/ZJobCenter.h"

inline QString zabTestData(const QString &name)
{
    return qEnvironmentVariable("OSTREL_TEST_DATA") + QLatin1Char('/') + name;
}

inline void zabWriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray zabReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy of the fixture folder tests/data/<name> in the folder.
inline QString zabCopyFixture(const QString &name, const ZTempDir &dir)
{
    const QString target = dir.filePath(name);
    QDir().mkpath(target);
    const QDir source(zabTestData(name));
    for (const QString &file : source.entryList(QDir::Files))
        QFile::copy(source.filePath(file), target + QLatin1Char('/') + file);
    return target;
}

// The one card of a text.
inline ZVCard zabCard(const QByteArray &text)
{
    const QList<ZVCard> cards = ZVCardReader::cardsFromData(text, QStringLiteral("inline"));
    return cards.value(0);
}

inline std::shared_ptr<ABPerson> zabPerson(const QByteArray &properties)
{
    return ABPerson::personWithCard(zabCard("BEGIN:VCARD\nVERSION:4.0\n" + properties + "\nEND:VCARD\n"));
}

// Fresh settings in memory, and the plug-in's bundle known, for each test.
// The book's job threads (its folder watcher's) end with the tests, as the
// program ends them, instead of outliving main.
class ZABJobThreadsEnd : public ::testing::Environment {
public:
    void TearDown() override { ZJobCenter::quitAllCenters(std::chrono::seconds(10)); }
};
inline ::testing::Environment *const zabJobThreadsEnd = ::testing::AddGlobalTestEnvironment(new ZABJobThreadsEnd);

class ZABTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        ZUserDefaults::standardUserDefaults().setObject(QStringList{QStringLiteral("en")},
                                                        ZUserDefaults::languagesKey);
        ZBundle::bundleWithPath(QStringLiteral(OSTREL_ADDRESSBOOK_BUNDLE));
    }
    void TearDown() override { ZUserDefaults::setStandardUserDefaults(nullptr); }

    ZUserDefaults &defaults() { return ZUserDefaults::standardUserDefaults(); }
};
