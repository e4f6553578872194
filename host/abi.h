/* Calling convention and export macros of the host boundary.
 *
 * Every function that crosses the boundary (the exported entry, the record's two entries and
 * the host's callback) is cdecl. On 32-bit Windows that is stated explicitly, since a host may
 * be built with another default; elsewhere cdecl is the only convention there is. */
#ifndef TACTORIUM_HOST_ABI_H
#define TACTORIUM_HOST_ABI_H

#if defined(_WIN32) && !defined(_WIN64)
#define TCT_CDECL __cdecl
#else
#define TCT_CDECL
#endif

#if defined(_WIN32)
#define TCT_EXPORT __declspec(dllexport)
#else
#define TCT_EXPORT __attribute__((visibility("default")))
#endif

/* True in the builds where addresses are 32 bits wide and the records have the host's exact
 * layout; the layout assertions apply there. */
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
#define TCT_LAYOUT_32 1
#else
#define TCT_LAYOUT_32 0
#endif

#ifdef __cplusplus
#define TCT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TCT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#endif
