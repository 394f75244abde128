#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace pinlet {

// The usage-analytics client. Each captured event is posted as one JSON document to
// <host>/capture/ on the shared thread pool, one event at a time and in the order captured, so the
// main thread never waits on the network. A failed post is logged and dropped: no retry, no
// storage. With an empty host or key (the default build) nothing at all is sent. Events carry no
// properties and no user data; the distinct id is a random one per run.
class AnalyticsClient : public QObject {
    Q_OBJECT
public:
    // The shared instance; used on the main thread, which its signals are delivered on.
    static AnalyticsClient& shared();

    // Configures the shared instance; an empty host or key leaves it unconfigured. A host
    // without a scheme is reached over https.
    static void setup(const QString& host, const QString& key);
    static void capture(const QString& event);

    bool isConfigured() const;

    ~AnalyticsClient() override;

signals:
    // A post has finished: ok is true when the host answered with a 2xx status.
    void sent(const QString& event, bool ok);
    // The event was dropped without any traffic because the client is not configured.
    void skipped(const QString& event);

private:
    AnalyticsClient();
    void post(const QString& event);
    void postNext();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pinlet
