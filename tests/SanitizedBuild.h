// SanitizedBuild.h: whether the tests run under the address sanitizer.
#pragma once

// The sanitizers slow the step down many times over, so the longest runs are kept to plain builds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SanitizedBuild = true;
#else
inline constexpr bool SanitizedBuild = false;
#endif
#else
inline constexpr bool SanitizedBuild = false;
#endif
