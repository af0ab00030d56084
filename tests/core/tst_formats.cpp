/*
 * These tests check the text helpers for money and dates against fixed expected strings. formatUGX
 * writes whole shillings after a UGX prefix, grouped in threes and rounded half away from zero.
 * formatUGXMillions gives one decimal of millions with no separators, and formatPlainAmount gives
 * the bare rounded digits. NaN, infinities and very large doubles must still give fixed text. The
 * date helpers write a day, a short month name and a year, or a numeric day/month/year, with
 * unpadded hours. Invalid dates give empty text.
 */
#include "core/format/formats.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>

using namespace kavu;

class TstFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ugx_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("thousands") << 135000.0 << "UGX 135,000";
        QTest::newRow("millions") << 2500000.0 << "UGX 2,500,000";
        QTest::newRow("zero") << 0.0 << "UGX 0";
        QTest::newRow("below a thousand") << 999.0 << "UGX 999";
        QTest::newRow("exactly a thousand") << 1000.0 << "UGX 1,000";
        QTest::newRow("negative") << -1500.0 << "UGX -1,500";
        QTest::newRow("negative hundreds") << -999.0 << "UGX -999";
        // 211499.5 rounds up to 211500 before the separators are added.
        QTest::newRow("half rounds up") << 211499.5 << "UGX 211,500";
        // Rounding goes away from zero, so -0.5 becomes -1, while -0.4 below rounds to 0 and shows
        // no minus sign.
        QTest::newRow("negative half rounds away") << -0.5 << "UGX -1";
        QTest::newRow("tiny negative is zero") << -0.4 << "UGX 0";
        QTest::newRow("billions") << 1234567890.0 << "UGX 1,234,567,890";
    }
    void ugx()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(formatUGX(amount), expected);
    }

    void ugxOrDash()
    {
        QCOMPARE(formatUGXOrDash(std::nullopt), QString::fromUtf8("\u2014"));
        QCOMPARE(formatUGXOrDash(0.0), QStringLiteral("UGX 0"));
        QCOMPARE(formatUGXOrDash(450000.0), QStringLiteral("UGX 450,000"));
    }

    void millions_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "UGX 0.0M";
        // 2345678 is 2.345678 million, which keeps one decimal as 2.3; 2350001 below is just past
        // 2.35 and gives 2.4.
        QTest::newRow("rounds down") << 2345678.0 << "UGX 2.3M";
        QTest::newRow("small") << 135000.0 << "UGX 0.1M";
        QTest::newRow("rounds up") << 2350001.0 << "UGX 2.4M";
        // Millions carry no thousands separators, even above a thousand.
        QTest::newRow("no separators") << 1234500000.0 << "UGX 1234.5M";
        // -10000 is -0.01 million, which rounds to zero and is shown without a sign.
        QTest::newRow("tiny negative is zero") << -10000.0 << "UGX 0.0M";
    }
    void millions()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(formatUGXMillions(amount), expected);
    }

    // Amounts no form accepts but a sync can store (and sums of them): each
    // format still gives a text, the same one every time, and never a crash.
    void outOfRangeAmounts_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("ugx");
        QTest::addColumn<QString>("millions");
        QTest::addColumn<QString>("plain");
        constexpr double inf = std::numeric_limits<double>::infinity();
        // NaN and the infinities are spelled nan, inf and -inf, taking the same prefix and suffix
        // as numbers.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "UGX nan"
                                      << "UGX nanM"
                                      << "nan";
        QTest::newRow("infinite") << inf << "UGX inf"
                                  << "UGX infM"
                                  << "inf";
        QTest::newRow("minus infinite") << -inf << "UGX -inf"
                                        << "UGX -infM"
                                        << "-inf";
        QTest::newRow("beyond 64-bit integers") << 9.2e18 << "UGX 9,200,000,000,000,000,000"
                                                << "UGX 9200000000000.0M"
                                                << "9200000000000000000";
    }
    void outOfRangeAmounts()
    {
        QFETCH(double, amount);
        QFETCH(QString, ugx);
        QFETCH(QString, millions);
        QFETCH(QString, plain);
        QCOMPARE(formatUGX(amount), ugx);
        QCOMPARE(formatUGXMillions(amount), millions);
        QCOMPARE(formatPlainAmount(amount), plain);
    }

    // 1e300 is written out in full: every digit, grouped in threes.
    void hugeAmountsKeepEveryDigit()
    {
        for (double amount : {1e300, -1e300, std::numeric_limits<double>::max()}) {
            const QString plain = formatPlainAmount(amount);
            // The expected length is floor(log10|x|) plus one digit, plus one for a minus sign:
            // 1e300 gives 301 characters and -1e300 gives 302.
            QCOMPARE(plain.size(), qsizetype(std::log10(std::abs(amount))) + 1 + (amount < 0));
            // mid(4) drops the UGX prefix and space; with the commas removed, the digits must
            // match the plain form exactly.
            QString digits = formatUGX(amount).mid(4);
            QCOMPARE(digits.remove(QLatin1Char(',')), plain);
            // The pattern needs one to three leading digits, then only groups of exactly three, so
            // every comma falls in place.
            QVERIFY(formatUGX(amount).contains(QRegularExpression("^UGX -?\\d{1,3}(,\\d{3})+$")));
            QVERIFY(formatUGXMillions(amount).endsWith(QLatin1String(".0M")));
        }
    }

    void plainAmount()
    {
        QCOMPARE(formatPlainAmount(450000.0), QStringLiteral("450000"));
        // No decimals are kept: 750.5 rounds up to 751.
        QCOMPARE(formatPlainAmount(750.5), QStringLiteral("751"));
    }

    void dates_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("numeric");
        QTest::addColumn<QString>("numericDateTime");
        // Day, month and hour have no leading zero, while minutes always have two digits, as in
        // 9:07.
        QTest::newRow("morning") << QDateTime(QDate(2026, 3, 5), QTime(9, 7)) << "5 Mar 2026"
                                 << "5 Mar 2026 9:07"
                                 << "5/3/2026"
                                 << "5/3/2026 9:07";
        QTest::newRow("midnight") << QDateTime(QDate(2026, 3, 5), QTime(0, 0)) << "5 Mar 2026"
                                  << "5 Mar 2026 0:00"
                                  << "5/3/2026"
                                  << "5/3/2026 0:00";
        QTest::newRow("year end") << QDateTime(QDate(2026, 12, 31), QTime(23, 59)) << "31 Dec 2026"
                                  << "31 Dec 2026 23:59"
                                  << "31/12/2026"
                                  << "31/12/2026 23:59";
        QTest::newRow("january") << QDateTime(QDate(2027, 1, 1), QTime(12, 30)) << "1 Jan 2027"
                                 << "1 Jan 2027 12:30"
                                 << "1/1/2027"
                                 << "1/1/2027 12:30";
    }
    void dates()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        QFETCH(QString, numeric);
        QFETCH(QString, numericDateTime);
        QCOMPARE(formatDate(at), date);
        // formatDate also takes a bare QDate and must give the same text.
        QCOMPARE(formatDate(at.date()), date);
        QCOMPARE(formatDateTime(at), dateTime);
        QCOMPARE(formatNumericDate(at), numeric);
        QCOMPARE(formatNumericDateTime(at), numericDateTime);
    }

    void dateTimeShowsLocalTimeOfAUtcInstant()
    {
        // Stored instants come back as UTC-based values from some paths; the
        // display must still be the local (Kampala, UTC+3) wall time.
        const QDateTime utc(QDate(2026, 3, 4), QTime(22, 30), Qt::UTC);
        QCOMPARE(formatDateTime(utc), QStringLiteral("5 Mar 2026 1:30"));
        QCOMPARE(formatDate(utc), QStringLiteral("5 Mar 2026"));
    }

    void absentDateTimeIsNever()
    {
        QCOMPARE(formatDateTime(std::nullopt), QStringLiteral("Never"));
    }

    void invalidValuesShowNothing_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::newRow("default") << QDateTime();
        // February 30 does not exist, so the whole QDateTime is invalid even though its time is
        // valid.
        QTest::newRow("invalid date, valid time") << QDateTime(QDate(2026, 2, 30), QTime(9, 7));
    }
    void invalidValuesShowNothing()
    {
        QFETCH(QDateTime, at);
        QVERIFY(!at.isValid());
        QCOMPARE(formatDate(at), QString());
        QCOMPARE(formatDate(at.date()), QString());
        QCOMPARE(formatNumericDate(at), QString());
        QCOMPARE(formatDateTime(at), QString());  // present but unreadable: not "Never"
        QCOMPARE(formatNumericDateTime(at), QString());
    }
};

QTEST_GUILESS_MAIN(TstFormats)
#include "tst_formats.moc"
