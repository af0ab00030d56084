#pragma once

// A throw-away certificate authority for tests of HTTPS, made with the
// `openssl` command in a folder the test owns: a root that clients trust, an
// intermediate signed by it, and a server certificate for 127.0.0.1 signed by
// the intermediate. The chain file holds the server's certificate and the
// intermediate, as an ACME client or an office CA hands them out, so a server
// that sent only its own certificate would fail every client's check.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kavu::test {

struct TlsCertificates {
    QString rootCa;    // what clients trust
    QString chain;     // the server's certificate, then the intermediate
    QString key;       // the server certificate's key
    QString otherKey;  // a key of no certificate here
    QString lockedKey; // the server's key under a pass phrase
    QString failure;   // why make() failed

    // Makes everything inside `dir`; false with `failure` set when openssl fails.
    bool make(const QString& dir)
    {
        m_dir = QDir(dir);
        if (!m_dir.mkpath(QStringLiteral(".")))
            return fail(QStringLiteral("cannot make ") + dir);
        rootCa = path("root.pem");
        chain = path("chain.pem");
        key = path("server.key");
        otherKey = path("other.key");
        lockedKey = path("locked.key");
        if (!run(QStringList{"req", "-x509", "-keyout", path("root.key"), "-out", rootCa, "-days",
                             "2", "-subj", "/CN=KAVU test root", "-addext",
                             "basicConstraints=critical,CA:TRUE", "-addext",
                             "keyUsage=critical,keyCertSign,cRLSign"} +
                 newKey()) ||
            !signedBy("intermediate", "/CN=KAVU test intermediate", "root",
                      "basicConstraints=critical,CA:TRUE,pathlen:0\n"
                      "keyUsage=critical,keyCertSign,cRLSign\n") ||
            !signedBy("server", "/CN=127.0.0.1", "intermediate",
                      "basicConstraints=critical,CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\n"
                      "extendedKeyUsage=serverAuth\n"
                      "subjectAltName=IP:127.0.0.1,DNS:localhost\n") ||
            !run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-out", otherKey}) ||
            !run({"pkey", "-in", key, "-aes256", "-passout", "pass:kavu-test", "-out", lockedKey}))
            return false;
        QFile out(chain);
        QFile server(path("server.pem"));
        QFile intermediate(path("intermediate.pem"));
        if (!out.open(QIODevice::WriteOnly) || !server.open(QIODevice::ReadOnly) ||
            !intermediate.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot write ") + chain);
        out.write(server.readAll() + intermediate.readAll());
        return true;
    }

private:
    QDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    static QStringList newKey()
    {
        return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    }
    bool fail(const QString& why)
    {
        failure = why;
        return false;
    }
    bool run(const QStringList& args)
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), args);
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0)
            return fail(QStringLiteral("openssl %1: %2 %3")
                            .arg(args.join(QLatin1Char(' ')), openssl.errorString(),
                                 QString::fromLocal8Bit(openssl.readAll())));
        return true;
    }
    // NAME.key and NAME.pem for `subject`, signed by ISSUER.key with `extensions`.
    bool signedBy(const QString& name, const QString& subject, const QString& issuer,
                  const QByteArray& extensions)
    {
        const QString ext = path(name + QStringLiteral(".ext"));
        QFile extFile(ext);
        if (!extFile.open(QIODevice::WriteOnly) || extFile.write(extensions) != extensions.size())
            return fail(QStringLiteral("cannot write ") + ext);
        extFile.close();
        const QString csr = path(name + QStringLiteral(".csr"));
        static int serial = 1;
        return run(QStringList{"req", "-new", "-keyout", path(name + QStringLiteral(".key")),
                               "-out", csr, "-subj", subject} +
                   newKey()) &&
               run({"x509", "-req", "-in", csr, "-CA", path(issuer + QStringLiteral(".pem")),
                    "-CAkey", path(issuer + QStringLiteral(".key")), "-set_serial",
                    QString::number(++serial), "-days", "2", "-extfile", ext, "-out",
                    path(name + QStringLiteral(".pem"))});
    }
};

}  // namespace kavu::test
