// The system keyring through its real service, on a private message bus: the
// test runs under dbus-run-session with a keyring daemon that has no login
// keyring, as on a Linux session without one (see tests/CMakeLists.txt).
#include "core/sync/credential_store.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace kavu;

class TstKeyring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Without a login keyring the store says so in words and what to do,
    // not with the service's message bus text.
    void aMissingLoginKeyringIsSaidInWords()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the private session bus that CTest starts");
        KeychainCredentialStore store(QStringLiteral("kavu_scheme_test"));
        // Caught inside a coroutine: a task that throws leaves waitFor waiting.
        auto attempt = [&store]() -> QCoro::Task<QString> {
            try {
                co_await store.write(QStringLiteral("sync_api_key"), QStringLiteral("k"));
            } catch (const std::exception& e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        const QString failure = QCoro::waitFor(attempt());
        QVERIFY2(!failure.isEmpty(), "the write should fail without a login keyring");
        QVERIFY2(failure.startsWith(QStringLiteral("The system keyring")) ||
                     failure.startsWith(QStringLiteral("No system keyring")),
                 qPrintable(failure));
        QVERIFY2(!failure.contains(QStringLiteral("/org/freedesktop")), qPrintable(failure));
        QVERIFY(failure.contains(QStringLiteral("try again")));
    }
};

QTEST_GUILESS_MAIN(TstKeyring)
#include "tst_keyring.moc"
