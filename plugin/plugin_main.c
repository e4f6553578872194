/* The library's one export. It is named `main` because that is the name the host looks up.
 * It lives in C, compiled freestanding, because a hosted C or C++ compiler reserves that name
 * for the program's entry and insists on its signature. */
#include "framework/module_factory.h"

TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
    return createModuleInstance(callback);
}
