#pragma once

#include "providers/ExamSecurityMixin.h"

#include <QStringList>

namespace vexa::test {

// The exam watch as the exam screen carries it, keeping the violations it raises.
class RecordingWatch : public ExamSecurityMixin {
public:
    using ExamSecurityMixin::ExamSecurityMixin;
    QStringList raised;

protected:
    void onViolationDetected(const QString& type) override { raised.append(type); }
};

} // namespace vexa::test
