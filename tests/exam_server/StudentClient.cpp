/*
 * Sends requests to the exam server and turns each result into an Answer. Both get and post add
 * the common headers through withToken and pass the result to finish. Call login first, since it
 * stores the token that later requests carry; start stores the exam token, which callers add
 * through examHeaders.
 */
#include "StudentClient.h"

#include <stdexcept>

namespace vexa::test {

StudentClient::StudentClient(const ExamServerProcess& server)
    : _client(server.rootUrl())
{
    _client.set_connection_timeout(std::chrono::seconds(10));
    _client.set_read_timeout(std::chrono::seconds(30));
}

httplib::Headers StudentClient::withToken(httplib::Headers headers) const
{
    // Headers is a multimap, so emplace adds to the caller's entries and replaces none.
    headers.emplace("Accept", "application/json");
    headers.emplace("X-Device-Id", "test-device");
    if (!_token.empty())
        headers.emplace("Authorization", "Bearer " + _token);
    return headers;
}

StudentClient::Answer StudentClient::finish(httplib::Result result)
{
    Answer answer;
    answer.error = result.error();
    // No answer arrived: status stays 0 and body stays null.
    if (!result)
        return answer;
    answer.status = result->status;
    // With exceptions off, bad JSON gives a discarded value, and the raw text is kept instead.
    answer.body = Json::parse(result->body, nullptr, false);
    if (answer.body.is_discarded())
        answer.body = result->body;
    return answer;
}

StudentClient::Answer StudentClient::get(const std::string& path, const httplib::Headers& headers)
{
    return finish(_client.Get(ExamServerProcess::apiPath(path), withToken(headers)));
}

StudentClient::Answer StudentClient::post(const std::string& path, const std::string& body,
                                          const httplib::Headers& headers)
{
    return finish(_client.Post(ExamServerProcess::apiPath(path), withToken(headers), body, "application/json"));
}

StudentClient::Json StudentClient::login(const std::string& username, const std::string& password)
{
    const Answer answer =
        post("/auth/login", Json{{"username", username}, {"password", password}, {"device_id", "test-device"}});
    if (answer.status != 200)
        throw std::runtime_error("login failed: " + answer.body.dump());
    _token = answer.body.at("token").get<std::string>();
    return answer.body;
}

StudentClient::Json StudentClient::start(std::int64_t examId)
{
    // The std::string picks the raw overload, so the body is empty rather than "{}".
    const Answer answer = post("/ujian/" + std::to_string(examId) + "/mulai", std::string());
    if (answer.status != 200)
        throw std::runtime_error("start failed: " + answer.body.dump());
    _examToken = answer.body.at("exam_token").get<std::string>();
    return answer.body;
}

} // namespace vexa::test
