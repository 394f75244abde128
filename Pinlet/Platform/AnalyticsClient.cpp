/*
 * Posts analytics events as compact JSON over libcurl, one request at a time. post() reads host
 * and key under the mutex, builds the body at once and queues it. postNext() hands the oldest
 * queued post to AsyncTask::run, whose finishing function emits sent() and calls postNext() again,
 * so the queue drains in capture order. An unconfigured client emits skipped() and queues nothing.
 */
#include "Platform/AnalyticsClient.h"

#include "Foundation/AsyncTask.h"
#include "Foundation/CurlLibrary.h"
#include "Foundation/Logger.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

#include <deque>
#include <mutex>

namespace pinlet {

namespace {

constexpr long connectTimeoutMilliseconds = 5000;
// The request time-out covers the whole transfer, connecting included.
constexpr long requestTimeoutMilliseconds = 10000;

// Reporting every byte as consumed drops the response body; without a write function libcurl
// writes it to standard output.
size_t discardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

struct PostResult {
    bool ok = false;
    QString error;
};

// Performs one blocking POST; ok only for a completed transfer with a 2xx status, otherwise error
// holds libcurl's message or the status.
PostResult postJSON(const QByteArray& url, const QByteArray& body) {
    PostResult result;
    const CurlLibrary* library = CurlLibrary::load();
    if (!library) {
        result.error = QString::fromStdString(CurlLibrary::loadError());
        return result;
    }
    CURL* curl = library->easyInit();
    if (!curl) {
        result.error = QStringLiteral("Could not create an HTTP request");
        return result;
    }
    curl_slist* headers = library->slistAppend(nullptr, "Content-Type: application/json");
    char errorBuffer[CURL_ERROR_SIZE] = {};
    library->setPointer(curl, CURLOPT_URL, url.constData());
    library->setPointer(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    library->setPointer(curl, CURLOPT_HTTPHEADER, headers);
    // Set before COPYPOSTFIELDS so that libcurl copies exactly this many bytes instead of
    // measuring the body as a C string.
    library->setLong(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    library->setPointer(curl, CURLOPT_COPYPOSTFIELDS, body.constData());
    library->setLong(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMilliseconds);
    library->setLong(curl, CURLOPT_TIMEOUT_MS, requestTimeoutMilliseconds);
    // Keeps libcurl from using signals for its time-outs, which a transfer off the main thread
    // needs.
    library->setLong(curl, CURLOPT_NOSIGNAL, 1L);
    library->setFunction(curl, CURLOPT_WRITEFUNCTION, discardBody);
    library->setPointer(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode code = library->easyPerform(curl);
    long status = 0;
    library->getLong(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        // The buffer holds a more specific message when libcurl wrote one; otherwise the generic
        // text for the code is used.
        result.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : library->easyStrerror(code));
    } else if (status < 200 || status > 299) {
        result.error = QStringLiteral("The analytics host answered with status %1").arg(status);
    } else {
        result.ok = true;
    }
    library->slistFreeAll(headers);
    library->easyCleanup(curl);
    return result;
}

QByteArray captureURL(const QString& host) {
    QString base = host.trimmed();
    if (!base.contains(QStringLiteral("://")))
        base.prepend(QStringLiteral("https://"));
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/capture/"), QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")) ||
        url.host().isEmpty())
        return {};
    return url.toEncoded();
}

} // namespace

struct AnalyticsClient::Private {
    struct Post {
        QString event;
        QByteArray url;
        QByteArray body;
    };

    std::mutex mutex;
    QString host;
    QString key;
    // Anonymous: a new id every run, nothing stored about the user.
    const QString distinctId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Posted one at a time, in the order captured; a post still waiting when the event loop ends
    // is dropped, so at quit only the one under way is waited for, for at most its time-out.
    std::deque<Post> waiting;
    // True from the moment postNext() takes a post until it finds the queue empty; post() starts a
    // chain only while it is false.
    bool posting = false;
};

AnalyticsClient::AnalyticsClient() : d(std::make_unique<Private>()) {}

AnalyticsClient::~AnalyticsClient() = default;

AnalyticsClient& AnalyticsClient::shared() {
    static AnalyticsClient instance;
    return instance;
}

void AnalyticsClient::setup(const QString& host, const QString& key) {
    AnalyticsClient& client = shared();
    const std::lock_guard lock(client.d->mutex);
    client.d->host = host.trimmed();
    client.d->key = key.trimmed();
}

void AnalyticsClient::capture(const QString& event) {
    shared().post(event);
}

bool AnalyticsClient::isConfigured() const {
    const std::lock_guard lock(d->mutex);
    return !d->host.isEmpty() && !d->key.isEmpty();
}

void AnalyticsClient::post(const QString& event) {
    QString host;
    QString key;
    {
        const std::lock_guard lock(d->mutex);
        host = d->host;
        key = d->key;
    }
    if (host.isEmpty() || key.isEmpty()) {
        // Queued, so that skipped() reaches receivers after capture() has returned.
        QMetaObject::invokeMethod(
            this, [this, event] { emit skipped(event); }, Qt::QueuedConnection);
        return;
    }

    // An empty URL is still queued; the task reports it as an error and sent() follows with ok
    // false.
    const QByteArray url = captureURL(host);
    // The timestamp is taken at capture, not when the post goes out.
    const QJsonObject document{
        {QStringLiteral("api_key"), key},
        {QStringLiteral("event"), event},
        {QStringLiteral("distinct_id"), d->distinctId},
        {QStringLiteral("properties"), QJsonObject()},
        {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
    };
    d->waiting.push_back({event, url, QJsonDocument(document).toJson(QJsonDocument::Compact)});
    if (!d->posting)
        postNext();
}

void AnalyticsClient::postNext() {
    // Called again after each post finishes, so the chain stops only on an empty queue, leaving
    // posting false for the next capture to restart it.
    d->posting = !d->waiting.empty();
    if (!d->posting)
        return;
    Private::Post next = std::move(d->waiting.front());
    d->waiting.pop_front();
    AsyncTask::run(
        this,
        [url = std::move(next.url), body = std::move(next.body)] {
            PostResult result;
            if (url.isEmpty())
                result.error = QStringLiteral("The analytics host does not form a URL");
            else
                result = postJSON(url, body);
            if (!result.ok)
                appLogger().error("analyticsClient.capture.error: %@",
                                  {LogArg::error(result.error.toStdString())});
            return result.ok;
        },
        [this, event = std::move(next.event)](bool ok) {
            emit sent(event, ok);
            postNext();
        });
}

} // namespace pinlet
