// Shared definitions of the core layer: its export macro and its version.
#pragma once

// Say so plainly rather than fail deep inside a header.
#if __cplusplus < 202002L
#error "The VelDom and velcore headers need C++20 (-std=c++20)"
#endif

#if defined(_WIN32)
#if defined(VELCORE_BUILDING)
#define VEL_CORE_EXPORT __declspec(dllexport)
#else
#define VEL_CORE_EXPORT __declspec(dllimport)
#endif
#else
#define VEL_CORE_EXPORT __attribute__((visibility("default")))
#endif

// The version these headers belong to.
#define VELCORE_VERSION_STR "1.0.0"
#define VELCORE_VERSION_MAJOR 1
#define VELCORE_VERSION_MINOR 0
#define VELCORE_VERSION_PATCH 0

// Version of the core layer at run time, "major.minor.patch".
VEL_CORE_EXPORT const char *velCoreVersion() noexcept;
