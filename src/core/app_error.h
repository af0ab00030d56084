#pragma once

#include <QString>
#include <stdexcept>

namespace kavu {

// Every failure that reaches the user is one of these: its message is shown as is.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A change set refused before any SQL ran; names the record field at fault.
class ValidationError : public AppError {
public:
    ValidationError(const QString& field, const QString& reason)
        : AppError(field + QStringLiteral(": ") + reason), m_field(field), m_reason(reason) {}
    QString field() const { return m_field; }
    QString reason() const { return m_reason; }

private:
    QString m_field;
    QString m_reason;
};

}  // namespace kavu
