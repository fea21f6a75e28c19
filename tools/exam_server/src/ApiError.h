#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace vexa::server {

using Json = nlohmann::ordered_json;

// A refusal that becomes an HTTP error answer {"message": ..., "errors": ...}; message is Indonesian.
struct ApiError : std::runtime_error {
    ApiError(int status, const std::string& message, Json errors = nullptr)
        : std::runtime_error(message)
        , status(status)
        , errors(std::move(errors))
    {
    }

    Json body() const
    {
        Json out{{"message", what()}};
        if (!errors.is_null())
            out["errors"] = errors;
        return out;
    }

    int status;
    Json errors;
};

} // namespace vexa::server
