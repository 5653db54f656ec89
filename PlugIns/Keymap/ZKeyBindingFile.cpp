/*
 * Converts key bindings between a map and a file on disk. Writing turns the map into strings-file
 * text, with keys and actions passed through quoted, and replaces the file in one call; reading
 * goes through ZPropertyList and keeps only text values. Failures come back as a return value with
 * an optional message, and a ZException from the reader is caught here.
 */
#include "PlugIns/Keymap/ZKeyBindingFile.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/plist/ZPropertyList.h"

#include <cstring>

namespace zkeymap {

namespace {

// Wraps the text in quotation marks and escapes what would end or break the string: a"b becomes
// "a\"b", and the escape character 0x1B becomes \U001b, with four hex digits.
QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            // Other control characters would break the line; the reader
            // takes \U escapes.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\U%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

} // namespace

// QVariantMap iterates in key order, so equal bindings give identical bytes.
QByteArray stringsFileText(const QVariantMap &bindings)
{
    // The comment keeps a file without bindings readable as an empty one.
    QString text = QStringLiteral("// Key bindings: key text = action name.\n");
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
        text += quoted(it.key()) + QStringLiteral(" = ") + quoted(it.value().toString()) + QStringLiteral(";\n");
    return text.toUtf8();
}

bool writeKeyBindingFile(const QVariantMap &bindings, const QString &path, QString *error)
{
    int failure = 0;
    if (zWriteFileDurably(path, stringsFileText(bindings), 0600, &failure))
        return true;
    // The message is set only on failure, from the error number the write reported; callers may
    // pass null.
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(failure));
    return false;
}

std::optional<QVariantMap> readKeyBindingFile(const QString &path, QString *problem)
{
    QVariant tree;
    try {
        tree = ZPropertyList::readFile(path);
    } catch (const ZException &e) {
        if (problem)
            *problem = e.reason();
        return std::nullopt;
    }
    // A property list may also have a list or a plain string at its top, which is refused here.
    if (tree.typeId() != QMetaType::QVariantMap) {
        if (problem)
            *problem = QStringLiteral("the file holds no dictionary");
        return std::nullopt;
    }
    // A dictionary without text values gives an empty map, which callers can tell from the nullopt
    // of a failed read.
    QVariantMap bindings;
    const QVariantMap map = tree.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value().typeId() == QMetaType::QString)
            bindings.insert(it.key(), it.value());
    return bindings;
}

} // namespace zkeymap
