#include "vsLoader.h"

#include <list>
#include <memory>

#include "vsLog.h"

namespace vs::lib {
namespace {

std::list<std::unique_ptr<DACLibrary>>& libraries() {
    static std::list<std::unique_ptr<DACLibrary>> list;
    return list;
}

}  // namespace

std::int32_t library_count() { return static_cast<std::int32_t>(libraries().size()); }

DACLibrary* GetLib(std::int32_t number) {
    if (number < 1 || number > library_count()) {
        if (log::on()) log::write(VS_LOG_ERRO, "Invalid library index sent to GetLib()");
        return nullptr;
    }
    auto it = libraries().begin();
    std::advance(it, number - 1);
    return it->get();
}

void set_satellite_debug(DebugSink sink) {
    for (const auto& library : libraries())
        if (library->vsSetDebug) library->vsSetDebug(sink);
}

}  // namespace vs::lib
