#pragma once
// Calling convention and visibility of the libraries' exports. The exports
// keep the standard calling convention of 32-bit Windows; elsewhere the
// platform's own convention is the only one.
#if defined(_WIN32) && !defined(_WIN64)
#define TQ_CALL __stdcall
#else
#define TQ_CALL
#endif

#if defined(_WIN32)
#define TQ_EXPORT extern "C" __declspec(dllexport)
#else
#define TQ_EXPORT extern "C" __attribute__((visibility("default")))
#endif
