#pragma once

#include <QString>
#include <cstdint>

namespace kavu {

// Argon2id cost. The default is RFC 9106's second recommended setting; tests
// pass cheaper figures through the same interface.
struct Argon2Params {
    uint32_t iterations = 3;
    uint32_t memoryKiB = 64 * 1024;
    uint32_t lanes = 4;

    static Argon2Params strong() { return {}; }
    static Argon2Params cheapForTests() { return {1, 8, 1}; }
};

// The stored password form: Argon2id in the PHC string format with a fresh
// 16-byte random salt. Slow by design: call it off the UI thread.
QString hashPassword(const QString& password, const Argon2Params& params = Argon2Params::strong());

// True when `stored` is an Argon2id hash of `password` (recomputed with the
// stored parameters, compared in constant time), or when `stored` is not a hash
// and equals `password` exactly: a password kept in plain text by an old file.
bool verifyPassword(const QString& password, const QString& stored);

// Whether `stored` is in the hash form rather than plain text.
bool isPasswordHash(const QString& stored);

}  // namespace kavu
