#pragma once

#include <QString>

#include <exception>

namespace kavu {

// The readable text of a caught failure: what() of a standard exception, with
// the wrapping that QtConcurrent puts around a failure on a pool thread
// (QUnhandledException, whose own text is only "std::exception") taken off.
QString errorText(const std::exception_ptr& error);

}  // namespace kavu
