#pragma once
// ZORemoteResources: the http(s) resources that one rendering of a message
// view asks for once the user let remote content load. Each address is
// fetched once per rendering, in the background (a document never waits for
// one), without cookies, for at most remoteTimeoutMs and maxResourceBytes,
// redirected only to http(s).
//
// A resource that arrives is added to the document that asked for it, which
// is laid out again. Documents are not owned; one that is gone by then gets
// nothing. Main thread only.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>

class QNetworkAccessManager;
class QNetworkReply;
class QTextDocument;

class ZORemoteResources : public QObject {
    Q_OBJECT
public:
    // Each resource waits at most this long and may be at most this large.
    static constexpr int remoteTimeoutMs = 15000;
    static constexpr qint64 maxResourceBytes = qint64(10) * 1024 * 1024;

    explicit ZORemoteResources(QObject *parent = nullptr);
    ~ZORemoteResources() override;

    // Ends the rendering: stops every fetch and forgets every resource.
    void restart();
    // The bytes of an http(s) resource once arrived; else null, and the
    // fetch starts when the address is new. Null for any other scheme,
    // which is never fetched.
    QVariant resource(QTextDocument *document, int type, const QUrl &url);

Q_SIGNALS:
    // A resource arrived and its document is to be laid out again.
    void resourceArrived();

private:
    void startFetch(QTextDocument *document, int type, const QUrl &url);
    void fetchDidFinish(QNetworkReply *reply, QPointer<QTextDocument> document, int type,
                        const QUrl &url);
    void stopFetching();

    QNetworkAccessManager *m_network = nullptr;
    // Requested addresses of this rendering: their bytes once arrived (null
    // while pending or failed).
    QHash<QUrl, QByteArray> m_resources;
    QList<QPointer<QNetworkReply>> m_replies;
};
