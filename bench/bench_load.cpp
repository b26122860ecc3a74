// Loading the library with the dummy satellite beside the program (load,
// satellite scan, settings file, one vs_Query_IO, unload), against a bare
// load and unload of the same modules.
//
// The library scans the folder of the program that loads it, so this program
// copies itself and the dummy into a folder of their own and runs there.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vsLibrary.h"
#include "vsPlatform.h"

namespace fs = std::filesystem;

namespace {

std::string g_library;  // full path of libvsLibrary
std::string g_dummy;    // full path of the dummy beside this program

using QueryIO = vs_Result (*)(uint32_t, char*, uint32_t);

void BM_Baseline_LoadModules(benchmark::State& state) {
    for (auto _ : state) {
        vsp::Module dummy = vsp::load_module(g_dummy);
        benchmark::DoNotOptimize(dummy);
        vsp::free_module(dummy);
    }
}
BENCHMARK(BM_Baseline_LoadModules);

void BM_LoadScanQueryUnload(benchmark::State& state) {
    char names[512];
    for (auto _ : state) {
        vsp::Module library = vsp::load_module(g_library);
        auto query = reinterpret_cast<QueryIO>(vsp::module_symbol(library, "vs_Query_IO"));
        if (!query || query(0, names, sizeof names) != 0 || std::strncmp(names, "1200 Line", 9) != 0) {
            state.SkipWithError("the dummy was not listed");
            break;
        }
        vsp::free_module(library);
    }
}
BENCHMARK(BM_LoadScanQueryUnload);

}  // namespace

int main(int argc, char** argv) {
    const fs::path exe(vsp::executable_path());
    const fs::path build = exe.parent_path().parent_path();
    g_library = (exe.parent_path() / (std::string("libvsLibrary") + vsp::module_suffix())).string();
    const std::string dummy_file = std::string("vsDACDummy") + vsp::module_suffix();

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args.back() != "--in-own-folder") {
        const fs::path folder = fs::temp_directory_path() / "vs-bench-load";
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy_file(exe, folder / exe.filename());
        fs::copy_file(build / "satellites" / dummy_file, folder / dummy_file);
        std::ofstream(folder / "library-path.txt") << g_library;
        args.push_back("--in-own-folder");
        const int rc = vsp::run_process((folder / exe.filename()).string(), args);
        fs::remove_all(folder);
        return rc;
    }
    std::ifstream(exe.parent_path() / "library-path.txt") >> g_library;
    g_dummy = (exe.parent_path() / dummy_file).string();
    argc -= 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
