// libcurl's functions as the web clients call them: nothing of libcurl is in the process until
// the first call, which loads it, and every kind of argument reaches the real function intact.
#include "Foundation/CurlLibrary.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <curl/curl.h>

#include <atomic>
#include <string>
#include <thread>

using namespace pinlet;

namespace {

bool curlIsMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcurl");
}

size_t keepBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

} // namespace

class CurlLibraryTest : public QObject {
    Q_OBJECT
private slots:
    void loadedByTheFirstCall();
    void forwardsEveryKindOfArgument();
};

void CurlLibraryTest::loadedByTheFirstCall() {
    QVERIFY(!CurlLibrary::isLoaded());
    QVERIFY(!curlIsMapped());

    CURL* handle = curl_easy_init();
    QVERIFY(handle);
    QVERIFY(CurlLibrary::isLoaded());
    QVERIFY(curlIsMapped());
    QCOMPARE(QString::fromUtf8(curl_easy_strerror(CURLE_COULDNT_CONNECT)),
             QString("Couldn't connect to server"));
    curl_easy_cleanup(handle);
}

void CurlLibraryTest::forwardsEveryKindOfArgument() {
    // A server that answers every request with a fixed response, so that a transfer runs.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, this, [&server] {
        QTcpSocket* socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 201 Created\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
            socket->disconnectFromHost();
        });
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/capture/";
    const std::string body = "{\"event\":\"test\"}";

    std::string received;
    CURL* handle = curl_easy_init();
    QVERIFY(handle);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()), CURLE_OK);        // object pointer
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 20000L), CURLE_OK);      // long
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keepBody), CURLE_OK); // function
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received), CURLE_OK);
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers), CURLE_OK);
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data()), CURLE_OK);
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())),
             CURLE_OK); // off_t
    QCOMPARE(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L), CURLE_OK);

    // The transfer blocks, so the server answers from a loop of its own turn by turn.
    CURLcode result = CURLE_FAILED_INIT;
    std::atomic<bool> done = false;
    std::thread transfer([&] {
        result = curl_easy_perform(handle);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    transfer.join();
    QCOMPARE(result, CURLE_OK);
    QCOMPARE(received, std::string("hello"));
    long status = 0;
    QCOMPARE(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    QCOMPARE(status, 201L);
    curl_off_t uploaded = 0;
    QCOMPARE(curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &uploaded), CURLE_OK);
    QCOMPARE(uploaded, curl_off_t(body.size()));

    CURLU* parsed = curl_url();
    QVERIFY(parsed);
    QCOMPARE(curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0), CURLUE_OK);
    char* host = nullptr;
    QCOMPARE(curl_url_get(parsed, CURLUPART_HOST, &host, 0), CURLUE_OK);
    QCOMPARE(QString::fromUtf8(host), QString("127.0.0.1"));
    curl_free(host);
    curl_url_cleanup(parsed);
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
}

QTEST_GUILESS_MAIN(CurlLibraryTest)
#include "tst_curllibrary.moc"
