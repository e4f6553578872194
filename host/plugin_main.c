/* The library's one export. It is named `main` because that is the name the host looks up;
 * it lives in C because C++ reserves that name for the program's entry. */
#include "host/entry.h"

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmain"
#endif

TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
    return createModuleInstance(callback);
}
