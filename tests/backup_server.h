#pragma once

// The backup server program, started by a test on a free port of 127.0.0.1
// with its own data folder and key, and stopped when the test ends.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "tls_certificates.h"

#include <memory>

namespace kavu::test {

inline const QString kKey = QStringLiteral("server-key-for-tests");

// The backup server itself, started on a free port with its own data folder.
class BackupServer {
public:
    explicit BackupServer(const QString& dataDir, const QString& key = kKey)
        : m_dataDir(dataDir), m_key(key)
    {
    }
    ~BackupServer() { stop(); }

    // Serve HTTPS with these files from the next start on; clients must
    // trust certs.rootCa (the test does that, never the server helper).
    void useTls(const TlsCertificates* certs) { m_tls = certs; }

    // `extra` options go after the port and data folder ("--wire-form 1").
    bool start(const QStringList& extra = {})
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KAVU_BACKUP_API_KEY"), m_key);
        // A server keeps UTC while the desktops keep the office's zone (UTC+3).
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                         m_dataDir};
        if (m_tls)
            args << QStringLiteral("--cert") << m_tls->chain << QStringLiteral("--cert-key")
                 << m_tls->key;
        m_process.start(QStringLiteral(KAVU_BACKUP_SERVER_PATH), args + extra);
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on 127.0.0.1:(\\d+)"));
        QByteArray seen;
        m_port = 0;  // a restart listens on a port of its own
        const bool up = QTest::qWaitFor(
            [&] {
                seen += m_process.readAllStandardOutput();
                const auto match = listening.match(QString::fromUtf8(seen));
                if (match.hasMatch())
                    m_port = match.captured(1).toInt();
                return m_port > 0;
            },
            20000);
        return up;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString baseUrl() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_port);
    }
    // POSTs `body` to `path` with the key, as a desktop would; the answer's
    // JSON object, or an empty one on any failure.
    QJsonObject post(const QString& path, const QByteArray& body)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(baseUrl() + path));
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("X-API-Key", m_key.toUtf8());
        std::unique_ptr<QNetworkReply> reply(network.post(request, body));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 30000) ||
            reply->error() != QNetworkReply::NoError)
            return {};
        return QJsonDocument::fromJson(reply->readAll()).object();
    }
    int port() const { return m_port; }

private:
    QString m_dataDir;
    QString m_key;
    const TlsCertificates* m_tls = nullptr;
    QProcess m_process;
    int m_port = 0;
};

}  // namespace kavu::test
