/*
 * Turns the bytes of one message file into a ZMessage, or into null and a log line.
 * messageWithEmlxFile reads the file and hands the bytes to messageWithData, which asks
 * layoutOfData where the message lies and cuts that range out. layoutOfData neither logs nor
 * touches the file system, and no state is kept between calls.
 */
#include "Ostrel/commands/transfer/ZEmlxFile.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/core/ZLog.h"
#include "ZMessage/mime/ZMessage.h"

namespace {

// The white space the C library's number conversion skips.
bool isEmlxSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isEmlxDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The count and the index just after its digits (0 when there are none),
// converted as strtol does: an overflow gives the limit of its sign.
std::pair<qint64, qsizetype> emlxByteCount(const QByteArray &data)
{
    const qsizetype size = data.size();
    qsizetype i = 0;
    while (i < size && isEmlxSpace(data.at(i)))
        ++i;
    bool negative = false;
    if (i < size && (data.at(i) == '+' || data.at(i) == '-'))
        negative = data.at(i++) == '-';
    const qsizetype digits = i;
    constexpr qint64 maxCount = std::numeric_limits<qint64>::max();
    quint64 value = 0;
    bool overflow = false;
    for (; i < size && isEmlxDigit(data.at(i)); ++i) {
        const quint64 digit = quint64(data.at(i) - '0');
        // The test comes before the multiplication, so value cannot wrap: after 922337203685477580
        // a positive count may take the digit 7 but not 8. After an overflow the loop still runs
        // on, so the index ends past the last digit.
        if (!overflow && value > (quint64(maxCount) + (negative ? 1 : 0) - digit) / 10)
            overflow = true;
        if (!overflow)
            value = value * 10 + digit;
    }
    if (i == digits)
        return {0, 0};
    if (overflow)
        return {negative ? std::numeric_limits<qint64>::min() : maxCount, i};
    // 2^63 has no positive qint64, so this one value cannot be converted and then negated.
    if (negative)
        return {value == quint64(maxCount) + 1 ? std::numeric_limits<qint64>::min() : -qint64(value), i};
    return {qint64(value), i};
}

// The caller makes sure that five bytes follow at. Letters are folded by ASCII rules, whatever the
// locale.
bool startsWithXmlDeclaration(const QByteArray &data, qsizetype at)
{
    static constexpr char xml[] = "<?xml";
    for (qsizetype k = 0; k < qsizetype(sizeof xml) - 1; ++k) {
        char c = data.at(at + k);
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != xml[k])
            return false;
    }
    return true;
}

// The whole of a regular file; nothing when it cannot be opened or read, or
// is something else (a pipe would block the import).
std::optional<QByteArray> regularFileContents(const QString &path)
{
    // O_NONBLOCK lets the open of a pipe without a writer return at once, so that the type check
    // below can refuse it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    QFile file;
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // read. Once file.open succeeds, the QFile closes the descriptor.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll returns what it got before a failure, so error() is what tells a cut-off read from a
    // whole one. An empty file passes, as empty bytes.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

ZEmlxFile::Layout ZEmlxFile::layoutOfData(const QByteArray &data)
{
    Layout layout;
    if (data.isEmpty())
        return layout;
    const auto [count, end] = emlxByteCount(data);
    layout.count = count;
    if (count < 1) {
        layout.problem = Problem::IllegalSize;
        return layout;
    }
    const qsizetype size = data.size();
    qsizetype offset = end;
    while (offset < size && data.at(offset) == ' ')
        ++offset;
    // At most one CR and one LF are skipped, so a blank line that starts the message stays part of
    // it.
    if (offset < size && data.at(offset) == '\r')
        ++offset;
    if (offset < size && data.at(offset) == '\n')
        ++offset;
    layout.message = ZRange(offset, count);

    qint64 messageEnd = 0;
    qint64 trailerEnd = 0;
    // For "5\nHello<?xml " the offset is 2, messageEnd 7 and trailerEnd 13, which just fits the 13
    // bytes. The size test must come before the look at the trailer, which reads five bytes from
    // messageEnd.
    if (qAddOverflow(qint64(offset), count, &messageEnd) || qAddOverflow(messageEnd, minTrailerBytes, &trailerEnd)
        || trailerEnd > size || !startsWithXmlDeclaration(data, qsizetype(messageEnd))) {
        layout.problem = Problem::IllegalRange;
        return layout;
    }
    layout.problem = Problem::None;
    return layout;
}

std::shared_ptr<ZMessage> ZEmlxFile::messageWithData(const QByteArray &data, const QString &path)
{
    const Layout layout = layoutOfData(data);
    switch (layout.problem) {
    case Problem::Empty:
        ZLog("empty message file: '%@'", abbreviatedPath(path));
        return nullptr;
    case Problem::IllegalSize:
        ZLog("illegal message size %ld: '%@'", layout.count, abbreviatedPath(path));
        return nullptr;
    case Problem::IllegalRange:
        ZLog("illegal message range %@: '%@'", layout.message.description(), abbreviatedPath(path));
        return nullptr;
    case Problem::None:
        break;
    }
    return std::make_shared<ZMessage>(nullptr,
                                      data.sliced(qsizetype(layout.message.location), qsizetype(layout.message.length)));
}

std::shared_ptr<ZMessage> ZEmlxFile::messageWithEmlxFile(const QString &path)
{
    const std::optional<QByteArray> data = regularFileContents(path);
    if (!data) {
        ZLog("message file not found: '%@'", abbreviatedPath(path));
        return nullptr;
    }
    return messageWithData(*data, path);
}

QString ZEmlxFile::abbreviatedPath(const QString &path)
{
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QStringLiteral("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The path is longer than home here, so at() stays in range. The slash test leaves
    // "/home/u2/x" whole when home is "/home/u".
    if (path.startsWith(home) && path.at(home.size()) == u'/')
        return u'~' + path.mid(home.size());
    return path;
}
