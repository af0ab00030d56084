// The backup server as a program: started on a free port of 127.0.0.1 with
// its options and environment, spoken to over HTTP and HTTPS, stopped with signals.
#include "answer_text.h"
#include "tls_certificates.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QJsonDocument>
#include <QDir>
#include <QJsonObject>
#include <QJsonArray>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QHostAddress>

#include <zlib.h>

#include <csignal>
#include <memory>
#include <optional>

namespace {

constexpr const char* kKey = "s3cret-office-key";

struct Reply {
    int status = 0;
    QByteArray body;
};

qsizetype contentLength(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            return line.mid(15).trimmed().toLongLong();
    }
    return 0;
}

// Sends `request` over a plain TCP connection and returns all that comes
// back until the server closes it; nothing when it cannot connect or the
// connection stays open.
std::optional<QByteArray> plainExchange(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return std::nullopt;
    socket.write(request);
    QByteArray answer;
    if (!QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            20000))
        return std::nullopt;
    return answer + socket.readAll();
}

// What a client that trusts the test CA (and nothing less) uses.
QSslConfiguration trusting(const kavu::test::TlsCertificates& certs)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certs.rootCa);
    return config;
}

class ServerProcess {
public:
    // With `tls` the server serves HTTPS with its chain and key, and every
    // request here goes over HTTPS, trusting the test CA.
    explicit ServerProcess(const QString& dataDir,
                           const kavu::test::TlsCertificates* tls = nullptr)
        : m_dataDir(dataDir), m_tls(tls)
    {
    }
    ~ServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Starts with the key in the environment unless told otherwise; true when it listens.
    bool start(QStringList args, const QString& envKey = QString::fromLatin1(kKey))
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KAVU_BACKUP_API_KEY"));
        if (!envKey.isEmpty())
            env.insert(QStringLiteral("KAVU_BACKUP_API_KEY"), envKey);
        env.insert(m_extraEnv);
        m_process.setProcessEnvironment(env);
        if (m_tls)
            args << QStringLiteral("--cert") << m_tls->chain << QStringLiteral("--cert-key")
                 << m_tls->key;
        args << QStringLiteral("--port") << QStringLiteral("0") << QStringLiteral("--data")
             << m_dataDir;
        m_process.start(QStringLiteral(KAVU_SERVER_PATH), args);
        if (!m_process.waitForStarted(10000))
            return false;
        // The first line names the port the server chose.
        if (!QTest::qWaitFor(
                [&] {
                    return m_process.canReadLine() || m_process.state() == QProcess::NotRunning;
                },
                20000))
            return false;
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("listening on 127.0.0.1:"))
            return false;
        m_port = line.mid(line.lastIndexOf(':') + 1).toUShort();
        return m_port != 0;
    }

    Reply send(const QByteArray& method, const QString& path, const QByteArray& body = {},
               const QByteArray& key = kKey)
    {
        QNetworkRequest request(QUrl(baseUrl() + path));
        if (m_tls)
            request.setSslConfiguration(trusting(*m_tls));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        if (!key.isEmpty())
            request.setRawHeader("X-API-Key", key);
        request.setRawHeader("X-Device-ID", "desk-a");
        std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, method, body));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 30000))
            return {};
        // Without the store's epoch, so that answers compare as text.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                kavu::test::withoutEpoch(reply->readAll())};
    }

    QString baseUrl() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_port);
    }
    void setEnv(const QString& name, const QString& value) { m_extraEnv.insert(name, value); }
    qint64 pid() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    QProcess& process() { return m_process; }
    bool finished()
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(20000);
    }

    // Sends `head` (a request line and headers, no blank line after them) and
    // `body`, and returns the answer's head and body, read until the server
    // has answered or closed. Without `body`, the body the headers announce
    // is never sent.
    std::pair<QByteArray, QByteArray> raw(const QByteArray& head, const QByteArray& body = {})
    {
        QSslSocket socket;
        if (m_tls) {
            socket.setSslConfiguration(trusting(*m_tls));
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
            if (!socket.waitForEncrypted(10000))
                return {};
        } else {
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (!socket.waitForConnected(10000))
                return {};
        }
        socket.write(head + "\r\n" + body);
        QByteArray answer;
        // A server that never answers leaves an empty head, which fails the caller's checks.
        (void)QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                const qsizetype split = answer.indexOf("\r\n\r\n");
                return socket.state() == QAbstractSocket::UnconnectedState ||
                       (split > 0 && answer.size() >= split + 4 + contentLength(answer.left(split)));
            },
            20000);
        const qsizetype split = answer.indexOf("\r\n\r\n");
        if (split < 0)
            return {};
        return {answer.left(split).toLower(), answer.mid(split + 4)};
    }

private:
    QString m_dataDir;
    const kavu::test::TlsCertificates* m_tls;
    QProcessEnvironment m_extraEnv;
    QProcess m_process;
    QNetworkAccessManager m_network;
    quint16 m_port = 0;
};

}  // namespace

class TstServerProcess : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    kavu::test::TlsCertificates m_certs;

    // The same case over plain HTTP and over HTTPS.
    void bothSchemes()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    const kavu::test::TlsCertificates* certsFor(bool https) const
    {
        return https ? &m_certs : nullptr;
    }
    QString dataDir(const char* name) const
    {
        return m_dir.filePath(QStringLiteral("%1-%2").arg(QLatin1String(name),
                                                          QLatin1String(QTest::currentDataTag())));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_certs.make(m_dir.filePath(QStringLiteral("tls"))),
                 qPrintable(m_certs.failure));
    }

    // Without the key nothing of a body is read: a push announcing 500 MB is
    // refused on its headers. Ten failures a minute from one address meet
    // 429 with Retry-After, and the right key still goes through.
    void theKeyIsCheckedBeforeTheBody_data() { bothSchemes(); }
    void theKeyIsCheckedBeforeTheBody()
    {
        QFETCH(bool, https);
        ServerProcess server(dataDir("before-body"), certsFor(https));
        QVERIFY(server.start({}));
        auto pushWith = [&](const QByteArray& key) {
            return server.raw("POST /api/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nX-API-Key: " +
                              key + "\r\nContent-Type: application/json\r\nContent-Length: "
                                    "500000000\r\nConnection: close\r\n");
        };
        for (int attempt = 0; attempt < 10; ++attempt) {
            const auto [head, body] = pushWith("guess-" + QByteArray::number(attempt));
            QVERIFY2(head.startsWith("http/1.1 401"), head.constData());
            QCOMPARE(body, QByteArray(R"({"error":"missing or wrong API key"})"));
        }
        const auto [head, body] = pushWith("one-more-guess");
        QVERIFY2(head.startsWith("http/1.1 429"), head.constData());
        QVERIFY(head.contains("retry-after: "));
        QVERIFY(QJsonDocument::fromJson(body).isObject());
        // With a key sent, the reachability check counts too.
        QCOMPARE(server.send("GET", QStringLiteral("/api/health"), {}, "wrong").status, 429);
        // The right key is never refused, from the same address.
        QCOMPARE(server.send("GET", QStringLiteral("/api/health")).status, 200);
        QCOMPARE(server.send("POST", QStringLiteral("/api/sync/push"),
                             R"({"device_id":"desk-a","records":{}})")
                     .status,
                 200);
    }

    // Input that is not UTF-8 is a bad request, answered as JSON, and no
    // exception text leaves the process.
    void badBytesAreABadRequest_data()
    {
        QTest::addColumn<QByteArray>("since");
        QTest::newRow("a lone 0xFF") << QByteArray("%FF");
        QTest::newRow("a character cut at 64 bytes")
            << QByteArray(63, 'x') + QByteArray("%E2%82%AC");
    }
    void badBytesAreABadRequest()
    {
        QFETCH(QByteArray, since);
        ServerProcess server(m_dir.path() + QStringLiteral("/bad-bytes"));
        QVERIFY(server.start({}));
        const auto [head, body] = server.raw("GET /api/sync/pull?since=" + since +
                                             "&device_id=d HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                             "X-API-Key: " +
                                             QByteArray(kKey) + "\r\nConnection: close\r\n");
        QVERIFY2(head.startsWith("http/1.1 400"), head.constData());
        QVERIFY(!head.contains("exception"));
        QVERIFY2(QJsonDocument::fromJson(body).isObject(), body.constData());
    }

    void refusesToStartWithoutAKey_data()
    {
        QTest::addColumn<QString>("envKey");
        QTest::addColumn<QString>("keyFileText");  // a dash: no key file option
        const QString key = QString::fromLatin1(kKey);
        const QString noFile = QStringLiteral("-");
        QTest::newRow("no key at all") << QString() << noFile;
        QTest::newRow("blank key in the environment") << QStringLiteral("   ") << noFile;
        QTest::newRow("empty key file") << key << QStringLiteral("\n");
        QTest::newRow("missing key file") << key << QStringLiteral("missing");
    }
    void refusesToStartWithoutAKey()
    {
        QFETCH(QString, envKey);
        QFETCH(QString, keyFileText);
        QStringList args;
        if (keyFileText != QLatin1String("-")) {
            const QString file =
                m_dir.filePath(QStringLiteral("key-%1").arg(QTest::currentDataTag()));
            if (keyFileText != QLatin1String("missing")) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(keyFileText.toUtf8());
            }
            args << QStringLiteral("--key-file") << file;
        }
        ServerProcess server(m_dir.filePath(QStringLiteral("data-nokey")));
        QVERIFY(!server.start(args, envKey));
        QVERIFY(server.finished());
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QVERIFY(server.process().exitCode() != 0);
        const QByteArray err = server.process().readAllStandardError();
        QVERIFY2(err.contains("key"), err.constData());
    }

    // A database password never stands on the command line, where every
    // user listing the processes sees it; an unreadable password file is
    // refused before anything starts.
    void noDatabasePasswordOnTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("why");
        QTest::newRow("password in the URL")
            << QStringList{"--database", "postgresql://kavu:hunter22@127.0.0.1:5432/kavu"}
            << QByteArray("PGPASSWORD");
        QTest::newRow("password as a URL parameter")
            << QStringList{"--database", "postgresql://kavu@127.0.0.1/kavu?sslmode=disable&password=hunter22"}
            << QByteArray("PGPASSWORD");
        QTest::newRow("password file missing")
            << QStringList{"--database", "postgresql://kavu@127.0.0.1:1/kavu",
                           "--database-password-file", "/nonexistent/kavu-db-password"}
            << QByteArray("database password file");
    }
    void noDatabasePasswordOnTheCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, why);
        ServerProcess server(m_dir.filePath(QStringLiteral("data-dbpassword")));
        QVERIFY(!server.start(args));
        QVERIFY(server.finished());
        QVERIFY(server.process().exitCode() != 0);
        const QByteArray err = server.process().readAllStandardError();
        QVERIFY2(err.contains(why), err.constData());
        QVERIFY(!err.contains("hunter22"));
    }

    // A consistent copy of the SQLite store taken while the server serves
    // it; a server started on the copy holds what was there at that moment.
    void backupWhileServing()
    {
        const QString source = m_dir.filePath(QStringLiteral("backup-source"));
        ServerProcess server(source);
        QVERIFY(server.start({}));
        auto pushMember = [&](int id) {
            return server
                .send("POST", QStringLiteral("/api/sync/push"),
                      R"({"device_id":"desk-a","records":{"members":[{"id":)" +
                          QByteArray::number(id) + R"(,"full_name":"Member"}]}})")
                .status;
        };
        for (int id = 1; id <= 30; ++id)
            QCOMPARE(pushMember(id), 200);
        const QString copy = m_dir.filePath(QStringLiteral("backup-copy.sqlite"));
        QProcess backup;
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KAVU_BACKUP_API_KEY"));  // a backup needs no key
        backup.setProcessEnvironment(env);
        backup.start(QStringLiteral(KAVU_SERVER_PATH),
                     {QStringLiteral("--data"), source, QStringLiteral("--backup-to"), copy});
        QVERIFY(backup.waitForFinished(30000));
        QVERIFY2(backup.exitCode() == 0, backup.readAllStandardError().constData());
        QVERIFY(backup.readAllStandardOutput().contains("backed up to"));
        QCOMPARE(pushMember(31), 200);  // after the copy

        const QString restored = m_dir.filePath(QStringLiteral("backup-restored"));
        QVERIFY(QDir().mkpath(restored));
        QVERIFY(QFile::copy(copy, restored + QStringLiteral("/kavu-backup.sqlite")));
        ServerProcess fromCopy(restored);
        QVERIFY(fromCopy.start({}));
        const QJsonObject all =
            QJsonDocument::fromJson(fromCopy.send("GET", QStringLiteral("/api/sync/full")).body)
                .object();
        QCOMPARE(all.value("records").toObject().value("members").toArray().size(), 30);
    }

    void keyFromFileAndTheKeyCheck_data() { bothSchemes(); }
    void keyFromFileAndTheKeyCheck()
    {
        QFETCH(bool, https);
        const QString file = m_dir.filePath(QStringLiteral("office.key"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("file-key-77\n");
        }
        ServerProcess server(dataDir("data-keyfile"), certsFor(https));
        // The key file wins over the environment.
        QVERIFY(server.start({QStringLiteral("--key-file"), file}));
        QCOMPARE(server.send("GET", QStringLiteral("/api/health"), {}, {}).status, 200);
        QCOMPARE(server.send("GET", QStringLiteral("/api/sync/full"), {}, {}).status, 401);
        const auto wrong = server.send("GET", QStringLiteral("/api/sync/full"), {}, kKey);
        QCOMPARE(wrong.status, 401);
        QCOMPARE(wrong.body, QByteArray(R"({"error":"missing or wrong API key"})"));
        QCOMPARE(server.send("GET", QStringLiteral("/api/sync/full"), {}, "file-key-77").status,
                 200);

        ::kill(server.process().processId(), SIGTERM);
        QVERIFY(server.finished());
        // One line per request; the keys never appear.
        const QByteArray log = server.process().readAllStandardError();
        QVERIFY2(log.contains("GET /api/sync/full 401 "), log.constData());
        QVERIFY2(log.contains("GET /api/sync/full 200 "), log.constData());
        QVERIFY(!log.contains("file-key-77"));
        QVERIFY(!log.contains(kKey));
    }

    void pushPullAndFull_data() { bothSchemes(); }
    void pushPullAndFull()
    {
        QFETCH(bool, https);
        ServerProcess server(dataDir("data-roundtrip"), certsFor(https));
        QVERIFY(server.start({QStringLiteral("--offered-version"), QStringLiteral("1.4.0")}));
        const auto pushed = server.send(
            "POST", QStringLiteral("/api/sync/push"),
            R"({"device_id":"desk-a","records":{"members":[{"id":1,"full_name":"Amina","updated_at":5,"synced_at":null,"origin_device":"desk-a"}]}})");
        QCOMPARE(pushed.status, 200);
        QCOMPARE(kavu::test::withoutEpoch(pushed.body), QByteArray(R"({"synced":{"members":[1]}})"));
        // Form-encoded query, as a desktop sends it.
        const auto other = server.send(
            "GET",
            QStringLiteral("/api/sync/pull?since=2000-01-01T00%3A00%3A00Z&device_id=desk-b"));
        QCOMPARE(other.status, 200);
        QCOMPARE(
            kavu::test::withoutEpoch(other.body),
            QByteArray(
                R"({"records":{"members":[{"id":1,"full_name":"Amina","updated_at":5,"synced_at":null}]},"cursor":1,"tombstones":{}})"));
        const auto own = server.send(
            "GET",
            QStringLiteral("/api/sync/pull?since=2000-01-01T00%3A00%3A00Z&device_id=desk-a"));
        QCOMPARE(kavu::test::withoutEpoch(own.body), QByteArray(R"({"records":{},"cursor":1,"tombstones":{}})"));
        QCOMPARE(server.send("GET", QStringLiteral("/api/sync/full")).body, other.body);
        const auto version = server.send("GET", QStringLiteral("/api/version"), {}, {});
        QCOMPARE(version.body,
                 QByteArray(R"({"version":"1.4.0","download_url":null,"release_notes":null})"));
        QCOMPARE(server.send("GET", QStringLiteral("/api/sync/pull?since=later&device_id=desk-a"))
                     .status,
                 400);
    }

    // A large answer is gzipped when the client takes gzip, and goes out plain
    // otherwise; the HTTP library must not compress it on its own (its brotli
    // took seconds of processor time per pull).
    void compressesLargeAnswersOnlyAsGzip_data()
    {
        QTest::addColumn<QByteArray>("acceptEncoding");
        QTest::addColumn<bool>("gzipped");
        QTest::newRow("gzip among others") << QByteArray("gzip, deflate, br") << true;
        QTest::newRow("any") << QByteArray("*") << true;
        QTest::newRow("brotli only") << QByteArray("br") << false;
        QTest::newRow("gzip refused") << QByteArray("br, gzip;q=0") << false;
        QTest::newRow("gzip weighted") << QByteArray("gzip;q=0.5") << true;
        QTest::newRow("not sent") << QByteArray() << false;
    }
    void compressesLargeAnswersOnlyAsGzip()
    {
        QFETCH(QByteArray, acceptEncoding);
        QFETCH(bool, gzipped);
        static int run = 0;
        ServerProcess server(m_dir.filePath(QStringLiteral("data-gzip-%1").arg(++run)));
        QVERIFY(server.start({}));
        QByteArray rows;
        for (int id = 1; id <= 200; ++id)
            rows += QByteArray(id > 1 ? "," : "") + "{\"id\":" + QByteArray::number(id) +
                    ",\"full_name\":\"Member " + QByteArray::number(id) + "\"}";
        QCOMPARE(server
                     .send("POST", QStringLiteral("/api/sync/push"),
                           R"({"device_id":"desk-a","records":{"members":[)" + rows + "]}}")
                     .status,
                 200);

        QByteArray request =
            "GET /api/sync/full HTTP/1.1\r\nHost: 127.0.0.1\r\nX-API-Key: " + QByteArray(kKey) +
            "\r\nConnection: close\r\n";
        if (!acceptEncoding.isEmpty())
            request += "Accept-Encoding: " + acceptEncoding + "\r\n";
        const auto exchanged = plainExchange(server.port(), request + "\r\n");
        QVERIFY(exchanged);
        const QByteArray answer = *exchanged;
        const qsizetype split = answer.indexOf("\r\n\r\n");
        QVERIFY(split > 0);
        const QByteArray head = answer.left(split).toLower();
        QByteArray body = answer.mid(split + 4);
        QVERIFY2(head.startsWith("http/1.1 200"), head.constData());
        QVERIFY(head.contains("content-type: application/json"));
        QCOMPARE(head.contains("content-encoding: gzip"), gzipped);
        QVERIFY(!head.contains("content-encoding: br"));
        if (gzipped) {
            z_stream zs{};
            QCOMPARE(inflateInit2(&zs, 15 + 16), Z_OK);
            QByteArray plain(1 << 20, '\0');
            zs.next_in = reinterpret_cast<Bytef*>(body.data());
            zs.avail_in = uInt(body.size());
            zs.next_out = reinterpret_cast<Bytef*>(plain.data());
            zs.avail_out = uInt(plain.size());
            const int rc = inflate(&zs, Z_FINISH);
            plain.resize(qsizetype(zs.total_out));
            inflateEnd(&zs);
            QCOMPARE(rc, Z_STREAM_END);
            QVERIFY(body.size() < plain.size() / 2);
            body = plain;
        }
        QVERIFY(body.startsWith(R"({"records":{"members":[{"id":1,"full_name":"Member 1"})"));
        QVERIFY(kavu::test::withoutEpoch(body).endsWith(
            R"({"id":200,"full_name":"Member 200"}]},"cursor":200,"tombstones":{}})"));
    }

    void rowsOutliveARestart()
    {
        const QString data = m_dir.filePath(QStringLiteral("data-restart"));
        {
            ServerProcess server(data);
            QVERIFY(server.start({}));
            QCOMPARE(
                server
                    .send(
                        "POST", QStringLiteral("/api/sync/push"),
                        R"({"device_id":"desk-a","records":{"facilities":[{"id":2,"name":"Fort Portal HC"}]}})")
                    .status,
                200);
        }
        ServerProcess again(data);
        QVERIFY(again.start({}));
        QCOMPARE(
            kavu::test::withoutEpoch(again.send("GET", QStringLiteral("/api/sync/full")).body),
            QByteArray(
                R"({"records":{"facilities":[{"id":2,"name":"Fort Portal HC"}]},"cursor":1,"tombstones":{}})"));
    }

    // A whole office connecting at once (after a restart, say) is queued
    // until the server takes each: with the server frozen, every connection
    // still completes its handshake, and each is answered once it runs again.
    void aBurstOfConnectionsIsQueued()
    {
        ServerProcess server(m_dir.filePath(QStringLiteral("data-burst")));
        QVERIFY(server.start({}));
        QCOMPARE(::kill(pid_t(server.pid()), SIGSTOP), 0);
        auto resume = qScopeGuard([&] { ::kill(pid_t(server.pid()), SIGCONT); });
        constexpr int kDesktops = 50;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < kDesktops; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, server.port());
        }
        const auto connected = [&] {
            return int(std::count_if(sockets.begin(), sockets.end(), [](const auto& s) {
                return s->state() == QAbstractSocket::ConnectedState;
            }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(connected(), kDesktops, 5000);
        for (auto& s : sockets)
            s->write("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        resume.dismiss();
        QCOMPARE(::kill(pid_t(server.pid()), SIGCONT), 0);
        const auto answered = [&] {
            return int(std::count_if(sockets.begin(), sockets.end(), [](const auto& s) {
                return s->peek(12).startsWith("HTTP/1.1 200");
            }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(answered(), kDesktops, 20000);
    }

    void bodyOverTheLimit()
    {
        ServerProcess server(m_dir.filePath(QStringLiteral("data-limit")));
        QVERIFY(server.start({QStringLiteral("--max-body"), QStringLiteral("200")}));
        const QByteArray small = R"({"device_id":"desk-a","records":{}})";
        QCOMPARE(server.send("POST", QStringLiteral("/api/sync/push"), small).status, 200);
        const QByteArray large = QByteArray("{\"device_id\":\"desk-a\",\"records\":{\"audit_logs\":"
                                            "[{\"id\":1,\"description\":\"") +
                                 QByteArray(400, 'x') + "\"}]}}";
        const auto refused = server.send("POST", QStringLiteral("/api/sync/push"), large);
        QCOMPARE(refused.status, 413);
        QCOMPARE(refused.body, QByteArray(R"({"error":"body too large"})"));
        QCOMPARE(kavu::test::withoutEpoch(server.send("GET", QStringLiteral("/api/sync/full")).body),
                 QByteArray(R"({"records":{},"cursor":0,"tombstones":{}})"));
    }

    // Compressed request bodies, which the server invites in every answer:
    // gzip and deflate are taken, an unknown coding is named, and a body
    // that inflates past the body limit is refused without being held.
    void compressedRequestBodies_data()
    {
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<int>("padding");  // characters of a name inside the body
        QTest::addColumn<int>("status");
        QTest::newRow("gzip") << QByteArray("gzip") << 10 << 200;
        QTest::newRow("deflate") << QByteArray("deflate") << 10 << 200;
        QTest::newRow("unknown coding") << QByteArray("zstd") << 10 << 415;
        QTest::newRow("inflates past the limit") << QByteArray("gzip") << 20000000 << 413;
    }
    void compressedRequestBodies()
    {
        QFETCH(QByteArray, coding);
        QFETCH(int, padding);
        QFETCH(int, status);
        static int run = 0;
        ServerProcess server(m_dir.filePath(QStringLiteral("data-coding-%1").arg(++run)));
        QVERIFY(server.start({QStringLiteral("--max-body"), QStringLiteral("1000000")}));
        const QByteArray plain =
            "{\"device_id\":\"desk-a\",\"records\":{\"members\":[{\"id\":9,\"full_name\":\"" +
            QByteArray(padding, 'x') + "\"}]}}";
        z_stream zs{};
        QCOMPARE(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, coding == "deflate" ? 15 : 31, 8,
                              Z_DEFAULT_STRATEGY),
                 Z_OK);
        QByteArray packed(int(deflateBound(&zs, uLong(plain.size()))), '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
        zs.avail_in = uInt(plain.size());
        zs.next_out = reinterpret_cast<Bytef*>(packed.data());
        zs.avail_out = uInt(packed.size());
        QCOMPARE(deflate(&zs, Z_FINISH), Z_STREAM_END);
        packed.resize(int(zs.total_out));
        deflateEnd(&zs);
        QVERIFY(packed.size() < 1000000);

        const auto [head, body] = server.raw(
            "POST /api/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nX-API-Key: " + QByteArray(kKey) +
                "\r\nContent-Type: application/json\r\nContent-Encoding: " + coding +
                "\r\nContent-Length: " + QByteArray::number(packed.size()) +
                "\r\nConnection: close\r\n",
            packed);
        QVERIFY2(head.startsWith("http/1.1 " + QByteArray::number(status)), head.constData());
        QVERIFY(QJsonDocument::fromJson(body).isObject());
        const auto all = server.send("GET", QStringLiteral("/api/sync/full"));
        QCOMPARE(all.status, 200);  // the server is still there
        QCOMPARE(all.body.contains("\"id\":9"), status == 200);
        if (status == 200)
            QVERIFY(head.contains("accept-encoding: gzip, deflate"));
    }

    // --new-epoch gives the store a new epoch, which every keyed answer names.
    void newEpochOption()
    {
        const QString data = m_dir.filePath(QStringLiteral("data-epoch"));
        auto epochNow = [&] {
            ServerProcess server(data);
            if (!server.start({}))
                return QString();
            const auto [head, body] =
                server.raw("GET /api/sync/full HTTP/1.1\r\nHost: 127.0.0.1\r\nX-API-Key: " +
                           QByteArray(kKey) + "\r\nConnection: close\r\n");
            return QJsonDocument::fromJson(body).object().value(QStringLiteral("epoch")).toString();
        };
        const QString first = epochNow();
        QCOMPARE(first.size(), 32);
        QCOMPARE(epochNow(), first);
        QProcess renew;
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KAVU_BACKUP_API_KEY"));  // renewing needs no key
        renew.setProcessEnvironment(env);
        renew.start(QStringLiteral(KAVU_SERVER_PATH),
                    {QStringLiteral("--data"), data, QStringLiteral("--new-epoch")});
        QVERIFY(renew.waitForFinished(30000));
        QVERIFY2(renew.exitCode() == 0, renew.readAllStandardError().constData());
        const QString second = epochNow();
        QCOMPARE(second.size(), 32);
        QVERIFY(second != first);
        QVERIFY(renew.readAllStandardOutput().contains(second.toLatin1()));
    }

    // The new endpoints over HTTP, and what lives on across a restart: the
    // device's number, the lease counter and the tombstone.
    void numbersAndTombstonesOverHttp()
    {
        const QString data = m_dir.filePath(QStringLiteral("data-numbers"));
        {
            ServerProcess server(data);
            QVERIFY(server.start({}));
            const auto device = server.send("POST", QStringLiteral("/api/sync/device"),
                                            R"({"device_id":"desk-a","device_number":7})");
            QCOMPARE(device.status, 200);
            QCOMPARE(kavu::test::withoutEpoch(device.body), QByteArray(R"({"device_number":7})"));
            const auto lease =
                server.send("POST", QStringLiteral("/api/sync/lease"),
                            R"({"device_id":"desk-a","series":"RCP-2026-","count":20,"floor":37})");
            QCOMPARE(lease.status, 200);
            QCOMPARE(kavu::test::withoutEpoch(lease.body), QByteArray(R"({"series":"RCP-2026-","first":38,"last":57})"));
            QCOMPARE(server
                         .send("POST", QStringLiteral("/api/sync/lease"),
                               R"({"device_id":"desk-a","series":"RCP-2026-","count":0})")
                         .status,
                     400);
            QCOMPARE(server
                         .send("POST", QStringLiteral("/api/sync/device"),
                               R"({"device_id":"desk-a"})", "wrong-key")
                         .status,
                     401);
            const auto pushed = server.send(
                "POST", QStringLiteral("/api/sync/push"),
                R"({"device_id":"desk-a","records":{"dependants":[{"id":3,"full_name":"D"}]},"tombstones":{"dependants":[{"id":4,"deleted_at":1767225600}]}})");
            QCOMPARE(
                kavu::test::withoutEpoch(pushed.body),
                QByteArray(
                    R"({"synced":{"dependants":[3]},"synced_tombstones":{"dependants":[4]}})"));
        }
        ServerProcess again(data);
        QVERIFY(again.start({}));
        QCOMPARE(again
                     .send("POST", QStringLiteral("/api/sync/device"),
                           R"({"device_id":"desk-a","device_number":9})")
                     .body,
                 QByteArray(R"({"device_number":7})"));
        QCOMPARE(again
                     .send("POST", QStringLiteral("/api/sync/lease"),
                           R"({"device_id":"desk-b","series":"RCP-2026-","count":1,"floor":0})")
                     .body,
                 QByteArray(R"({"series":"RCP-2026-","first":58,"last":58})"));
        QCOMPARE(
            again.send("GET", QStringLiteral("/api/sync/pull?since=0&device_id=desk-b")).body,
            QByteArray(
                R"({"records":{"dependants":[{"id":3,"full_name":"D"}]},"cursor":2,"tombstones":{"dependants":[{"id":4,"deleted_at":1767225600}]}})"));
        ::kill(again.process().processId(), SIGTERM);
        QVERIFY(again.finished());
        const QByteArray log = again.process().readAllStandardError();
        QVERIFY2(log.contains("POST /api/sync/device 200 "), log.constData());
        QVERIFY2(log.contains("device desk-a"), log.constData());
        QVERIFY2(log.contains("POST /api/sync/lease 200 "), log.constData());
    }

    // Column merges over HTTP: a concurrent change of the same column by two
    // desktops, the losing desktop's version in its next pull, a refused
    // tombstone and device numbers that keep ids below 2^53.
    void columnMergeOverHttp()
    {
        ServerProcess server(m_dir.filePath(QStringLiteral("data-merge")));
        QVERIFY(server.start({}));
        const QByteArray stored =
            R"({"id":7,"full_name":"Amina","phone":"0772000001","total_paid":500,"updated_at":100})";
        QCOMPARE(kavu::test::withoutEpoch(
                     server
                         .send("POST", QStringLiteral("/api/sync/push"),
                               R"({"device_id":"desk-0","records":{"members":[)" + stored + "]}}")
                         .body),
                 QByteArray(R"({"synced":{"members":[7]}})"));
        // desk-a changes the phone; desk-b a payment and the phone, later.
        const QByteArray byA =
            R"({"id":7,"full_name":"Amina","phone":"0772111111","total_paid":500,"updated_at":200})";
        QCOMPARE(kavu::test::withoutEpoch(
                     server
                         .send("POST", QStringLiteral("/api/sync/push"),
                               R"({"device_id":"desk-a","base":1,"records":{"members":[)" + byA +
                                   R"(]},"changed":{"members":{"7":{"columns":["phone"]}}}})")
                         .body),
                 QByteArray(R"({"synced":{"members":[7]}})"));
        QCOMPARE(kavu::test::withoutEpoch(
            server
                .send(
                    "POST", QStringLiteral("/api/sync/push"),
                    R"({"device_id":"desk-b","base":1,"records":{"members":[)"
                    R"({"id":7,"full_name":"Amina","phone":"0772222222","total_paid":700,"updated_at":300}]},)"
                    R"("changed":{"members":{"7":{"columns":["phone","total_paid"]}}},)"
                    R"("increments":{"members":{"7":{"total_paid":{"c-31":200}}}}})")
                .body),
            QByteArray(R"({"synced":{"members":[7]}})"));
        const QByteArray merged =
            R"({"id":7,"full_name":"Amina","phone":"0772222222","total_paid":700,"updated_at":300})";
        QCOMPARE(kavu::test::withoutEpoch(
                     server.send("GET", QStringLiteral("/api/sync/pull?since=1&device_id=desk-a"))
                         .body),
                 R"({"records":{"members":[)" + merged +
                     R"(]},"cursor":3,"tombstones":{},"lost_versions":{"members":[)" + byA + "]}}");
        QCOMPARE(server.send("GET", QStringLiteral("/api/sync/pull?since=1&device_id=desk-b")).body,
                 QByteArray(R"({"records":{},"cursor":3,"tombstones":{}})"));

        QCOMPARE(
            server
                .send(
                    "POST", QStringLiteral("/api/sync/push"),
                    R"({"device_id":"desk-a","tombstones":{"members":[{"id":7,"deleted_at":5}]}})")
                .body,
            QByteArray(
                R"({"synced":{},"synced_tombstones":{},"refused_tombstones":{"members":[7]}})"));
        QCOMPARE(server
                     .send("POST", QStringLiteral("/api/sync/device"),
                           R"({"device_id":"desk-a","device_number":9007199})")
                     .body,
                 QByteArray(R"({"device_number":1})"));
        QCOMPARE(server
                     .send("POST", QStringLiteral("/api/sync/device"),
                           R"({"device_id":"desk-a","device_number":9007198,"new_block":true})")
                     .body,
                 QByteArray(R"({"device_number":9007198})"));
        QCOMPARE(server.send("GET", QStringLiteral("/api/sync/full")).body,
                 R"({"records":{"members":[)" + merged + R"(]},"cursor":3,"tombstones":{}})");
    }

    // --wire-form 1 answers as the server did before cursors and tombstones.
    void previousWireForm()
    {
        ServerProcess server(m_dir.filePath(QStringLiteral("data-wire1")));
        QVERIFY(server.start({QStringLiteral("--wire-form"), QStringLiteral("1")}));
        const auto pushed = server.send(
            "POST", QStringLiteral("/api/sync/push"),
            R"({"device_id":"desk-a","records":{"members":[{"id":1,"full_name":"Amina"}]},"tombstones":{"members":[{"id":1,"deleted_at":5}]}})");
        QCOMPARE(kavu::test::withoutEpoch(pushed.body), QByteArray(R"({"synced":{"members":[1]}})"));
        const QByteArray rows = R"({"records":{"members":[{"id":1,"full_name":"Amina"}]}})";
        QCOMPARE(server.send("GET", QStringLiteral("/api/sync/full")).body, rows);
        QCOMPARE(
            server
                .send("GET", QStringLiteral(
                                 "/api/sync/pull?since=2000-01-01T00%3A00%3A00Z&device_id=desk-b"))
                .body,
            rows);
        QCOMPARE(
            server.send("GET", QStringLiteral("/api/sync/pull?since=0&device_id=desk-b")).status,
            400);
        for (const char* path : {"/api/sync/device", "/api/sync/lease"}) {
            const auto answer = server.send("POST", QString::fromLatin1(path),
                                            R"({"device_id":"desk-a","device_number":5})");
            QCOMPARE(answer.status, 404);
            QCOMPARE(answer.body, QByteArray(R"({"error":"not found"})"));
        }
    }

    // SIGTERM while a push is half sent: the push is still answered and
    // stored, then the server ends with exit code 0. A first request on the
    // same connection makes sure the server has taken the connection before
    // the signal comes.
    void stopsCleanlyFinishingARequestInFlight()
    {
        ServerProcess server(m_dir.filePath(QStringLiteral("data-stop")));
        QVERIFY(server.start({}));
        auto request = [](const QByteArray& body, const char* connection) {
            return "POST /api/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nX-API-Key: " +
                   QByteArray(kKey) +
                   "\r\nContent-Type: application/json\r\nConnection: " + connection +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(10000));
        socket.write(request(R"({"device_id":"desk-a","records":{}})", "keep-alive"));
        QByteArray first;
        QVERIFY(QTest::qWaitFor(
            [&] {
                first += socket.readAll();
                return kavu::test::withoutEpoch(first).endsWith(R"({"synced":{}})");
            },
            20000));

        const QByteArray body =
            R"({"device_id":"desk-a","records":{"members":[{"id":9,"full_name":"Late"}]}})";
        const QByteArray second = request(body, "close");
        const qsizetype half = second.size() - 30;
        socket.write(second.left(half));
        QVERIFY(socket.waitForBytesWritten(10000));

        QByteArray log;
        ::kill(server.process().processId(), SIGTERM);
        QVERIFY(QTest::qWaitFor(
            [&] {
                log += server.process().readAllStandardError();
                return log.contains("stopping");
            },
            20000));
        socket.write(second.mid(half));
        QByteArray answer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState || answer.endsWith("}}");
            },
            20000));
        answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        QVERIFY(kavu::test::withoutEpoch(answer).endsWith(R"({"synced":{"members":[9]}})"));

        QVERIFY(server.finished());
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);

        ServerProcess again(m_dir.filePath(QStringLiteral("data-stop")));
        QVERIFY(again.start({}));
        QVERIFY(again.send("GET", QStringLiteral("/api/sync/full")).body.contains("\"Late\""));
        ::kill(again.process().processId(), SIGINT);
        QVERIFY(again.finished());
        QCOMPARE(again.process().exitCode(), 0);
    }

    // TLS files that cannot serve stop the start with a reason naming the
    // file, before anything listens: a missing file, a key of another
    // certificate, files swapped or not PEM, a key under a pass phrase (which
    // must not wait for one on a terminal), and one option without the other.
    void refusesTlsFilesThatCannotServe_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("why");
        const QString cert = QStringLiteral("--cert");
        const QString key = QStringLiteral("--cert-key");
        const QString missing = m_dir.filePath(QStringLiteral("tls/missing.pem"));
        QTest::newRow("certificate without its key")
            << QStringList{cert, m_certs.chain} << QByteArray("--cert and --cert-key go together");
        QTest::newRow("key without its certificate")
            << QStringList{key, m_certs.key} << QByteArray("--cert and --cert-key go together");
        QTest::newRow("missing certificate file")
            << QStringList{cert, missing, key, m_certs.key}
            << ("cannot read the certificate file " + missing.toUtf8());
        QTest::newRow("missing key file")
            << QStringList{cert, m_certs.chain, key, missing}
            << ("cannot read the certificate key file " + missing.toUtf8());
        QTest::newRow("key of another certificate")
            << QStringList{cert, m_certs.chain, key, m_certs.otherKey}
            << ("the key in " + m_certs.otherKey.toUtf8() + " does not belong to the first "
                "certificate in " + m_certs.chain.toUtf8());
        QTest::newRow("key given as the certificate")
            << QStringList{cert, m_certs.key, key, m_certs.key}
            << ("the certificate file " + m_certs.key.toUtf8() + " holds no usable PEM certificate");
        QTest::newRow("certificate given as the key")
            << QStringList{cert, m_certs.chain, key, m_certs.chain}
            << ("the certificate key file " + m_certs.chain.toUtf8() +
                " holds no unencrypted PEM private key");
        QTest::newRow("key under a pass phrase")
            << QStringList{cert, m_certs.chain, key, m_certs.lockedKey}
            << ("the certificate key file " + m_certs.lockedKey.toUtf8() +
                " holds no unencrypted PEM private key");
    }
    void refusesTlsFilesThatCannotServe()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, why);
        ServerProcess server(dataDir("data-tls-refused"));
        QVERIFY(!server.start(args));
        QVERIFY(server.finished());
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QVERIFY(server.process().exitCode() != 0);
        const QByteArray err = server.process().readAllStandardError();
        QVERIFY2(err.contains(why), err.constData());
        QVERIFY(!server.process().readAllStandardOutput().contains("listening"));
    }

    // The HTTPS port speaks nothing but TLS: a plain request gets no HTTP
    // answer, and the server goes on serving HTTPS after it.
    void plainHttpToTheHttpsPortFails()
    {
        ServerProcess server(dataDir("data-tls-plain"), &m_certs);
        QVERIFY(server.start({}));
        const auto answer = plainExchange(
            server.port(), "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QVERIFY(answer);
        QVERIFY2(!answer->contains("HTTP/1.1") && !answer->contains("status"), answer->constData());

        QNetworkAccessManager network;
        QNetworkRequest plain(QUrl(QStringLiteral("http://127.0.0.1:%1/api/health").arg(server.port())));
        std::unique_ptr<QNetworkReply> reply(network.get(plain));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());

        const Reply health = server.send("GET", QStringLiteral("/api/health"));
        QCOMPARE(health.status, 200);
        QCOMPARE(health.body, QByteArray(R"({"status":"ok","store":"ok"})"));
    }

    // TLS 1.2 is the floor. Debian's OpenSSL refuses TLS 1.1 already at its
    // default security level, so both sides here run under a configuration
    // that allows it, as a machine set up for old clients would: what refuses
    // is then the server's own floor. A client trusting only the root checks
    // the chain each time.
    void tlsVersions_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("TLS 1.1") << QStringLiteral("-tls1_1") << false;
        QTest::newRow("TLS 1.2") << QStringLiteral("-tls1_2") << true;
        QTest::newRow("TLS 1.3") << QStringLiteral("-tls1_3") << true;
    }
    void tlsVersions()
    {
        QFETCH(QString, protocol);
        QFETCH(bool, accepted);
        const QString config = m_dir.filePath(QStringLiteral("tls/old-clients.cnf"));
        {
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("openssl_conf = openssl_init\n[openssl_init]\nssl_conf = ssl_module\n"
                    "[ssl_module]\nsystem_default = tls_defaults\n[tls_defaults]\n"
                    "MinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n");
        }
        ServerProcess server(dataDir("data-tls-versions"), &m_certs);
        server.setEnv(QStringLiteral("OPENSSL_CONF"), config);
        QVERIFY(server.start({}));

        QProcess client;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OPENSSL_CONF"), config);
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral("openssl"),
                     {QStringLiteral("s_client"), QStringLiteral("-connect"),
                      QStringLiteral("127.0.0.1:%1").arg(server.port()), protocol,
                      QStringLiteral("-CAfile"), m_certs.rootCa,
                      QStringLiteral("-verify_return_error")});
        QVERIFY(client.waitForStarted(10000));
        client.closeWriteChannel();
        QVERIFY(client.waitForFinished(30000));
        const QByteArray out = client.readAll();
        QCOMPARE(client.exitCode() == 0, accepted);
        QVERIFY2(out.contains("New, TLSv1") == accepted, out.constData());
        if (accepted)
            QVERIFY2(out.contains("Verify return code: 0 (ok)"), out.constData());
    }

    void refusesBadOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{"--colour", "red"};
        QTest::newRow("port not a number") << QStringList{"--port", "eighty"};
        QTest::newRow("unknown zone") << QStringList{"--client-zone", "Mars/Olympus"};
        QTest::newRow("database not postgresql") << QStringList{"--database", "mysql://x"};
        QTest::newRow("zero body limit") << QStringList{"--max-body", "0"};
        QTest::newRow("unknown wire form") << QStringList{"--wire-form", "3"};
    }
    void refusesBadOptions()
    {
        QFETCH(QStringList, args);
        ServerProcess server(m_dir.filePath(QStringLiteral("data-options")));
        QVERIFY(!server.start(args));
        QVERIFY(server.finished());
        QVERIFY(server.process().exitCode() != 0);
    }
};

QTEST_GUILESS_MAIN(TstServerProcess)
#include "tst_server_process.moc"
