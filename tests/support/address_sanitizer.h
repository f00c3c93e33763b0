#pragma once
// UNDER_ADDRESS_SANITIZER is defined in a build under AddressSanitizer,
// whose own memory a test of the process's memory would measure.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif
