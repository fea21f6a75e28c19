#pragma once

#include "models/TypeError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vexa::test {

inline nlohmann::ordered_json J(const char* text)
{
    return nlohmann::ordered_json::parse(text);
}

// Expects `read` to fail with a TypeError that names `key`.
template <typename Read>
void expectTypeErrorAt(Read read, const std::string& key)
{
    try {
        read();
        ADD_FAILURE() << "read did not fail";
    } catch (const vexa::TypeError& e) {
        EXPECT_EQ(e.key(), key);
    }
}

} // namespace vexa::test
