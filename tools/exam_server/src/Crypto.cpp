/*
 * Hashes and checks passwords, makes random tokens and computes SHA-256 digests on top of OpenSSL,
 * with all binary data leaving as lower-case hex. A stored password carries its own iteration
 * count and salt, so verifyPassword repeats the derivation from the text alone. OpenSSL failures
 * are thrown as exceptions, except in verifyPassword, which turns them into false.
 */
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace vexa::server {
namespace {

// Kept modest: the demo seeds every student at start-up and on each reset.
constexpr int kIterations = 20000;
constexpr std::size_t kSaltBytes = 16;
// verifyPassword compares against this length, so changing it makes hashes already stored fail.
// The iteration count and salt size can change freely, as both are read back from the stored text.
constexpr std::size_t kHashBytes = 32;

std::string toHex(const unsigned char* data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first: 0xaf gives 'a', then 'f'.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

// Accepts only what toHex writes: upper-case digits and odd lengths throw. "4a" becomes 4 << 4 |
// 10, which is 74.
std::vector<unsigned char> fromHex(const std::string& hex)
{
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("odd hex length");
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        throw std::invalid_argument("bad hex digit");
    };
    std::vector<unsigned char> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return out;
}

std::vector<unsigned char> pbkdf2(const std::string& password, const std::vector<unsigned char>& salt, int iterations)
{
    std::vector<unsigned char> out(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                          out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace

// A fresh salt on each call means the same password gives different texts, so hashes must be
// checked with verifyPassword, not compared as strings.
std::string hashPassword(const std::string& password)
{
    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("RAND_bytes failed");
    const auto hash = pbkdf2(password, salt, kIterations);
    return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + toHex(salt.data(), salt.size()) + "$" +
           toHex(hash.data(), hash.size());
}

bool verifyPassword(const std::string& password, const std::string& stored)
{
    try {
        // The searches may run on after a miss: npos + 1 wraps to 0, and the test below rejects
        // the text before any position is used.
        const auto first = stored.find('$');
        const auto second = stored.find('$', first + 1);
        const auto third = stored.find('$', second + 1);
        if (first == std::string::npos || second == std::string::npos || third == std::string::npos ||
            stored.substr(0, first) != "pbkdf2-sha256")
            return false;
        // std::stoi throws on a missing or too large number; like bad hex, that ends in the catch
        // below as a plain mismatch.
        const int iterations = std::stoi(stored.substr(first + 1, second - first - 1));
        const auto salt = fromHex(stored.substr(second + 1, third - second - 1));
        const auto expected = fromHex(stored.substr(third + 1));
        const auto actual = pbkdf2(password, salt, iterations);
        // The size test must come first because CRYPTO_memcmp reads actual.size() bytes from both
        // buffers. Its running time does not depend on where they differ.
        return expected.size() == actual.size() && CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// The text is twice as long as the argument: 16 bytes give 32 characters.
std::string randomToken(std::size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return toHex(buf.data(), buf.size());
}

std::string sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return toHex(digest, size);
}

} // namespace vexa::server
