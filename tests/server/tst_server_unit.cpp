// The server's systemd unit, as the Debian package installs it, run the way
// systemd would run it. CI has no systemd, so this test plays its part: it
// reads the unit from the source tree, takes its Environment= defaults and
// then an options file as EnvironmentFile= does, provides what systemd
// provides (the folder StateDirectory= names, and the credentials folder with
// the file LoadCredential= names), expands ExecStart= by systemd's rules
// (${NAME} stays one argument, a lone $NAME splits at spaces) and runs that
// command line with the server built here.
#include "answer_text.h"
#include "tls_certificates.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

using Environment = QMap<QString, QString>;

QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Words as systemd splits a setting: at white space, with "double" or
// 'single' quotes holding a word together.
QStringList words(const QString& line)
{
    QStringList out;
    QString word;
    bool inWord = false;
    QChar quote;
    for (const QChar c : line) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                out << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        out << word;
    return out;
}

// The [Service] settings of a unit file, each with its values in order.
QMultiMap<QString, QString> readServiceSection(const QString& unitText)
{
    QMultiMap<QString, QString> settings;
    bool inService = false;
    for (QString line : unitText.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'['))
            inService = line == QLatin1String("[Service]");
        else if (inService && !line.isEmpty() && !line.startsWith(u'#') && line.contains(u'='))
            settings.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return settings;
}

// An EnvironmentFile=: NAME=VALUE lines, comments after # or ;, a value in
// quotes taken without them; a later line wins.
void readEnvironmentFile(const QString& text, Environment& env)
{
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';') || !line.contains(u'='))
            continue;
        QString value = line.section(u'=', 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        env.insert(line.section(u'=', 0, 0).trimmed(), value);
    }
}

QStringList expandCommand(const QString& execStart, const Environment& env)
{
    static const QRegularExpression lone(QStringLiteral("^\\$([A-Za-z_][A-Za-z0-9_]*)$"));
    static const QRegularExpression braced(QStringLiteral("\\$\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QStringList args;
    for (QString word : words(execStart)) {
        if (const auto m = lone.match(word); m.hasMatch()) {
            args << env.value(m.captured(1)).split(QRegularExpression(QStringLiteral("\\s+")),
                                                   Qt::SkipEmptyParts);
            continue;
        }
        for (auto m = braced.match(word); m.hasMatch(); m = braced.match(word))
            word.replace(m.capturedStart(), m.capturedLength(), env.value(m.captured(1)));
        args << word;
    }
    return args;
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

}  // namespace

class TstServerUnit : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    kavu::test::TlsCertificates m_certs;
    QMultiMap<QString, QString> m_service;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_service = readServiceSection(readText(QStringLiteral(KAVU_UNIT_FILE)));
        QVERIFY2(m_service.contains(QStringLiteral("ExecStart")), KAVU_UNIT_FILE);
        QVERIFY2(m_certs.make(m_dir.filePath(QStringLiteral("tls"))), qPrintable(m_certs.failure));
    }

    // The service's account, its restarts and its confinement.
    void serviceSettings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        const QList<std::pair<const char*, const char*>> expected{
            {"User", "kavu-backup"},
            {"Group", "kavu-backup"},
            {"Restart", "on-failure"},
            {"EnvironmentFile", "-/etc/default/kavu-backup-server"},
            {"NoNewPrivileges", "yes"},
            {"ProtectSystem", "strict"},
            {"ReadWritePaths", "/var/lib/kavu-backup-server"},
            {"PrivateTmp", "yes"},
            {"ProtectHome", "yes"},
        };
        for (const auto& [name, value] : expected)
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(value);
    }
    void serviceSettings()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QCOMPARE(m_service.values(name), QStringList{value});
    }

    // Every variable the options file sets is one the unit reads, so a
    // misspelt name cannot be ignored without a word.
    void theOptionsFileSetsWhatTheUnitReads()
    {
        Environment shipped;
        readEnvironmentFile(readText(QStringLiteral(KAVU_DEFAULTS_FILE)), shipped);
        QVERIFY(!shipped.isEmpty());
        const QStringList execStart = words(m_service.value(QStringLiteral("ExecStart")));
        for (const QString& name : shipped.keys()) {
            const bool read =
                execStart.contains(u'$' + name) ||
                std::any_of(execStart.cbegin(), execStart.cend(), [&](const QString& word) {
                    return word.contains(QStringLiteral("${%1}").arg(name));
                });
            QVERIFY2(read, qPrintable(name + QStringLiteral(" is set but never read")));
        }
    }

    // ExecStart with the shipped options file and an administrator's changes
    // appended (a free port; HTTPS or not): the server listens there, keeps
    // its store in the state folder, takes the key from the credential file
    // (none in the environment), and a SIGTERM ends it with exit code 0, so
    // Restart=on-failure leaves a stopped server stopped.
    void execStartServes_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("plain HTTP") << false;
        QTest::newRow("HTTPS") << true;
    }
    void execStartServes()
    {
        QFETCH(bool, https);
        const QString root = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        const quint16 port = freePort();
        QVERIFY(port != 0);

        QString options = readText(QStringLiteral(KAVU_DEFAULTS_FILE));
        QVERIFY(!options.isEmpty());
        options += QStringLiteral("\nKAVU_BACKUP_PORT=%1\n").arg(port);
        if (https)
            options += QStringLiteral("KAVU_BACKUP_TLS=\"--cert %1 --cert-key %2\"\n")
                           .arg(m_certs.chain, m_certs.key);
        Environment env;
        for (const QString& assignment : m_service.values(QStringLiteral("Environment")))
            readEnvironmentFile(words(assignment).join(u'\n'), env);
        readEnvironmentFile(options, env);

        // What systemd provides: the state folder, and the credential copied
        // into a folder of its own under the name LoadCredential= gives it.
        const QString stateName = m_service.value(QStringLiteral("StateDirectory"));
        QCOMPARE(QStringLiteral("/var/lib/") + stateName,
                 m_service.value(QStringLiteral("ReadWritePaths")));
        const QString stateDir = root + QStringLiteral("/state/") + stateName;
        QVERIFY(QDir().mkpath(stateDir));
        env.insert(QStringLiteral("STATE_DIRECTORY"), stateDir);
        const QString credential =
            m_service.value(QStringLiteral("LoadCredential")).section(u':', 0, 0);
        QCOMPARE(m_service.value(QStringLiteral("LoadCredential")).section(u':', 1),
                 QStringLiteral("/etc/kavu-backup-server/api-key"));
        const QString credentials = root + QStringLiteral("/credentials");
        QVERIFY(QDir().mkpath(credentials));
        const QByteArray key = "unit-key-" + QByteArray::number(port);
        {
            QFile f(credentials + u'/' + credential);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(key + '\n');
        }
        env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials);

        QStringList args = expandCommand(m_service.value(QStringLiteral("ExecStart")), env);
        QVERIFY(!args.isEmpty());
        QCOMPARE(args.takeFirst(), QStringLiteral(KAVU_PACKAGED_SERVER_PATH));

        QProcess server;
        auto processEnv = QProcessEnvironment::systemEnvironment();
        processEnv.remove(QStringLiteral("KAVU_BACKUP_API_KEY"));
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            processEnv.insert(it.key(), it.value());
        server.setProcessEnvironment(processEnv);
        server.start(QStringLiteral(KAVU_SERVER_PATH), args);
        QVERIFY(server.waitForStarted(10000));
        const auto stopServer = qScopeGuard([&] {
            if (server.state() != QProcess::NotRunning) {
                server.kill();
                server.waitForFinished(10000);
            }
        });
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return server.canReadLine() || server.state() == QProcess::NotRunning;
                     },
                     20000),
                 server.readAllStandardError().constData());
        const QByteArray listening = server.readLine().trimmed();
        const QByteArray expected = "listening on 127.0.0.1:" + QByteArray::number(port);
        QVERIFY2(listening == expected,
                 (args.join(u' ').toUtf8() + ": " + server.readAllStandardError()).constData());

        QNetworkAccessManager network;
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificates(m_certs.rootCa);
        auto get = [&](const QString& path, const QByteArray& sentKey) {
            QNetworkRequest request(
                QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                         .arg(https ? QStringLiteral("https") : QStringLiteral("http"))
                         .arg(port)
                         .arg(path)));
            request.setSslConfiguration(trusting);
            if (!sentKey.isEmpty())
                request.setRawHeader("X-API-Key", sentKey);
            std::unique_ptr<QNetworkReply> reply(network.get(request));
            if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 30000))
                return std::pair<int, QByteArray>{0, {}};
            return std::pair<int, QByteArray>{
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                kavu::test::withoutEpoch(reply->readAll())};
        };
        const auto keyed = get(QStringLiteral("/api/health"), key);
        QCOMPARE(keyed.first, 200);
        QCOMPARE(keyed.second, QByteArray(R"({"status":"ok","store":"ok"})"));
        QCOMPARE(get(QStringLiteral("/api/health"), "not-" + key).first, 401);
        QCOMPARE(get(QStringLiteral("/api/sync/full"), {}).first, 401);
        QCOMPARE(get(QStringLiteral("/api/sync/full"), key).first, 200);
        QVERIFY(QFile::exists(stateDir + QStringLiteral("/kavu-backup.sqlite")));

        ::kill(server.processId(), SIGTERM);
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        QVERIFY(!server.readAllStandardError().contains(key));
    }
};

QTEST_GUILESS_MAIN(TstServerUnit)
#include "tst_server_unit.moc"
