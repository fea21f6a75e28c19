#pragma once

#include <string>

namespace vexa::server {

// Salted password hash in the text form "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& password, const std::string& stored);

// Random token from the OpenSSL CSPRNG, as lower-case hex of `bytes` bytes.
std::string randomToken(std::size_t bytes);

std::string sha256Hex(const std::string& data);

} // namespace vexa::server
