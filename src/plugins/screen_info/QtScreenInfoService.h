#pragma once

#include "plugins/screen_info/ScreenInfoService.h"

namespace vexa {

class QtScreenInfoService : public ScreenInfoService {
public:
    QList<MonitorInfo> monitors() const override;
};

class NullScreenInfoService : public ScreenInfoService {
public:
    QList<MonitorInfo> monitors() const override { return {}; }
};

} // namespace vexa
