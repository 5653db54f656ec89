#include "Ostrel/viewer/view/ZORemoteResources.h"

#include "Platform/core/ZLog.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextDocument>
#include <algorithm>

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

// What a document gets for a resource not (yet) here. For an image a
// transparent pixel, not null: the document keeps it, so it does not ask
// again at every layout, and the image does not fall back to the
// broken-image icon, which the layout would load again and again after
// probing the file system for a file named like the URL (a second a layout
// for 5,000 images). An image that arrives replaces it.
QVariant notLoaded(int type)
{
    if (type != QTextDocument::ImageResource)
        return QVariant();
    static const QImage transparent = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }();
    return QVariant(transparent);
}

} // namespace

ZORemoteResources::ZORemoteResources(QObject *parent) : QObject(parent)
{
    m_relayoutTimer.setSingleShot(true);
    m_relayoutTimer.setInterval(relayoutDelayMs);
    connect(&m_relayoutTimer, &QTimer::timeout, this, &ZORemoteResources::relayoutChangedDocuments);
}

ZORemoteResources::~ZORemoteResources()
{
    stop();
}

void ZORemoteResources::restart(const Limits &limits)
{
    stop();
    m_resources.clear();
    m_receivedBytes = 0;
    m_reachedLimit = false;
    m_changedDocuments.clear();
    m_relayoutTimer.stop();
    m_limits = limits;
}

QVariant ZORemoteResources::resource(QTextDocument *document, int type, const QUrl &url)
{
    if (!isRemoteScheme(url))
        return QVariant();
    const auto known = m_resources.constFind(url);
    if (known != m_resources.constEnd())
        return known->isNull() ? notLoaded(type) : QVariant(*known);
    if (m_reachedLimit)
        return notLoaded(type);
    if (m_resources.size() >= m_limits.resources) {
        reachLimit(zFormat("Not loading more than %lld remote resources for one message",
                           static_cast<long long>(m_limits.resources)));
        return notLoaded(type);
    }
    // Asked while the document lays out: fetched in the background, never waited for.
    m_resources.insert(url, QByteArray());
    m_waiting.push_back({document, type, url});
    startWaitingFetches();
    return notLoaded(type);
}

void ZORemoteResources::startWaitingFetches()
{
    while (m_running.size() < maxParallelFetches && !m_waiting.empty()) {
        const Fetch fetch = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (fetch.document)
            startFetch(fetch);
    }
}

void ZORemoteResources::startFetch(const Fetch &fetch)
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setCookieJar(new ZONoCookieJar(m_network));
        m_network->setTransferTimeout(remoteTimeoutMs);
    }
    QNetworkRequest request(fetch.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = m_network->get(request);
    // The network thread reads no further ahead of us than one resource may
    // be large, however busy this thread is.
    reply->setReadBufferSize(maxResourceBytes + 1);
    m_running.insert(reply, {fetch, 0});
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64) { fetchDidReceive(reply, received); });
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (!isRemoteScheme(target))
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { fetchDidFinish(reply); });
}

void ZORemoteResources::fetchDidReceive(QNetworkReply *reply, qint64 received)
{
    const auto running = m_running.find(reply);
    if (running == m_running.end())
        return;
    m_receivedBytes += std::max<qint64>(0, received - running->received);
    running->received = received;
    if (received > maxResourceBytes) {
        reply->abort();
        return;
    }
    if (m_receivedBytes > m_limits.bytes) {
        // What is buffered for the running fetches goes with them.
        stop();
        reachLimit(zFormat("Stopped loading the remote content of one message after %lld bytes",
                           static_cast<long long>(m_limits.bytes)));
    }
}

void ZORemoteResources::fetchDidFinish(QNetworkReply *reply)
{
    reply->deleteLater();
    const Fetch fetch = m_running.take(reply).fetch;
    startWaitingFetches();
    if (reply->error() != QNetworkReply::NoError) {
        if (reply->error() != QNetworkReply::OperationCanceledError)
            ZLog("%@: %@", reply->errorString(), fetch.url.toString());
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > maxResourceBytes || !fetch.document)
        return;
    m_resources.insert(fetch.url, bytes);
    fetch.document->addResource(fetch.type, fetch.url, bytes);
    if (!m_changedDocuments.contains(fetch.document))
        m_changedDocuments.append(fetch.document);
    if (!m_relayoutTimer.isActive())
        m_relayoutTimer.start();
}

void ZORemoteResources::relayoutChangedDocuments()
{
    const QList<QPointer<QTextDocument>> documents = std::exchange(m_changedDocuments, {});
    for (const QPointer<QTextDocument> &document : documents)
        if (document)
            document->markContentsDirty(0, document->characterCount());
    Q_EMIT resourceArrived();
}

void ZORemoteResources::reachLimit(const QString &reason)
{
    if (m_reachedLimit)
        return;
    m_reachedLimit = true;
    ZLogLine(reason);
    Q_EMIT limitReached();
}

void ZORemoteResources::stop()
{
    m_waiting.clear();
    const QList<QNetworkReply *> replies = m_running.keys();
    m_running.clear();
    for (QNetworkReply *reply : replies) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}
