// The allocation functions of the Windows DLL, over the C runtime's malloc and free.
//
// The C++ runtime's nothrow operator new is built on its throwing one, so taking it brings the
// whole exception machinery into the DLL, and that machinery sets itself up when the DLL loads
// and never tears down when it unloads: its emergency pool (some 19 kB), the per-thread record
// of the exception being handled (a thread-local slot of the thread library) and two handles.
// A host that loads and unloads the file loses all of that on every cycle and runs out of
// thread-local slots after about a thousand. The library throws nothing and allocates with
// nothrow, so these six functions are all it needs; the rest of the runtime stays out.
//
// They behave as the runtime's own do for this library: a request of zero bytes still gets a
// unique address, failure answers null (the library installs no new-handler), and memory comes
// from malloc with its alignment, which covers every type the library allocates.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
