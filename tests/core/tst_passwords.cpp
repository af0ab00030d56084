/*
 * Tests password hashing and checking. hashPassword yields an Argon2id string in the PHC form,
 * with its cost and salt written inline. verifyPassword accepts only the exact password against
 * that string, and a stored value that isPasswordHash rejects is compared as plain text. The table
 * of cases runs on cheap parameters, while one test pins the default cost. Malformed hash strings
 * must fail both as hashes and as plain text.
 */
#include "core/auth/password.h"

#include <QTest>

using namespace kavu;

class TstPasswords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no parameters the default cost is used. The attempt with a trailing blank fails, so
    // nothing is trimmed before the comparison.
    void shippedDefaultIsTheStrongSetting()
    {
        const QString hash = hashPassword("s3cret");
        QVERIFY2(hash.startsWith("$argon2id$v=19$m=65536,t=3,p=4$"), qPrintable(hash));
        QVERIFY(verifyPassword("s3cret", hash));
        QVERIFY(!verifyPassword("s3cret ", hash));
    }

    // Case, blanks, non-ASCII text and length all count, so 10000 characters against 9999 fails.
    void verify_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<bool>("match");
        QTest::newRow("same") << "Kampala#2026"
                              << "Kampala#2026" << true;
        QTest::newRow("other") << "Kampala#2026"
                               << "Kampala#2027" << false;
        QTest::newRow("case counts") << "Kampala#2026"
                                     << "kampala#2026" << false;
        QTest::newRow("blanks count") << " pass word "
                                      << " pass word " << true;
        QTest::newRow("trimmed differs") << " pass word "
                                         << "pass word" << false;
        QTest::newRow("empty") << ""
                               << "" << true;
        QTest::newRow("non-ascii")
            << QString::fromUtf8("Ekyôkusooka ✓") << QString::fromUtf8("Ekyôkusooka ✓") << true;
        QTest::newRow("very long") << QString(10000, 'p') << QString(10000, 'p') << true;
        QTest::newRow("very long, one off") << QString(10000, 'p') << QString(9999, 'p') << false;
    }
    void verify()
    {
        QFETCH(QString, password);
        QFETCH(QString, attempt);
        QFETCH(bool, match);
        // Each row checks the hash path first and then the plain-text path, with the same expected
        // result.
        const QString hash = hashPassword(password, Argon2Params::cheapForTests());
        QVERIFY(isPasswordHash(hash));
        QCOMPARE(verifyPassword(attempt, hash), match);
        // A stored plain-text password is compared exactly as it stands.
        QVERIFY(!isPasswordHash(password));
        QCOMPARE(verifyPassword(attempt, password), match);
    }

    void saltMakesEveryHashDifferent()
    {
        const QString a = hashPassword("same", Argon2Params::cheapForTests());
        const QString b = hashPassword("same", Argon2Params::cheapForTests());
        // Each hash gets its own salt. After split('$') part 0 is empty, because the string starts
        // with '$', so the salt is part 4.
        QVERIFY(a != b);
        QVERIFY(verifyPassword("same", a) && verifyPassword("same", b));
        // The salt part is 16 bytes: 22 characters of unpadded Base64.
        QCOMPARE(a.split('$').at(4).size(), 22);
    }

    void verifyingUsesTheStoredParameters()
    {
        // The fields go t, m, p: {2, 19 * 1024, 1} shows as m=19456,t=2,p=1, and the hash verifies
        // with those values rather than the default cost.
        const QString cheap = hashPassword("pw", Argon2Params{2, 19 * 1024, 1});
        QVERIFY(cheap.startsWith("$argon2id$v=19$m=19456,t=2,p=1$"));
        QVERIFY(verifyPassword("pw", cheap));
    }

    void malformedHashNeverMatches_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("truncated") << "$argon2id$v=19$m=8,t=1,p=1$";
        QTest::newRow("garbage") << "$argon2id$garbage";
    }
    void malformedHashNeverMatches()
    {
        QFETCH(QString, stored);
        // Not read as plain text either: typing the stored string must not sign in.
        QVERIFY(!verifyPassword(stored, stored));
        QVERIFY(!verifyPassword("", stored));
    }
};

QTEST_GUILESS_MAIN(TstPasswords)
#include "tst_passwords.moc"
