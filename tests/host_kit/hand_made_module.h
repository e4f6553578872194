// A module written by hand on the plain boundary for the host kit's tests, as any module could
// be: M derives from HandMadeModule<M> and gives its own dispatch and process entries; create
// is its plug-in entry, and its Close deletes it.
#pragma once

#include "host/host_record.h"
#include "host/host_request.h"

namespace tactorium::testing {

template <typename M> struct HandMadeModule {
    HostRecord record{};
    HostCallback host = nullptr;

    static M& of(HostRecord* owner) { return *static_cast<M*>(owner->module); }
    static HostRecord* TCT_CDECL create(HostCallback callback) {
        auto* module = new M;
        module->host = callback;
        module->record.module = module;
        module->record.dispatchEntry = &M::dispatch;
        module->record.processEntry = &M::process;
        return &module->record;
    }
};

} // namespace tactorium::testing
