#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kavu {

// The installer-written file with the first passwords, one `name=value` per
// line. The value is everything after the first '=', taken verbatim, so a
// password may hold any character but a line break. Lines starting with '#'
// are comments.
class InstallationSettings {
public:
    static constexpr const char* kAdminPassword = "initialAdminPassword";
    static constexpr const char* kOfficerPassword = "initialOfficerPassword";

    explicit InstallationSettings(QString path) : m_path(std::move(path)) {}

    QString path() const { return m_path; }
    // Absent when the file or the line is missing, or the value is empty.
    std::optional<QString> value(const QString& name) const;
    // Rewrites the file without these settings; other lines stay as they were.
    void remove(const QStringList& names) const;

    // Where the installer puts the file: the application's configuration folder.
    static QString defaultPath();

    // What the installer does on a machine where it did not run (a package
    // is installed as root and cannot write a user's settings): when neither
    // the database nor the settings file exists, writes the file, readable by
    // this user only, with two random first passwords, and returns them as
    // the message to show once. Otherwise changes nothing and returns nothing.
    // Throws AppError when the file cannot be written.
    static std::optional<QString> writeFirstStart(const QString& settingsPath,
                                                  const QString& databasePath);

private:
    QString m_path;
};

}  // namespace kavu
