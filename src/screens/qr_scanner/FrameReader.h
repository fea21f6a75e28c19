#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace vexa {

class Camera;

// One scan tick's work: a still picture from `camera`, decoded on a worker thread so the UI keeps
// drawing. The picture's bytes are shared with the worker, not copied. The camera may be destroyed
// while the picture is awaited (it then raises PluginError); it is not touched after that wait.
QCoro::Task<std::optional<QString>> readCodeFromCamera(Camera& camera);

} // namespace vexa
