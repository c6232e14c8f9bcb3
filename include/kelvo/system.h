/* What every public header needs: linkage macros and the context type. */
#ifndef KELVO_SYSTEM_H
#define KELVO_SYSTEM_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#define KX_VERSION "1.13.0"

#ifdef __cplusplus
#define KX_BEGIN_C extern "C" {
#define KX_END_C }
#else
#define KX_BEGIN_C
#define KX_END_C
#endif

/* Marks what the shared library exports. */
#if !defined(_WIN32)
#define KX_API __attribute__((visibility("default")))
#elif defined(KX_BUILDING_LIBRARY)
#define KX_API
#else
#define KX_API __declspec(dllimport)
#endif

#ifdef _MSC_VER
#define KX_NORETURN __declspec(noreturn)
#else
#define KX_NORETURN __attribute__((noreturn))
#endif

/* The first argument of nearly every function; see context.h. */
typedef struct kx_context kx_context;

#endif
