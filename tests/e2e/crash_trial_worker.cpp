// The crash trials' worker: opens a database as the application does and
// repeats one operation as fast as it can until it is killed, writing
// "ready" when its loop starts and "done <n> <what>" after each operation,
// flushed, so the driver knows how many completed before the kill.
//
//   kavu_crash_trial register|payment|pull <database> <installation settings>
//   kavu_crash_trial restore <database> <installation settings> <copy> <copy>
#include "core/contributions/contribution_queries.h"
#include "core/database/local_backup.h"
#include "core/members/member_queries.h"
#include "e2e/crash_trial_checks.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <unistd.h>

using namespace kavu;
using namespace kavu::crash;

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// A member on PLUS_2 cover with its two dependants; the name carries the
// process id, so members of different runs differ.
QString registerOne(AppDatabase& db, qint64 n)
{
    return registerTrialMember(db, QStringLiteral("Trial %1-%2").arg(qint64(::getpid())).arg(n));
}

[[noreturn]] void registerLoop(AppDatabase& db)
{
    say(QLatin1String(kReadyLine));
    for (qint64 n = 1;; ++n)
        say(QStringLiteral("%1 %2 %3")
                .arg(QLatin1String(kDonePrefix))
                .arg(n)
                .arg(registerOne(db, n)));
}

[[noreturn]] void paymentLoop(AppDatabase& db)
{
    QList<qint64> members;
    for (const Member& m : getAllMembers(db))
        members << m.id;
    for (qint64 n = 1; members.size() < 3; ++n)
        members << getMemberByMemberId(db, registerOne(db, n))->id;
    say(QLatin1String(kReadyLine));
    for (qint64 n = 1;; ++n) {
        const qint64 member = members[n % members.size()];
        const InstalmentResult paid =
            recordPayment(db, member, 1000.0 + 250.0 * double(n % 5), db.now(), PaymentMethod::Cash,
                          std::nullopt, QStringLiteral("officer"));
        say(QStringLiteral("%1 %2 %3")
                .arg(QLatin1String(kDonePrefix))
                .arg(n)
                .arg(paid.receiptNumber));
    }
}

// Applies the page after the stored cursor, as a pull does with each answer.
[[noreturn]] void pullLoop(AppDatabase& db)
{
    say(QLatin1String(kReadyLine));
    for (qint64 n = 1;; ++n) {
        const qint64 page = storedCursor(db.connection()) + 1;
        applyPulledPage(db, pulledPage(page));
        noteMainFileMarks(db);
        say(QStringLiteral("%1 %2 page %3").arg(QLatin1String(kDonePrefix)).arg(n).arg(page));
    }
}

// Puts back one copy and then the other, starting with the one the database
// does not hold now.
[[noreturn]] void restoreLoop(AppDatabase& db, const QString& first, const QString& second)
{
    const qint64 firstMembers = inspectBackup(first).members;
    bool takeFirst = registeredMembers(db.connection()) != firstMembers;
    say(QLatin1String(kReadyLine));
    for (qint64 n = 1;; ++n, takeFirst = !takeFirst) {
        const RestoreOutcome done = restoreFromBackup(db, takeFirst ? first : second);
        say(QStringLiteral("%1 %2 members %3")
                .arg(QLatin1String(kDonePrefix))
                .arg(n)
                .arg(done.contents.members));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3 || (args[0] == kRestore && args.size() < 5)) {
        std::fputs("usage: kavu_crash_trial register|payment|pull|restore <database> "
                   "<installation settings> [<copy> <copy>]\n",
                   stderr);
        return 2;
    }
    const QString& kind = args[0];
    try {
        AppDatabase db(args[1], trialOptions(args[2]));
        db.scalar(QStringLiteral("SELECT 1"));  // the opening, as at a start
        if (kind == kRegister)
            registerLoop(db);
        if (kind == kPayment)
            paymentLoop(db);
        if (kind == kPull)
            pullLoop(db);
        if (kind == kRestore)
            restoreLoop(db, args[3], args[4]);
        std::fprintf(stderr, "unknown operation %s\n", qPrintable(kind));
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
