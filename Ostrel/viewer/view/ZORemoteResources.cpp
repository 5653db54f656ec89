#include "Ostrel/viewer/view/ZORemoteResources.h"

#include "Platform/core/ZLog.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextDocument>

namespace {

constexpr int maxRedirects = 5;

// Remote content never sets or sends a cookie.
class ZONoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool isRemoteScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

} // namespace

ZORemoteResources::ZORemoteResources(QObject *parent) : QObject(parent) {}

ZORemoteResources::~ZORemoteResources()
{
    stopFetching();
}

void ZORemoteResources::restart()
{
    stopFetching();
    m_resources.clear();
}

QVariant ZORemoteResources::resource(QTextDocument *document, int type, const QUrl &url)
{
    if (!isRemoteScheme(url))
        return QVariant();
    const auto known = m_resources.constFind(url);
    if (known != m_resources.constEnd())
        return known->isNull() ? QVariant() : QVariant(*known);
    // Asked while the document lays out: fetched in the background, never waited for.
    m_resources.insert(url, QByteArray());
    startFetch(document, type, url);
    return QVariant();
}

void ZORemoteResources::startFetch(QTextDocument *document, int type, const QUrl &url)
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setCookieJar(new ZONoCookieJar(m_network));
        m_network->setTransferTimeout(remoteTimeoutMs);
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = m_network->get(request);
    m_replies.append(reply);
    QPointer<QTextDocument> guarded(document);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxResourceBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (!isRemoteScheme(target))
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, guarded, type, url] { fetchDidFinish(reply, guarded, type, url); });
}

void ZORemoteResources::fetchDidFinish(QNetworkReply *reply, QPointer<QTextDocument> document, int type,
                                       const QUrl &url)
{
    reply->deleteLater();
    m_replies.removeAll(reply);
    if (reply->error() != QNetworkReply::NoError) {
        if (reply->error() != QNetworkReply::OperationCanceledError)
            ZLog("%@: %@", reply->errorString(), url.toString());
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > maxResourceBytes || !document)
        return;
    m_resources.insert(url, bytes);
    document->addResource(type, url, bytes);
    document->markContentsDirty(0, document->characterCount());
    Q_EMIT resourceArrived();
}

void ZORemoteResources::stopFetching()
{
    const QList<QPointer<QNetworkReply>> replies = std::exchange(m_replies, {});
    for (const QPointer<QNetworkReply> &reply : replies)
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
}
