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
        : ValidationError(field + QStringLiteral(": ") + reason, field, reason)
    {
    }

    // A business rule the input breaks. Its sentence names what is wrong by
    // itself ("Full name is required."), so the sentence is the whole message:
    // a form that checks before saving and the operation that checks again
    // show the user the same words.
    static ValidationError rule(const QString& field, const QString& sentence)
    {
        return ValidationError(sentence, field, sentence);
    }

    QString field() const { return m_field; }
    QString reason() const { return m_reason; }

private:
    ValidationError(const QString& message, const QString& field, const QString& reason)
        : AppError(message), m_field(field), m_reason(reason)
    {
    }

    QString m_field;
    QString m_reason;
};

// SQLite found the file is not a database or its contents are damaged: not a
// lock, a permission or a newer version, which leave the file sound.
class DamagedDatabaseError : public AppError {
public:
    using AppError::AppError;
};

}  // namespace kavu
