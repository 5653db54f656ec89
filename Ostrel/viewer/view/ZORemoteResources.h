#pragma once
// ZORemoteResources: the http(s) resources that one rendering of a message
// view asks for once the user let remote content load. Each address is
// fetched once per rendering, in the background (a document never waits for
// one), without cookies, for at most remoteTimeoutMs and maxResourceBytes,
// redirected only to http(s), at most maxParallelFetches at a time (the rest
// wait their turn here). A rendering is also capped as a whole, in number
// and in bytes received (the viewer settings give the caps): an address past
// the number is not fetched, and once the bytes pass their cap nothing more
// is fetched and what is running stops. Either is logged once per rendering
// and announced with limitReached(); what arrived before stays. So memory
// and requests grow with the caps, never with the message.
//
// A resource that arrives is added to the document that asked for it at
// once; the documents are laid out again at most every relayoutDelayMs, so a
// burst of arrivals costs one layout, not one each. Documents are not owned;
// one that is gone by then gets nothing. Main thread only.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <deque>

class QNetworkAccessManager;
class QNetworkReply;
class QTextDocument;

class ZORemoteResources : public QObject {
    Q_OBJECT
public:
    // Each resource waits at most this long and may be at most this large.
    static constexpr int remoteTimeoutMs = 15000;
    static constexpr qint64 maxResourceBytes = qint64(10) * 1024 * 1024;
    // Fetches running at once; a browser's connections to one server.
    static constexpr int maxParallelFetches = 6;
    // Arrivals within this long share one layout.
    static constexpr int relayoutDelayMs = 200;

    // The caps of one rendering (the viewer settings give them); 0 loads
    // nothing, which is also what loads until the first restart.
    struct Limits {
        qint64 resources = 0;
        qint64 bytes = 0;
    };

    explicit ZORemoteResources(QObject *parent = nullptr);
    ~ZORemoteResources() override;

    // Ends the rendering: stops every fetch and forgets every resource. The
    // next rendering is capped by the limits.
    void restart(const Limits &limits);
    // Stops every fetch, running or waiting; what arrived stays.
    void stop();
    // The bytes of an http(s) resource once arrived; else null, and the
    // fetch is queued when the address is new and within the caps. Null for
    // any other scheme, which is never fetched.
    QVariant resource(QTextDocument *document, int type, const QUrl &url);

    // Whether a cap of this rendering was reached: some resources were not
    // loaded.
    bool reachedLimit() const { return m_reachedLimit; }

Q_SIGNALS:
    // Resources arrived and their documents were marked for layout.
    void resourceArrived();
    // A cap of this rendering was reached (once per rendering).
    void limitReached();

private:
    struct Fetch {
        QPointer<QTextDocument> document;
        int type = 0;
        QUrl url;
    };
    struct Running {
        Fetch fetch;
        qint64 received = 0;
    };

    void startWaitingFetches();
    void startFetch(const Fetch &fetch);
    void fetchDidReceive(QNetworkReply *reply, qint64 received);
    void fetchDidFinish(QNetworkReply *reply);
    void relayoutChangedDocuments();
    // Logs the reason and announces the cap, once per rendering.
    void reachLimit(const QString &reason);

    QNetworkAccessManager *m_network = nullptr;
    Limits m_limits;
    // Requested addresses of this rendering: their bytes once arrived (null
    // while waiting, running or failed). No more than the count cap.
    QHash<QUrl, QByteArray> m_resources;
    std::deque<Fetch> m_waiting;
    QHash<QNetworkReply *, Running> m_running;
    // Every byte received in this rendering, finished, running or failed.
    qint64 m_receivedBytes = 0;
    bool m_reachedLimit = false;
    QList<QPointer<QTextDocument>> m_changedDocuments;
    QTimer m_relayoutTimer;
};
