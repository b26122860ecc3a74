// One log line with the file open, against a bare write and flush of the same
// bytes to a file in the same folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "vsLibrary.h"
#include "vsLog.h"
#include "vsState.h"

namespace {

const std::string kText = "IO is addressable, current interface is Velospec 1200 #1";

void BM_Baseline_WriteFlush(benchmark::State& state) {
    const std::string path = vs::lib::log::program_folder() + "bench-baseline.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const std::string line = "xxxxxxxx - VERB: vsLibrary   - " + kText;
    for (auto _ : state) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fwrite("\r\n", 1, 2, file);
        std::fflush(file);
    }
    std::fclose(file);
    std::remove(path.c_str());
}
BENCHMARK(BM_Baseline_WriteFlush);

void BM_LogLine(benchmark::State& state) {
    vs::lib::library_attach();
    vs_Set_Debug_Level(4, 1);
    vs::lib::log::write(VS_LOG_VERB, "open");
    for (auto _ : state) {
        if (vs::lib::log::on()) vs::lib::log::write(VS_LOG_VERB, kText);
    }
    vs_Set_Debug_Level(0, 0);
    vs::lib::library_detach();
}
BENCHMARK(BM_LogLine);

}  // namespace
