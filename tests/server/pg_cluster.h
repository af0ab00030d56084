#pragma once

// A throw-away PostgreSQL cluster in a temporary folder for the server's
// tests: initdb, then pg_ctl start on a free port of 127.0.0.1, stopped and
// removed at the end. PostgreSQL refuses to run as root, so as root the folder
// goes to the "postgres" user and the tools run through runuser.
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

namespace kavu::test {

class PgCluster {
public:
    ~PgCluster() { stop(); }

    // Empty when the cluster runs; otherwise why not (for QSKIP or QFAIL).
    QString start()
    {
        const QString bin = findBin();
        if (bin.isEmpty())
            return QStringLiteral(
                "PostgreSQL is not installed (no initdb under /usr/lib/postgresql)");
        m_bin = bin;
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        if (geteuid() == 0) {
            QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("postgres:postgres"), m_dir.path()});
            m_asUser = {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")};
        }
        {
            QTcpServer probe;  // a free port, given back at once for the cluster to take
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
        }
        QString out;
        if (!run(m_bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-U"), QStringLiteral("kavu"), QStringLiteral("--no-sync")},
                 &out))
            return QStringLiteral("initdb failed: ") + out;
        const QString serverOptions =
            QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                .arg(m_port)
                .arg(m_dir.path());
        if (!run(m_bin + QStringLiteral("/pg_ctl"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-o"), serverOptions,
                  QStringLiteral("-l"), m_dir.path() + QStringLiteral("/log"), QStringLiteral("-w"),
                  QStringLiteral("start")},
                 &out))
            return QStringLiteral("pg_ctl start failed: ") + out;
        m_running = true;
        return {};
    }

    // A new empty database, so each case starts from nothing.
    QString createDatabase(const QString& name)
    {
        QString out;
        if (!run(m_bin + QStringLiteral("/createdb"),
                 {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(m_port), QStringLiteral("-U"), QStringLiteral("kavu"), name},
                 &out))
            return QStringLiteral("createdb failed: ") + out;
        return {};
    }

    // Runs SQL in a database through psql; empty when it succeeded, else why not.
    QString sql(const QString& database, const QString& statements)
    {
        QString out;
        if (!run(m_bin + QStringLiteral("/psql"),
                 {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(m_port), QStringLiteral("-U"), QStringLiteral("kavu"),
                  QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-q"),
                  QStringLiteral("-d"), database, QStringLiteral("-c"), statements},
                 &out))
            return QStringLiteral("psql failed: ") + out;
        return {};
    }

    QString url(const QString& database) const
    {
        return QStringLiteral("postgresql://kavu@127.0.0.1:%1/%2").arg(m_port).arg(database);
    }

    void stop()
    {
        if (!m_running)
            return;
        m_running = false;
        run(m_bin + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("immediate"),
             QStringLiteral("-w"), QStringLiteral("stop")},
            nullptr);
    }

private:
    static QString findBin()
    {
        QDir root(QStringLiteral("/usr/lib/postgresql"));
        const auto versions =
            root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
        for (const auto& v : versions) {
            const QString bin = root.filePath(v + QStringLiteral("/bin"));
            if (QFile::exists(bin + QStringLiteral("/initdb")) &&
                QFile::exists(bin + QStringLiteral("/pg_ctl")))
                return bin;
        }
        return {};
    }

    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }

    bool run(const QString& program, const QStringList& args, QString* output) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (m_asUser.isEmpty())
            p.start(program, args);
        else
            p.start(QStringLiteral("runuser"), m_asUser + QStringList{program} + args);
        const bool done = p.waitForFinished(120000);
        if (output)
            *output = QString::fromLocal8Bit(p.readAll()).trimmed();
        return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QString m_bin;
    QStringList m_asUser;
    quint16 m_port = 0;
    bool m_running = false;
};

}  // namespace kavu::test
