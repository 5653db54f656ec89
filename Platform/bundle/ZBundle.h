#pragma once
// ZBundle: a directory of resources with an identifier and an information
// dictionary. The layout of a bundle at P: P/Info.plist (the information
// dictionary), P/Resources/ (resources), P/PlugIns/ (built-in plug-ins). The
// main bundle is the program's own directory, so its resources sit in a
// Resources/ folder beside the executable.
//
// Bundles are made once per path and kept for the life of the process, so
// the same path gives the same object. Immutable after construction; any
// thread.

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class ZBundle {
public:
    // The bundle of the program's directory.
    static std::shared_ptr<ZBundle> mainBundle();
    // The bundle at a directory; null when path is not a directory.
    static std::shared_ptr<ZBundle> bundleWithPath(const QString &path);
    // A bundle made so far (the main bundle included) with that identifier; else null.
    static std::shared_ptr<ZBundle> bundleWithIdentifier(const QString &identifier);

    QString bundlePath() const { return m_path; }
    // "CFBundleIdentifier" of the information dictionary; null when absent.
    QString bundleIdentifier() const;
    // The contents of Info.plist; empty when the file is missing or unreadable
    // (which is logged).
    QVariantMap infoDictionary() const { return m_info; }
    // The information dictionary with its texts translated (string table
    // "InfoPlist", the text itself as key and default).
    QVariantMap localizedInfoDictionary() const;
    // The localized value when there is one, else the plain one.
    QVariant objectForInfoDictionaryKey(const QString &key) const;

    QString resourcePath() const;
    QString builtInPlugInsPath() const;
    // The program for the main bundle; else "CFBundleExecutable" inside the
    // bundle, null when the dictionary names none.
    QString executablePath() const;
    // Resources/<name>.<type> (Resources/<name> for an empty type) when that
    // file exists; else a null text. A name that would leave the resource
    // folder ("..", "/") finds nothing.
    QString pathForResource(const QString &name, const QString &type) const;

    explicit ZBundle(const QString &canonicalPath);

private:
    QString m_path;
    QVariantMap m_info;
};

// The translation of an English text in a string table: the text itself is
// the key and the default. Any thread.
QString ZLocalizedString(const char *table, const char *englishText);
