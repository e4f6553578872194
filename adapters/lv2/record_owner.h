// From a record back to the host object that drives it, for the host's callback, which
// carries nothing but the record. The record leaves its reserved words to the host; the
// host object's address is kept in the first of them. A lookup is a copy of one word: it
// allocates nothing and takes no lock, so the callback may use it in the audio thread.
#pragma once

#include "host/host_record.h"

#include <cstring>

namespace tactorium::lv2 {

static_assert(sizeof(void*) <= sizeof(HostRecord::reserved8), "the host's words hold an address");

inline void setRecordOwner(HostRecord& record, void* owner) {
    std::memcpy(record.reserved8, &owner, sizeof owner);
}

inline void* recordOwner(const HostRecord& record) {
    void* owner = nullptr;
    std::memcpy(&owner, record.reserved8, sizeof owner);
    return owner;
}

} // namespace tactorium::lv2
