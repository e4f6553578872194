// A routine of a module class bound to the instance it runs on.
#pragma once

namespace tactorium {

class ModuleBase;

// Holds the instance and a thunk that calls the member routine on it. A routine that is
// virtual in its class is called through its overridable operation, so a derived class that
// replaces it has its own version run. Copyable, allocation-free.
template <typename... Args> class BoundRoutine {
  public:
    template <auto routine, typename Module> static BoundRoutine bind(Module& instance) {
        return BoundRoutine(instance, [](ModuleBase& base, Args... args) {
            (static_cast<Module&>(base).*routine)(args...);
        });
    }

    void operator()(Args... args) const { thunk(*target, args...); }

  private:
    using Thunk = void (*)(ModuleBase&, Args...);
    BoundRoutine(ModuleBase& instance, Thunk thunk) : target(&instance), thunk(thunk) {}

    ModuleBase* target;
    Thunk thunk;
};

} // namespace tactorium
