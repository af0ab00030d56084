#pragma once

#include <QCoro/QCoroTask>

#include <memory>

namespace kavu {

class AppState;
class KAVUApp;

// Opens the database, brings member statuses up to date and only then shows
// the themed root window. Failures on the way are dropped on purpose: the root
// is always shown, and a database that cannot be opened is reported by the
// first screen action that needs it.
QCoro::Task<> startApplication(AppState& state, std::unique_ptr<KAVUApp>& window);

}  // namespace kavu
