#pragma once

// The backup server program for the benchmark: started with a key in its
// environment, on a given port or a free one, killed without warning when a
// run asks for it, and watched for the most memory it held.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>

namespace kavu::bench {

// The largest figure of `field` ("VmHWM", "VmRSS") in /proc/<pid>/status, in kB.
inline qint64 procStatusKb(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

class ServerProcess {
public:
    explicit ServerProcess(const QString& key) : m_key(key) {}
    ~ServerProcess() { stop(); }

    // Its log (one line per request) goes to `logPath`, so nothing waits on a
    // full pipe; the port is read from the line that says where it listens.
    bool start(const QStringList& args, quint16 port, const QString& logPath)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KAVU_BACKUP_API_KEY"), m_key);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(logPath, QIODevice::Append);
        QFile log(logPath);
        const qint64 from = log.exists() ? log.size() : 0;
        m_process.start(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/../server/kavu-backup-server"),
                        QStringList{QStringLiteral("--port"), QString::number(port)} + args);
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(
            QStringLiteral("listening on 127.0.0.1:(\\d+)"));
        for (int tries = 0; tries < 400 && m_process.state() == QProcess::Running; ++tries) {
            if (log.open(QIODevice::ReadOnly)) {
                log.seek(from);
                const auto match = listening.match(QString::fromUtf8(log.readAll()));
                log.close();
                if (match.hasMatch()) {
                    m_port = quint16(match.captured(1).toInt());
                    return true;
                }
            }
            m_process.waitForFinished(50);
        }
        return false;
    }

    quint16 port() const { return m_port; }

    void sampleMemory()
    {
        if (m_process.state() == QProcess::Running)
            m_peakKb = std::max(m_peakKb, procStatusKb(m_process.processId(), "VmHWM"));
    }
    qint64 peakResidentKb() const { return m_peakKb; }

    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        sampleMemory();
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QString m_key;
    QProcess m_process;
    quint16 m_port = 0;
    qint64 m_peakKb = 0;
};

}  // namespace kavu::bench
