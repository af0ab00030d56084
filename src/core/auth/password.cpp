/*
 * Hashes passwords with Argon2id into PHC strings, and checks a typed password against a stored
 * value that is either such a hash or plain text. isPasswordHash picks between the two checks by
 * the $argon2id$ prefix. The plain-text check uses a local comparison whose time depends only on
 * the lengths.
 */
#include "core/auth/password.h"

#include "core/app_error.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <argon2.h>

#include <array>

namespace kavu {

namespace {
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    // Always walks the longer input so the time depends only on the lengths.
    const qsizetype n = std::max(a.size(), b.size());
    // Different lengths start diff at 1. So "abc" against "abcd" fails even though the first three
    // bytes agree, and the shorter input is read as zeros past its end.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? uchar(a.at(i)) : 0;
        const unsigned char y = i < b.size() ? uchar(b.at(i)) : 0;
        diff |= x ^ y;
    }
    return diff == 0;
}
}  // namespace

bool isPasswordHash(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2id$"));
}

QString hashPassword(const QString& password, const Argon2Params& params)
{
    // Four quint32 words make the 16 salt bytes; fillRange counts elements, not bytes.
    std::array<quint32, kSaltBytes / sizeof(quint32)> salt{};
    QRandomGenerator::system()->fillRange(salt.data(), salt.size());

    const QByteArray pwd = password.toUtf8();
    const size_t encodedLen = argon2_encodedlen(params.iterations, params.memoryKiB, params.lanes,
                                                kSaltBytes, kHashBytes, Argon2_id);
    QByteArray encoded(qsizetype(encodedLen), '\0');
    const int rc = argon2id_hash_encoded(params.iterations, params.memoryKiB, params.lanes,
                                         pwd.constData(), size_t(pwd.size()), salt.data(),
                                         kSaltBytes, kHashBytes, encoded.data(), encodedLen);
    // Any Argon2 failure, such as a cost the library refuses, becomes an AppError carrying the
    // library's own message.
    if (rc != ARGON2_OK)
        throw AppError(QStringLiteral("Password hashing failed: %1")
                           .arg(QLatin1String(argon2_error_message(rc))));
    return QString::fromLatin1(encoded.constData());  // NUL-terminated inside the buffer
}

bool verifyPassword(const QString& password, const QString& stored)
{
    const QByteArray pwd = password.toUtf8();
    if (isPasswordHash(stored)) {
        // argon2id_verify decodes the parameters from the string and compares in constant time;
        // a malformed hash is simply no match.
        const QByteArray encoded = stored.toLatin1();
        return argon2id_verify(encoded.constData(), pwd.constData(), size_t(pwd.size())) ==
               ARGON2_OK;
    }
    // Plain-text path: an empty stored value matches only an empty password.
    return constantTimeEquals(pwd, stored.toUtf8());
}

}  // namespace kavu
