// Fire-and-forget tasks and failure texts: a failure must reach someone, and
// its text must be its own, whichever thread it came from.
#include "core/app_error.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/pool.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

using namespace kavu;
using namespace std::chrono_literals;

namespace {

// Ends with `failure` (when given) after waiting for the event loop once, or
// before its first suspension; marks `finished` when it gets to its end.
QCoro::Task<int> work(QString failure, bool failEarly, bool* finished)
{
    if (failEarly && !failure.isEmpty())
        throw AppError(failure);
    co_await QCoro::sleepFor(1ms);
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    *finished = true;
    co_return 42;
}

}  // namespace

class TstDetach : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failureReachesTheHandler_data()
    {
        QTest::addColumn<bool>("failEarly");
        QTest::newRow("after a suspension") << false;
        QTest::newRow("before the first suspension") << true;
    }
    void failureReachesTheHandler()
    {
        QFETCH(bool, failEarly);
        bool finished = false;
        QStringList failures;
        detach(work("disk on fire", failEarly, &finished),
               [&failures](const std::exception_ptr& e) { failures << errorText(e); });
        QVERIFY(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 5000));
        QCOMPARE(failures, QStringList{"disk on fire"});
        QVERIFY(!finished);
    }

    void successDoesNotCallTheHandler()
    {
        bool finished = false;
        bool unused = false;
        int failures = 0;
        bool laterFailed = false;
        detach(work(QString(), false, &finished),
               [&failures](const std::exception_ptr&) { ++failures; });
        // A task started after it, ending after it, shows when the first has surely come to its
        // end.
        detach(work("later", false, &unused),
               [&laterFailed](const std::exception_ptr&) { laterFailed = true; });
        QVERIFY(QTest::qWaitFor([&] { return laterFailed; }, 5000));
        QVERIFY(finished);
        QCOMPARE(failures, 0);
    }

    void byDefaultOneWarningLineNamesWhatFailed()
    {
        bool unused = false;
        bool laterFailed = false;
        QTest::ignoreMessage(QtWarningMsg, "Loading the scheme configuration failed: disk on fire");
        detach(work("disk on fire", false, &unused), "Loading the scheme configuration");
        detach(work("later", false, &unused),
               [&laterFailed](const std::exception_ptr&) { laterFailed = true; });
        QVERIFY(QTest::qWaitFor([&] { return laterFailed; }, 5000));
        // ignoreMessage fails the test when the line did not come.
    }

    void aFailingHandlerIsNotLostEither()
    {
        bool finished = false;
        QTest::ignoreMessage(QtWarningMsg, "Error handler failed: handler broke");
        detach(work("first", true, &finished),
               [](const std::exception_ptr&) { throw std::runtime_error("handler broke"); });
    }

    void poolFailuresKeepTheirOwnText()
    {
        // What QtConcurrent hands back for a plain std::exception: a wrapper whose
        // own text is only "std::exception".
        QFuture<int> wrapped =
            QtConcurrent::run([]() -> int { throw std::runtime_error("hash failed: no memory"); });
        try {
            wrapped.waitForFinished();
            QFAIL("the failure was lost");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("std::exception"));
            QCOMPARE(errorText(std::current_exception()), QStringLiteral("hash failed: no memory"));
        }

        // runOnPool hands back the very exception, type and all.
        QFuture<int> carried = runOnPool([]() -> int { throw AppError("hash failed: no memory"); });
        try {
            carried.waitForFinished();
            QFAIL("the failure was lost");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), QStringLiteral("hash failed: no memory"));
        }
        QFuture<void> nothing = runOnPool([] { throw AppError("void work failed"); });
        QVERIFY_THROWS_EXCEPTION(AppError, nothing.waitForFinished());
        QCOMPARE(runOnPool([] { return 7; }).result(), 7);
    }

    void errorTextOfOddFailures()
    {
        QCOMPARE(errorText(std::exception_ptr()), QStringLiteral("Unknown error"));
        QCOMPARE(errorText(std::make_exception_ptr(42)), QStringLiteral("Unknown error"));
        QCOMPARE(errorText(std::make_exception_ptr(QUnhandledException())),
                 QStringLiteral("Unknown error"));
    }
};

QTEST_GUILESS_MAIN(TstDetach)
#include "tst_detach.moc"
