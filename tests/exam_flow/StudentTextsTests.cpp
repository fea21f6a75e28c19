// The student reads Indonesian only: the text table holds no technical English, and what the list
// and the exam start say under the server's faults is the table's text, with the technical detail
// left to the log and the diagnostic events.
#include "FlowEnv.h"

#include "support/ExamServerProcess.h"
#include "support/RunTask.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

namespace {

// Words and marks of technical English (exception texts, parsers, HTTP clients, stack traces).
// Loanwords the texts use on purpose (server, database, log, refresh, HTTP) are not among them.
const QRegularExpression& english()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\b(should|got|string|integer|error|failed|exception|stack|expected|invalid|cannot|"
                       "unknown|null|the|of|is|not|settings|privacy|security|sqlite|json)\\b|https?://|HttpError"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

void expectIndonesian(const QString& text)
{
    EXPECT_FALSE(text.trimmed().isEmpty());
    const QRegularExpressionMatch m = english().match(text);
    EXPECT_FALSE(m.hasMatch()) << "\"" << m.captured().toStdString() << "\" in: " << text.toStdString();
}

} // namespace

TEST(StudentTexts, TheTextTableHoldsNoTechnicalEnglish)
{
    QFile table(QStringLiteral(VEXA_SOURCE_DIR "/src/base/UiTexts.h"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(table.readAll());
    // Each text literal of the table; texts split over lines are read piece by piece.
    static const QRegularExpression literal(QStringLiteral("u\"((?:[^\"\\\\]|\\\\.)*)\"_s"));
    int texts = 0;
    for (auto it = literal.globalMatch(source); it.hasNext();) {
        const QString text = it.next().captured(1);
        if (text.trimmed().isEmpty())
            continue;
        SCOPED_TRACE(text.toStdString());
        const QRegularExpressionMatch m = english().match(text);
        EXPECT_FALSE(m.hasMatch()) << m.captured().toStdString();
        ++texts;
    }
    EXPECT_GT(texts, 100);
}

TEST(StudentTexts, WhatTheListAndTheExamStartSayUnderTheServersFaultsIsIndonesian)
{
    struct Case {
        const char* name;
        std::string path;
        json fault; // on `path`; null: a dropped connection
        bool start; // the exam start, not the list
    };
    const std::string list = ExamServerProcess::apiPath("/ujian");
    const std::string start = ExamServerProcess::apiPath("/ujian/1/mulai");
    const std::vector<Case> cases = {
        {"list: 500 without a body", list, ExamServerProcess::statusFault(list, 500), false},
        {"list: a body of the wrong shape", list,
         ExamServerProcess::statusFault(list, 200, json{{"data", json::array({json{{"id", "satu"}, {"title", 5}}})}}),
         false},
        {"list: the connection drops", list, ExamServerProcess::dropFault(list), false},
        {"start: 500 without a body", start, ExamServerProcess::statusFault(start, 500), true},
        {"start: a body of the wrong shape", start,
         ExamServerProcess::statusFault(start, 200, json{{"kuis", "bukan objek"}, {"questions", "bukan daftar"}}),
         true},
        {"start: the connection drops", start, ExamServerProcess::dropFault(start), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExamServerProcess server;
        FlowEnv env(server.baseUrl());
        const Student budi = env.login(QStringLiteral("budi"), QStringLiteral("budi123"));
        server.setFault(c.fault);
        if (c.start) {
            ExamSessionProvider engine(env.sessionServices(), FlowEnv::fastTimings());
            EXPECT_FALSE(runTask(engine.start(budi.id, 1, QStringLiteral("UAS"), budi)));
            ASSERT_TRUE(engine.message().has_value());
            expectIndonesian(*engine.message());
            engine.dispose();
        } else {
            ExamListProvider provider(env.listServices());
            runTask(provider.load(budi.id, budi));
            ASSERT_TRUE(provider.errorMessage().has_value());
            expectIndonesian(*provider.errorMessage());
        }
        ASSERT_TRUE(spinUntil([&] { return env.api.diagnosticsInFlight() == 0; }));
    }
}
