#pragma once

#include <QString>

namespace kavu {

// The state of a feature controller: idle (or done), busy, or failed with the error.
struct ControllerState {
    enum class Kind { Idle, Busy, Failed };
    Kind kind = Kind::Idle;
    QString error;

    static ControllerState idle() { return {}; }
    static ControllerState busy() { return {Kind::Busy, {}}; }
    static ControllerState failed(const QString& e) { return {Kind::Failed, e}; }
    bool operator==(const ControllerState&) const = default;
};

}  // namespace kavu
