#pragma once

#include <stdexcept>
#include <string>

namespace vexa {

// A record read that met a value of the wrong kind. Carries the key (dotted for nested keys) so the
// caller's log line says which field the server got wrong; the record is never partly built.
class TypeError : public std::runtime_error {
public:
    TypeError(std::string key, const std::string& expected, const std::string& actual)
        : std::runtime_error("TypeError: '" + key + "' should be " + expected + ", got " + actual)
        , _key(std::move(key))
    {
    }

    const std::string& key() const { return _key; }

private:
    std::string _key;
};

} // namespace vexa
