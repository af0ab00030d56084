/*
 * Sets up one test's database world inside a temporary folder. It holds a clock pinned at
 * construction, an installation settings file holding the two initial passwords, and
 * DatabaseOptions that point the application database at both and use cheap hashing. makeDb only
 * constructs the database, openDb also runs one statement, and inspect opens a separate SQLite
 * connection for reading what the application wrote. columnSignatures turns a live table into
 * lines of text that tests compare against expectedSchema.
 */
#pragma once

// A database in a temporary folder, with installation settings, a pinned clock
// and cheap hashing, plus helpers that read the file directly.
#include "core/app_error.h"
#include "core/clock.h"
#include "core/database/app_database.h"
#include "core/database/sqlite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace kavu::test {

// The admin password holds a space, a comma, a semicolon and an equals sign, all of which the
// key=value settings line must carry through unchanged.
inline const QString kAdminPassword = QStringLiteral("Adm1n pass,with;chars=");
inline const QString kOfficerPassword = QStringLiteral("0fficer");

struct DbFixture {
    // Every path the fixture uses lies under this folder, and the folder is deleted with the
    // fixture.
    QTemporaryDir dir;
    // The same clock object goes to the database through options(), so a later setFixed on it
    // changes the database's time as well.
    std::shared_ptr<Clock> clock = std::make_shared<Clock>();

    DbFixture()
    {
        // The clock is pinned before any database exists, so timestamps written by the database
        // are repeatable.
        clock->setFixed(QDateTime(QDate(2026, 3, 5), QTime(10, 0, 0)));
        // Written at construction, so the settings exist before makeDb. A test can overwrite them
        // with writeSettings first.
        writeSettings(
            QStringLiteral(
                "# written by the installer\ninitialAdminPassword=%1\ninitialOfficerPassword=%2\n")
                .arg(kAdminPassword, kOfficerPassword));
    }

    QString dbPath() const { return dir.path() + QStringLiteral("/Documents/kavu_scheme/kavu.db"); }
    QString settingsPath() const { return dir.path() + QStringLiteral("/installation.conf"); }

    void writeSettings(const QString& text) const
    {
        QFile f(settingsPath());
        // QVERIFY returns from this void function and records a test failure if the file cannot be
        // opened. Truncate replaces any earlier text.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    QString readSettings() const
    {
        QFile f(settingsPath());
        // An unreadable or missing file gives an empty string, the same as an empty file.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    DatabaseOptions options() const
    {
        DatabaseOptions o;
        o.clock = clock;
        o.installationSettingsPath = settingsPath();
        o.hashParams = Argon2Params::cheapForTests();
        return o;
    }

    std::unique_ptr<AppDatabase> makeDb() const
    {
        // Construction alone runs no statement; openDb does that.
        return std::make_unique<AppDatabase>(dbPath(), options());
    }

    // Made and opened: the first statement has created and seeded the file.
    std::unique_ptr<AppDatabase> openDb() const
    {
        auto db = makeDb();
        // The result is discarded; the statement only forces the first use of the connection.
        db->scalar(QStringLiteral("SELECT 1"));
        return db;
    }

    // A second, independent connection to the same file.
    std::unique_ptr<SqliteConnection> inspect() const
    {
        // Each call opens a new connection, so count and userVersion open one for their own
        // statement and close it at the end of that expression.
        auto c = std::make_unique<SqliteConnection>();
        c->open(dbPath());
        return c;
    }

    qint64 count(const QString& table) const
    {
        // Table names cannot be bound as parameters, so the name is pasted into the SQL text.
        return inspect()->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
    }
    int userVersion() const
    {
        // user_version is the integer SQLite keeps in the file header.
        return int(inspect()->scalar(QStringLiteral("PRAGMA user_version")).toLongLong());
    }
    qint64 nowSecs() const { return clock->nowSecs(); }
};

inline QByteArray fileDigest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The SHA-256 of the whole file. An unopenable file gives an empty array.
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// One line per column: name, type, then nn (NOT NULL), pk, ai (AUTOINCREMENT),
// =default (the time default reads =now), unique, ref:table.column and chk (0/1 CHECK).
inline QStringList columnSignatures(SqliteConnection& db, const QString& table)
{
    // The full CREATE TABLE text, searched below for AUTOINCREMENT and for CHECK clauses.
    const QString sql =
        db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"),
                  {table})
            .toString();
    QStringList uniques;
    {
        SqliteStatement idx(db.handle(), QStringLiteral("PRAGMA index_list(\"%1\")").arg(table));
        while (idx.step()) {
            // index_list gives seq, name, unique, origin and partial. Only unique indexes whose
            // origin is "u", made by a UNIQUE constraint, are kept.
            if (idx.value(2).toLongLong() != 1 || idx.value(3).toString() != QLatin1String("u"))
                continue;
            SqliteStatement info(
                db.handle(),
                QStringLiteral("PRAGMA index_info(\"%1\")").arg(idx.value(1).toString()));
            QStringList cols;
            while (info.step())
                cols << info.value(2).toString();
            // Only single-column constraints mark a column as unique; a multi-column one marks
            // none.
            if (cols.size() == 1)
                uniques << cols.first();
        }
    }
    QHash<QString, QString> refs;
    {
        SqliteStatement fk(db.handle(),
                           QStringLiteral("PRAGMA foreign_key_list(\"%1\")").arg(table));
        while (fk.step())
            refs.insert(fk.value(3).toString(),
                        fk.value(2).toString() + QLatin1Char('.') + fk.value(4).toString());
    }
    QStringList out;
    // table_info gives cid, name, type, notnull, dflt_value and pk, read here by those positions.
    SqliteStatement st(db.handle(), QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    while (st.step()) {
        const QString name = st.value(1).toString();
        QStringList parts{name, st.value(2).toString()};
        if (st.value(3).toLongLong())
            parts << QStringLiteral("nn");
        if (st.value(5).toLongLong()) {
            parts << QStringLiteral("pk");
            // The search covers the whole table text, so a table with AUTOINCREMENT anywhere marks
            // each of its key columns with ai.
            if (sql.contains(QLatin1String("AUTOINCREMENT")))
                parts << QStringLiteral("ai");
        }
        if (!st.value(4).isNull()) {
            // The default comes back as written, quotes included, which gives "status TEXT nn
            // ='PENDING'".
            const QString def = st.value(4).toString();
            parts << QLatin1Char('=') +
                         (def.contains(QLatin1String("strftime('%s', CURRENT_TIMESTAMP)"))
                              ? QStringLiteral("now")
                              : def);
        }
        if (uniques.contains(name))
            parts << QStringLiteral("unique");
        if (refs.contains(name))
            parts << QStringLiteral("ref:") + refs.value(name);
        // The CHECK must match this exact spelling, with the name quoted and the spacing as shown,
        // or no chk is added.
        if (sql.contains(QStringLiteral("CHECK (\"%1\" IN (0, 1))").arg(name)))
            parts << QStringLiteral("chk");
        out << parts.join(QLatin1Char(' '));
    }
    return out;
}

// The nine tables as they must be, column by column, in a new file's order.
inline const QList<std::pair<QString, QStringList>>& expectedSchema()
{
    // Built once on first use. Each entry pairs a table with the lines columnSignatures should
    // produce, such as "is_active INTEGER nn =1 chk" for a NOT NULL column with default 1 and a
    // 0/1 check.
    static const QList<std::pair<QString, QStringList>> schema = {
        {"users",
         {"id INTEGER nn pk ai", "username TEXT nn", "password_hash TEXT nn", "role TEXT nn",
          "full_name TEXT nn", "is_active INTEGER nn =1 chk", "created_at INTEGER nn =now",
          "last_login_at INTEGER", "updated_at INTEGER nn =now", "synced_at INTEGER"}},
        {"members",
         {"id INTEGER nn pk ai",
          "member_id TEXT nn unique",
          "full_name TEXT nn",
          "phone TEXT",
          "national_id TEXT",
          "district TEXT nn",
          "village TEXT",
          "tier TEXT nn",
          "status TEXT nn ='PENDING'",
          "beneficiary_name TEXT",
          "beneficiary_phone TEXT",
          "beneficiary_relation TEXT",
          "enrolled_at INTEGER nn =now",
          "cover_start_date INTEGER nn",
          "cover_end_date INTEGER nn",
          "total_paid REAL nn =0.0",
          "annual_contribution REAL nn =135000.0",
          "cover_activated INTEGER nn =0 chk",
          "registered_by TEXT",
          "group_id TEXT",
          "created_at INTEGER nn =now",
          "updated_at INTEGER nn =now",
          "synced_at INTEGER"}},
        {"dependants",
         {"id INTEGER nn pk ai", "member_id INTEGER nn ref:members.id", "full_name TEXT nn",
          "relationship TEXT nn", "dob INTEGER", "gender TEXT", "created_at INTEGER nn =now",
          "updated_at INTEGER nn =now", "synced_at INTEGER"}},
        {"contributions",
         {"id INTEGER nn pk ai", "member_id INTEGER nn ref:members.id", "amount REAL nn",
          "balance_before REAL nn =0.0", "balance_after REAL nn =0.0",
          "activated_cover INTEGER nn =0 chk", "paid_at INTEGER nn",
          "receipt_number TEXT nn unique", "period_covered TEXT nn", "cover_from INTEGER nn",
          "cover_to INTEGER nn", "payment_method TEXT nn ='CASH'", "recorded_by TEXT nn",
          "notes TEXT", "created_at INTEGER nn =now", "updated_at INTEGER nn =now",
          "synced_at INTEGER"}},
        {"facilities",
         {"id INTEGER nn pk ai", "facility_code TEXT nn unique", "name TEXT nn", "district TEXT nn",
          "address TEXT", "phone TEXT", "facility_type TEXT nn", "is_active INTEGER nn =1 chk",
          "created_at INTEGER nn =now", "updated_at INTEGER nn =now", "synced_at INTEGER"}},
        {"claims",
         {"id INTEGER nn pk ai",
          "claim_ref TEXT nn unique",
          "member_id INTEGER nn ref:members.id",
          "dependant_id INTEGER",
          "claim_type TEXT nn",
          "facility_id INTEGER ref:facilities.id",
          "diagnosis TEXT",
          "amount_claimed REAL nn",
          "amount_approved REAL",
          "status TEXT nn ='PENDING'",
          "rejection_reason TEXT",
          "submitted_by TEXT nn",
          "processed_by TEXT",
          "service_date INTEGER nn",
          "submitted_at INTEGER nn =now",
          "processed_at INTEGER",
          "notes TEXT",
          "created_at INTEGER nn =now",
          "updated_at INTEGER nn =now",
          "synced_at INTEGER"}},
        {"audit_logs",
         {"id INTEGER nn pk ai", "user_id TEXT nn", "action TEXT nn", "module TEXT nn",
          "description TEXT nn", "created_at INTEGER nn =now", "updated_at INTEGER nn =now",
          "synced_at INTEGER"}},
        {"backup_logs",
         {"id INTEGER nn pk ai", "backup_type TEXT nn", "file_path TEXT", "status TEXT nn",
          "notes TEXT", "created_at INTEGER nn =now"}},
        {"scheme_settings",
         {"key TEXT nn pk", "value TEXT nn", "updated_at INTEGER nn =now", "synced_at INTEGER"}},
    };
    return schema;
}

}  // namespace kavu::test
