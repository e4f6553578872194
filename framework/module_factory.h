/* The one function that decides which module a plug-in file makes. The framework declares it;
 * the module library that the plug-in is built from defines it, once; every plug-in format's
 * entry (the exported `main`, or an adapter for another format) creates its instances
 * through it. */
#ifndef TACTORIUM_FRAMEWORK_MODULE_FACTORY_H
#define TACTORIUM_FRAMEWORK_MODULE_FACTORY_H

#include "host/host_request.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new instance with this callback (which may be null), in the created state; the address
 * of its record, or null when there is no memory for it. The contract of PluginEntry. */
HostRecord* TCT_CDECL createModuleInstance(HostCallback callback);

#ifdef __cplusplus
}
#endif

#endif
