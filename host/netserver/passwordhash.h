#pragma once
// Passwords and session tokens, from libsodium: argon2id hashes (memory-hard, salted, in
// libsodium's self-describing text form, so that stronger settings later still verify old
// hashes) and tokens from its CSPRNG. Only a token's hash is ever stored.
#include <QByteArray>
#include <QString>

namespace passwordhash {

struct TCost
{
    unsigned long long Ops = 2;        // passes over the memory
    unsigned long long MemKib = 19456; // 19 MiB
};

// False when libsodium cannot start (no entropy source).
bool Init();
// The hash of a password; empty when the memory could not be had.
QByteArray Hash(const QByteArray& password, const TCost& cost);
// Whether the password matches a stored hash (constant time in the password).
bool Verify(const QByteArray& hash, const QByteArray& password);
// A new session token: 32 random bytes as URL-safe base64 without padding (43 characters).
QByteArray NewToken();
// What the database keeps of a token: its BLAKE2b hash as hex. Tokens are random, so a fast hash
// is enough and a stolen table gives no token.
QByteArray TokenKey(const QByteArray& token);

} // namespace passwordhash
