// Runs the library's load and unload steps when the module is mapped into a
// process and when it leaves it.
#include "vsState.h"

namespace {

struct Lifetime {
    Lifetime() { vs::lib::library_attach(); }
    ~Lifetime() { vs::lib::library_detach(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
};

// All other library state lives in function-local statics, which are built
// during attach and so outlive this object.
Lifetime lifetime;

}  // namespace
