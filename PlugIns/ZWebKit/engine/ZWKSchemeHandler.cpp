#include "PlugIns/ZWebKit/engine/ZWKSchemeHandler.h"

#include "PlugIns/ZWebKit/engine/ZWKProfile.h"
#include "PlugIns/ZWebKit/view/ZWKWebView.h"

#include <QBuffer>
#include <algorithm>
#include <QWebEngineUrlRequestJob>

namespace zwk {

void ZWKSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    ZWKWebView *view = ZWKProfile::shared().viewForURL(url);
    if (!view || url.path() != QLatin1String("/") || url.hasQuery() || url.hasFragment()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QByteArray contentType("text/html");
    const QString encoding = view->textEncodingName();
    // A charset name is a token; anything else would change the header.
    const bool token = !encoding.isEmpty() && std::all_of(encoding.cbegin(), encoding.cend(), [](QChar c) {
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || QStringView(u"-_.:+()").contains(c));
    });
    if (token)
        contentType += ";charset=" + encoding.toLatin1();
    // The engine reads the device until the job ends; it goes with the job.
    auto *buffer = new QBuffer(job);
    buffer->setData(view->data());
    buffer->open(QIODevice::ReadOnly);
    job->reply(contentType, buffer);
}

} // namespace zwk
