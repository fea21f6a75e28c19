#pragma once

#include "support/ExamServerProcess.h"

#include <httplib.h>

#include <string>

namespace vexa::test {

// A plain HTTP client speaking to the exam server the way the exam client does, for the server's own tests.
class StudentClient {
public:
    using Json = nlohmann::ordered_json;

    struct Answer {
        int status = 0; // 0: no answer arrived
        Json body;      // parsed JSON, or the raw text as a JSON string when it is not JSON
        httplib::Error error = httplib::Error::Success;
    };

    explicit StudentClient(const ExamServerProcess& server);

    Answer get(const std::string& path, const httplib::Headers& headers = {});
    Answer post(const std::string& path, const std::string& body, const httplib::Headers& headers = {});
    Answer post(const std::string& path, const Json& body = Json::object(), const httplib::Headers& headers = {})
    {
        return post(path, body.dump(), headers);
    }

    // Logs in by user name or NIS and keeps the token for the following requests.
    Json login(const std::string& username, const std::string& password);
    void setToken(std::string token) { _token = std::move(token); }
    const std::string& token() const { return _token; }
    // Starts the exam and keeps its exam token for the exam requests.
    Json start(std::int64_t examId);
    httplib::Headers examHeaders() const { return {{"X-Exam-Token", _examToken}}; }

private:
    Answer finish(httplib::Result result);
    httplib::Headers withToken(httplib::Headers headers) const;

    httplib::Client _client;
    std::string _token;
    std::string _examToken;
};

} // namespace vexa::test
