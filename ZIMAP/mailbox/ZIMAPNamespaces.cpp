/*
 * Turns the three categories of a NAMESPACE answer into objects, converts them to and from
 * property lists, and picks the namespace a mailbox name belongs to. Wire parsing goes category by
 * category over one shared cursor, and a category passes that cursor on to the parser of the
 * single namespace. Property lists take a parallel path through their own helpers. An absent
 * category differs from a present but empty one, and a null prefix from an empty one; the lookup
 * and both output forms depend on these differences.
 */
#include "ZIMAP/mailbox/ZIMAPNamespaces.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/mailbox/ZIMAPListInfo.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPText.h"

#include <QStringList>
#include <QVariantList>

Z_DEFINE_CLASS(ZIMAPNamespace, ZObject, 0) {}
Z_DEFINE_CLASS(ZIMAPNamespaces, ZObject, 0) {}

namespace {

const QString nilText = QStringLiteral("NIL");

// Both variant types count as lists because toList() converts a QStringList as well, so callers
// can go on with a QVariantList in either case.
bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// A text element that is not "NIL"; null otherwise.
QString textElement(const QVariantList &list, qsizetype index)
{
    // A list that is too short and an element of another type both read as absent, so callers need
    // not check the size first.
    if (index >= list.size() || list[index].typeId() != QMetaType::QString)
        return QString();
    const QString text = list[index].toString();
    return text == nilText ? QString() : text;
}

ZIMAPNamespaces::List readCategory(ZIMAPResponse &r)
{
    r.skipSpaces();
    // Without a parenthesis the category has no value either way; the atom only decides whether
    // that is logged. NIL in any letter case is silent.
    if (r.peekByte() != '(') {
        const QString atom = r.readAtom();
        if (atom.compare(nilText, Qt::CaseInsensitive) != 0)
            ZLog("*** Namespace parse error: expected NIL, got %@", atom);
        return std::nullopt;
    }
    r.readByte();
    QList<ZIMAPNamespace::Ref> namespaces;
    r.skipSpaces();
    // The parenthesis is only peeked at, because initWithResponse reads it itself. One malformed
    // namespace discards the whole category, including the namespaces already collected.
    while (r.peekByte() == '(') {
        ZIMAPNamespace::Ref one = ZIMAPNamespace::initWithResponse(&r);
        if (!one)
            return std::nullopt;
        namespaces.append(one);
        r.skipSpaces();
    }
    if (r.readByte() != ')') {
        ZLog("*** Namespace parse error: missing ')' at end of namespace(s)");
        return std::nullopt;
    }
    // An empty pair of parentheses arrives here with no entries and gives a present, empty list,
    // not the missing value that NIL gives.
    return namespaces;
}

ZIMAPNamespaces::List categoryFromPropertyList(const QVariantList &list, qsizetype index)
{
    // The text "NIL" that categoryPropertyList writes for an absent category is no list, so it
    // comes back as absent here.
    if (index >= list.size() || !isList(list[index]))
        return std::nullopt;
    QList<ZIMAPNamespace::Ref> namespaces;
    for (const QVariant &entry : list[index].toList())
        if (auto one = ZIMAPNamespace::initWithPropertyList(entry))
            namespaces.append(one);
    return namespaces;
}

QVariant categoryPropertyList(const ZIMAPNamespaces::List &category)
{
    // Absent becomes the text "NIL" and an empty category an empty list, which lets
    // categoryFromPropertyList restore the two cases separately.
    if (!category)
        return nilText;
    QVariantList list;
    for (const auto &one : *category)
        list.append(one->propertyList());
    return list;
}

QString categoryText(const ZIMAPNamespaces::List &category)
{
    if (!category)
        return nilText;
    QString text = QStringLiteral("(");
    for (const auto &one : *category)
        text += one->description();
    return text + QLatin1Char(')');
}

} // namespace

ZIMAPNamespace::Ref ZIMAPNamespace::initWithResponse(ZIMAPResponse *response)
{
    if (!response)
        return nullptr;
    ZIMAPResponse &r = *response;
    r.skipSpaces();
    if (r.readByte() != '(') {
        ZLog("*** Namespace parse error: missing '(' at start of namespace");
        return nullptr;
    }
    const QByteArrayView prefix = r.readStringBytes();
    char delimiter = 0;
    // On false the delimiter could not be read and the namespace is given up, which in turn drops
    // its category in readCategory.
    if (!zimap::readDelimiter(r, delimiter, "Namespace"))
        return nullptr;
    // Extensions (a name and a list of values each) are passed over.
    r.skipSpaces();
    while (!r.isAtEnd() && r.peekByte() != ')') {
        // Guards against an endless loop: if neither read moves the cursor, the loop stops. The
        // byte there is not ')', so the check below then logs the error and returns null.
        const qint64 before = r.index();
        r.readStringBytes();
        r.readStringList();
        r.skipSpaces();
        if (r.index() == before)
            break;
    }
    if (r.readByte() != ')') {
        ZLog("*** Namespace parse error: missing ')' at end of namespace");
        return nullptr;
    }
    // A view without data means no prefix and gives a null QString; any other prefix, even an
    // empty one, goes through mailbox decoding. namespaceForName treats the two differently.
    return std::make_shared<ZIMAPNamespace>(prefix.data() ? ZIMAPGetMailboxString(prefix) : QString(),
                                            delimiter);
}

ZIMAPNamespace::Ref ZIMAPNamespace::initWithPropertyList(const QVariant &propertyList)
{
    if (!isList(propertyList))
        return nullptr;
    const QVariantList list = propertyList.toList();
    const QString delimiter = textElement(list, 1);
    // Only the first character of the delimiter text counts; a missing, "NIL" or empty text gives
    // 0, meaning no delimiter.
    return std::make_shared<ZIMAPNamespace>(textElement(list, 0),
                                            delimiter.isEmpty() ? char(0) : char(delimiter[0].unicode()));
}

QString ZIMAPNamespace::delimiterString() const
{
    return _delimiter ? QString(QLatin1Char(_delimiter)) : QString();
}

QVariant ZIMAPNamespace::propertyList() const
{
    // Only a null prefix becomes "NIL"; an empty one stays an empty text. Prefix "INBOX." with
    // delimiter '.' gives the list "INBOX.", "."; without a delimiter the second text is "NIL".
    return QVariantList{_prefix.isNull() ? nilText : _prefix, _delimiter ? delimiterString() : nilText};
}

QString ZIMAPNamespace::description() const
{
    // Absent values are passed as an invalid QVariant, so that an empty prefix stays
    // distinguishable from a missing one.
    return zFormat("(%@ %@)", ZIMAPGetNString(_prefix.isNull() ? QVariant() : QVariant(_prefix)),
                   ZIMAPGetNString(_delimiter ? QVariant(delimiterString()) : QVariant()));
}

std::shared_ptr<ZIMAPNamespaces> ZIMAPNamespaces::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** Namespace parse error: response not found");
        return nullptr;
    }
    // The three calls must stay in this order and in separate statements, since each one starts
    // where the previous one left the cursor. A category that fails to parse is left without a
    // value, and the object is still returned.
    const List personal = readCategory(*response);
    const List otherUsers = readCategory(*response);
    const List shared = readCategory(*response);
    return std::make_shared<ZIMAPNamespaces>(personal, otherUsers, shared);
}

std::shared_ptr<ZIMAPNamespaces> ZIMAPNamespaces::initWithPropertyList(const QVariant &propertyList)
{
    if (!isList(propertyList))
        return nullptr;
    const QVariantList list = propertyList.toList();
    return std::make_shared<ZIMAPNamespaces>(categoryFromPropertyList(list, 0),
                                             categoryFromPropertyList(list, 1),
                                             categoryFromPropertyList(list, 2));
}

ZIMAPNamespace::Ref ZIMAPNamespaces::namespaceForName(const QString &name) const
{
    const List *categories[] = {&_personal, &_otherUsers, &_shared};
    // A null name matches only a null prefix, and an empty name only an empty, non-null prefix.
    if (name.isEmpty()) {
        for (const List *category : categories)
            if (*category)
                for (const auto &one : **category)
                    if (one->prefix().isNull() == name.isNull() && one->prefix().isEmpty())
                        return one;
        return nullptr;
    }
    ZIMAPNamespace::Ref fallback;
    for (const List *category : categories) {
        if (!*category)
            continue;
        for (const auto &one : **category) {
            const QString &prefix = one->prefix();
            // Every name starts with an empty prefix, so such a namespace is only remembered, or
            // it would hide later ones. With personal "" and other users "user/", the name
            // "user/ann" gets the second and "work" falls back to the first. A null prefix is not
            // even a fallback.
            if (prefix.isEmpty()) {
                if (!prefix.isNull() && !fallback)
                    fallback = one;
                continue;
            }
            if (name.startsWith(prefix))
                return one;
            // Takes the name of the namespace's own root, which is shorter than the prefix and so
            // fails startsWith: "INBOX." with delimiter '.' loses its last character and equals
            // "INBOX".
            if (one->delimiter() && prefix.endsWith(QLatin1Char(one->delimiter())) &&
                QStringView(prefix).chopped(1) == name)
                return one;
        }
    }
    return fallback;
}

QVariant ZIMAPNamespaces::propertyList() const
{
    return QVariantList{categoryPropertyList(_personal), categoryPropertyList(_otherUsers),
                        categoryPropertyList(_shared)};
}

QString ZIMAPNamespaces::description() const
{
    return zFormat("NAMESPACE %@ %@ %@", categoryText(_personal), categoryText(_otherUsers),
                   categoryText(_shared));
}
