// Shared definitions of the core layer: export macros and the library version.
#pragma once

// Say so plainly rather than fail deep inside a header.
#if __cplusplus < 202002L
#  error "The VelDom and velcore headers need C++20 (-std=c++20)"
#endif

#if defined(_WIN32)
#  if defined(VELCORE_BUILDING)
#    define VEL_CORE_EXPORT __declspec(dllexport)
#  else
#    define VEL_CORE_EXPORT __declspec(dllimport)
#  endif
#  if defined(VELDOM_BUILDING)
#    define VEL_DOM_EXPORT __declspec(dllexport)
#  else
#    define VEL_DOM_EXPORT __declspec(dllimport)
#  endif
#else
#  define VEL_CORE_EXPORT __attribute__((visibility("default")))
#  define VEL_DOM_EXPORT __attribute__((visibility("default")))
#endif

// The version these headers belong to.
#define VELDOM_VERSION_STR "1.0.0"
#define VELDOM_VERSION_MAJOR 1
#define VELDOM_VERSION_MINOR 0
#define VELDOM_VERSION_PATCH 0

// Version of the core layer at run time, "major.minor.patch".
VEL_CORE_EXPORT const char *velCoreVersion() noexcept;
