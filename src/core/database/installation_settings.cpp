/*
 * Reads, rewrites and creates a small name=value settings file. Each lookup reads the whole file
 * again; nothing is cached between calls. On a first start it writes two random passwords and
 * returns them as the text to show.
 */
#include "core/database/installation_settings.h"

#include "core/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

namespace kavu {

namespace {
QStringList readLines(const QString& path)
{
    // A file that cannot be opened reads as no lines, so a missing file looks empty to both
    // callers.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splitting on '\n' and chopping a trailing '\r' accepts both line endings; a final newline
    // yields one empty last line.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

// Comment lines and lines without '=' give a null name. The name is trimmed around '=', but the
// value after it is not.
QString nameOf(const QString& line)
{
    if (line.trimmed().startsWith(QLatin1Char('#')))
        return {};
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq).trimmed();
}
}  // namespace

std::optional<QString> InstallationSettings::value(const QString& name) const
{
    for (const QString& line : readLines(m_path)) {
        if (nameOf(line) == name) {
            // The first matching line wins. For the line "a = x", looking up "a" gives " x", with
            // its leading space.
            const QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1);
            if (value.isEmpty())
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

void InstallationSettings::remove(const QStringList& names) const
{
    if (!QFile::exists(m_path))
        return;
    QStringList kept;
    for (const QString& line : readLines(m_path)) {
        // Every line with a listed name is dropped, including repeats of the same name.
        if (!names.contains(nameOf(line)))
            kept << line;
    }
    // QSaveFile writes to a temporary file and replaces the original only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Cannot rewrite %1: %2").arg(m_path, file.errorString()));
    // Lines are joined with '\n', so a file that used "\r\n" is written back with '\n' only.
    file.write(kept.join(QLatin1Char('\n')).toUtf8());
    if (!file.commit())
        throw AppError(QStringLiteral("Cannot rewrite %1: %2").arg(m_path, file.errorString()));
}

QString InstallationSettings::defaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/installation.conf");
}

std::optional<QString> InstallationSettings::writeFirstStart(const QString& settingsPath,
                                                             const QString& databasePath)
{
    // Any of these means this is not a first start, and nothing is written.
    if (settingsPath.isEmpty() || QFile::exists(settingsPath) || QFile::exists(databasePath))
        return std::nullopt;
    const auto randomPassword = [] {
        // Twelve random bytes, filled as three 32-bit words, encode to sixteen base64 characters
        // with no padding.
        QByteArray bytes(12, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 3);
        return QString::fromLatin1(bytes.toBase64());
    };
    const QString admin = randomPassword();
    const QString officer = randomPassword();
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
    // NewOnly makes the open fail if the file appeared since the check above, so an existing file
    // is never overwritten.
    QFile file(settingsPath);
    // Readable by this user only from the moment it exists.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(
            QStringLiteral("%1=%2\n%3=%4\n")
                .arg(QLatin1String(kAdminPassword), admin, QLatin1String(kOfficerPassword), officer)
                .toUtf8()) < 0 ||
        !file.flush())
        throw AppError(QStringLiteral("The first passwords could not be written to %1: %2")
                           .arg(settingsPath, file.errorString()));
    return QStringLiteral(
               "First start: the two first accounts get these passwords. They are shown once\n"
               "and not kept in plain text; write them down and change them after signing in.\n"
               "  admin    %1\n"
               "  officer  %2\n")
        .arg(admin, officer);
}

}  // namespace kavu
