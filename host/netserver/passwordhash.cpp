/*
 * Wraps libsodium for the server: Init has to succeed before the rest is used, Hash and Verify are
 * slow on purpose and belong off the network threads, and the token functions are quick.
 */
#include "passwordhash.h"

#include <sodium.h>

namespace passwordhash {

bool Init()
{
    // 1 means it was already started, so calling again is fine.
    return sodium_init() >= 0;
}

QByteArray Hash(const QByteArray& password, const TCost& cost)
{
    char out[crypto_pwhash_STRBYTES];
    // libsodium wants bytes: 19456 KiB become 19922944.
    if (crypto_pwhash_str_alg(out, password.constData(), size_t(password.size()), cost.Ops,
                              size_t(cost.MemKib) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QByteArray(out);
}

bool Verify(const QByteArray& hash, const QByteArray& password)
{
    // STRBYTES counts the closing zero, so a real hash is always shorter.
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                    size_t(password.size())) == 0;
}

QByteArray NewToken()
{
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    char text[sodium_base64_ENCODED_LEN(sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // Wipes the raw bytes from the stack; the text returned is the one copy meant to last.
    sodium_memzero(raw, sizeof raw);
    return QByteArray(text);
}

QByteArray TokenKey(const QByteArray& token)
{
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(token.constData()),
                       size_t(token.size()), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return QByteArray(hex);
}

} // namespace passwordhash
