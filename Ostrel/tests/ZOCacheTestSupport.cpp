#include "ZOCacheTestSupport.h"

#include <QDir>
#include <QFile>

#include "Platform/core/ZException.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZMessage/mime/ZMessage.h"

ZOCacheTestFolder::ZOCacheTestFolder()
{
    QDir().mkpath(messagePath());
}

namespace ocachetest {

QByteArray messageBytes(const QByteArray &subject, const QByteArray &lineEnd)
{
    return "From: Ann <ann@example.org>" + lineEnd + "To: bob@example.org" + lineEnd + "Subject: " + subject
           + lineEnd + "Date: Mon, 1 Jan 2007 09:00:00 +0900" + lineEnd + "Message-ID: <" + subject
           + "@example.org>" + lineEnd + lineEnd + "Body of " + subject + lineEnd;
}

std::shared_ptr<ZMessage> message(const QByteArray &subject)
{
    return std::make_shared<ZMessage>(nullptr, messageBytes(subject));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw ZException(NSGenericException, QStringLiteral("cannot write ") + path);
}

QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex();
}

QByteArray fromHex(const QByteArray &text)
{
    QByteArray digits = text;
    digits.replace(' ', "");
    digits.replace('\n', "");
    return QByteArray::fromHex(digits);
}

double modificationTime(const QString &path)
{
    return zlocal::modificationTimeIntervalSince1970(path);
}

void setModificationTime(const QString &path, double seconds)
{
    zlocal::setModificationTimeIntervalSince1970(path, seconds);
}

QStringList entries(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

} // namespace ocachetest

void ZOTestCacheObserver::note(const char *kind, const ZOCacheElements &elements)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_reports << QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(elements.size());
        m_last = elements;
    }
    if (raises)
        throw ZException(NSGenericException, QStringLiteral("observer failed"));
}

QStringList ZOTestCacheObserver::reports() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_reports;
}

ZOCacheElements ZOTestCacheObserver::lastElements() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_last;
}
