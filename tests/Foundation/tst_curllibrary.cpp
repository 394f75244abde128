// libcurl through its table: nothing of libcurl is in the process until the first load, every kind
// of argument reaches the real function intact, and an argument of the wrong kind never reaches it.
#include "Foundation/CurlLibrary.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <string>
#include <thread>

using namespace pinlet;

namespace {

// Reads the Linux memory map of this process and reports whether any line names libcurl, that is,
// whether the shared library has been loaded.
bool curlIsMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcurl");
}

// libcurl hands over size times count bytes, and returning that same count tells it all of them
// were taken; any other count aborts the transfer.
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
    void refusesAnArgumentOfAnotherKind();
};

// Must run before any case that calls load, since the library stays loaded in the process, and
// QTest runs slots in declaration order.
void CurlLibraryTest::loadedByTheFirstCall() {
    QVERIFY(!CurlLibrary::isLoaded());
    QVERIFY(!curlIsMapped());

    const CurlLibrary* curl = CurlLibrary::load();
    QVERIFY(curl);
    QVERIFY(CurlLibrary::isLoaded());
    QVERIFY(curlIsMapped());
    // Later loads return the same table rather than loading again.
    QCOMPARE(CurlLibrary::load(), curl);
    QCOMPARE(QString::fromStdString(CurlLibrary::loadError()), QString());
    QCOMPARE(QString::fromUtf8(curl->easyStrerror(CURLE_COULDNT_CONNECT)),
             QString("Couldn't connect to server"));
}

void CurlLibraryTest::forwardsEveryKindOfArgument() {
    // A server that answers every request with a fixed response, so that a transfer runs.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Each connection answers once it has seen the blank line that ends the request headers.
    connect(&server, &QTcpServer::newConnection, this, [&server] {
        QTcpSocket* socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 201 Created\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
            socket->disconnectFromHost();
        });
    });
    // The port is whatever the server was given when it listened.
    const std::string url = "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/capture/";
    const std::string body = "{\"event\":\"test\"}";

    const CurlLibrary* curl = CurlLibrary::load();
    QVERIFY(curl);
    std::string received;
    CURL* handle = curl->easyInit();
    QVERIFY(handle);
    // The header list belongs to the test and is freed only after the handle is done with it.
    curl_slist* headers = curl->slistAppend(nullptr, "Content-Type: application/json");
    QCOMPARE(curl->setPointer(handle, CURLOPT_URL, url.c_str()), CURLE_OK);
    QCOMPARE(curl->setLong(handle, CURLOPT_TIMEOUT_MS, 20000L), CURLE_OK);
    QCOMPARE(curl->setFunction(handle, CURLOPT_WRITEFUNCTION, keepBody), CURLE_OK);
    QCOMPARE(curl->setPointer(handle, CURLOPT_WRITEDATA, &received), CURLE_OK);
    QCOMPARE(curl->setPointer(handle, CURLOPT_HTTPHEADER, headers), CURLE_OK);
    QCOMPARE(curl->setPointer(handle, CURLOPT_POSTFIELDS, body.data()), CURLE_OK);
    // This option takes a curl_off_t, so it goes through setOffset and not setLong.
    QCOMPARE(curl->setOffset(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())), CURLE_OK);
    // Keeps libcurl from using signals, which matters because the transfer runs on a thread other
    // than the main one.
    QCOMPARE(curl->setLong(handle, CURLOPT_NOSIGNAL, 1L), CURLE_OK);

    // The transfer blocks, so the server answers from a loop of its own turn by turn.
    CURLcode result = CURLE_FAILED_INIT;
    std::atomic<bool> done = false;
    // The transfer runs on its own thread while QTRY below runs this thread's event loop, so the
    // server can answer.
    std::thread transfer([&] {
        result = curl->easyPerform(handle);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    // Joined before result is read, so the worker's write is complete.
    transfer.join();
    QCOMPARE(result, CURLE_OK);
    QCOMPARE(received, std::string("hello"));
    long status = 0;
    QCOMPARE(curl->getLong(handle, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    QCOMPARE(status, 201L);
    curl_off_t uploaded = 0;
    // The upload size equals the body length, which shows the offset argument and the body pointer
    // arrived intact.
    QCOMPARE(curl->getOffset(handle, CURLINFO_SIZE_UPLOAD_T, &uploaded), CURLE_OK);
    QCOMPARE(uploaded, curl_off_t(body.size()));

    CURLU* parsed = curl->url();
    QVERIFY(parsed);
    // The URL API runs through the table too; a flags value of 0 asks for default parsing.
    QCOMPARE(curl->urlSet(parsed, CURLUPART_URL, url.c_str(), 0), CURLUE_OK);
    char* host = nullptr;
    QCOMPARE(curl->urlGet(parsed, CURLUPART_HOST, &host, 0), CURLUE_OK);
    QCOMPARE(QString::fromUtf8(host), QString("127.0.0.1"));
    // The host string is allocated by libcurl and so is released through the table's free.
    curl->free(host);
    curl->urlCleanup(parsed);
    curl->slistFreeAll(headers);
    curl->easyCleanup(handle);
}

// libcurl would read such an argument as the type the option's number implies.
void CurlLibraryTest::refusesAnArgumentOfAnotherKind() {
    const CurlLibrary* curl = CurlLibrary::load();
    QVERIFY(curl);
    CURL* handle = curl->easyInit();
    QVERIFY(handle);
    long status = 0;
    curl_off_t size = 0;
    char text[] = "text";
    // Each call pairs an option or info id with a setter or getter of another kind: a long for a
    // string option, a long for an off_t option, a pointer for a long option, data for a callback,
    // a callback for data, an off_t for a long option, and the two getters swapped.
    QCOMPARE(curl->setLong(handle, CURLOPT_URL, 1L), CURLE_BAD_FUNCTION_ARGUMENT);
    QCOMPARE(curl->setLong(handle, CURLOPT_POSTFIELDSIZE_LARGE, 1L), CURLE_BAD_FUNCTION_ARGUMENT);
    QCOMPARE(curl->setPointer(handle, CURLOPT_TIMEOUT_MS, text), CURLE_BAD_FUNCTION_ARGUMENT);
    QCOMPARE(curl->setPointer(handle, CURLOPT_WRITEFUNCTION, text), CURLE_BAD_FUNCTION_ARGUMENT);
    QCOMPARE(curl->setFunction(handle, CURLOPT_WRITEDATA, keepBody), CURLE_BAD_FUNCTION_ARGUMENT);
    QCOMPARE(curl->setOffset(handle, CURLOPT_POSTFIELDSIZE, 1), CURLE_BAD_FUNCTION_ARGUMENT);
    QCOMPARE(curl->getLong(handle, CURLINFO_SIZE_UPLOAD_T, &status), CURLE_BAD_FUNCTION_ARGUMENT);
    QCOMPARE(curl->getOffset(handle, CURLINFO_RESPONSE_CODE, &size), CURLE_BAD_FUNCTION_ARGUMENT);
    curl->easyCleanup(handle);
}

QTEST_GUILESS_MAIN(CurlLibraryTest)
#include "tst_curllibrary.moc"
