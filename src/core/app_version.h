#pragma once

// The application's own version comes from one place: the project version in
// the top-level CMakeLists.txt, passed to the compiler as KAVU_VERSION.
#ifndef KAVU_VERSION
#error "KAVU_VERSION is defined by the build from the CMake project version"
#endif

namespace kavu {

inline constexpr const char* kAppVersion = KAVU_VERSION;

}  // namespace kavu
