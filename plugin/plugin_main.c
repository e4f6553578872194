/* The library's one export. It is named `main` because that is the name the host looks up.
 * It lives in C, compiled freestanding, because a hosted C or C++ compiler reserves that name
 * for the program's entry and insists on its signature. */
#include "framework/fp_environment.h"
#include "framework/module_factory.h"

/* The instance is made in the module's floating-point environment, as everything it does is. */
TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
    FpControl host;
    fpEnterModule(&host);
    HostRecord* const record = createModuleInstance(callback);
    fpLoadHostControl(&host);
    return record;
}
