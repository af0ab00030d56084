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

private:
    QString m_path;
};

}  // namespace kavu
