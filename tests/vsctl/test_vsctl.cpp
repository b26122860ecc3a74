// vsctl as a user runs it: the real program in a folder of its own with the
// satellites a case needs (the dummy, the recording satellite, the USB
// satellite over the simulated controller), through the shell, reading what
// it prints, what it writes and what the recording satellite received.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vsFreshProgram.h"
#include "vsPlatform.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

#ifdef _WIN32
const std::string kExe = ".exe";
#else
const std::string kExe;
#endif

// Goes two levels up from the running test, <build>/bin/<test>, so the test program has to stay in
// the build's bin folder.
fs::path build_folder() { return fs::path(vsp::executable_path()).parent_path().parent_path(); }

// A file that cannot be opened reads as an empty string, so a missing call record looks like one
// with no calls. Binary mode keeps the bytes as written, CR included.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final newline adds no empty last line, while empty lines in between are kept: "a\r\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string without_cr(std::string text) {
    std::erase(text, '\r');
    return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// With position 0 as its limit, rfind can match only at the very start and does not search the
// rest of the text.
bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// What one run left behind. Outside Windows a status of -1 means that the shell did not exit
// normally, which no expected status in these tests equals.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A program folder holding vsctl, the named satellites and the given files.
class Folder {
public:
    // `name`: the program folder's own name, inside the temporary folder.
    explicit Folder(const std::vector<std::string>& satellites,
                    const std::vector<std::pair<std::string, std::string>>& files = {}, const std::string& name = {})
        : dir_(name.empty() ? temp_.path : temp_.path / name) {
        fs::create_directories(dir_);
        const fs::path bin = build_folder() / "bin";
        fs::copy_file(bin / ("vsctl" + kExe), dir() / ("vsctl" + kExe));
#ifdef _WIN32
        fs::copy_file(bin / "vsLibrary.dll", dir() / "vsLibrary.dll");
#endif
        for (const std::string& name : satellites) {
            const std::string file = name + vsp::module_suffix();
            // A satellite is expected in one of the two folders only: copy_file refuses an
            // existing target, so a second find would throw.
            for (const char* from : {"satellites", "test-satellites"})
                if (fs::exists(build_folder() / from / file)) fs::copy_file(build_folder() / from / file, dir() / file);
            // A failed expectation in a constructor does not stop the test, so the file name is
            // printed here to explain the failures that follow.
            EXPECT_TRUE(fs::exists(dir() / file)) << file;
        }
        // Written as binary, so CR LF, byte-order marks and bytes that are not UTF-8 reach vsctl
        // unchanged. Each temporary stream closes its file at the end of its statement, before a
        // run can read it.
        for (const auto& [name, content] : files) std::ofstream(dir() / name, std::ios::binary) << content;
    }

    const fs::path& dir() const { return dir_; }
    std::string text(const std::string& name) const { return read_text(dir() / name); }

    // The simulated USB controllers stand in for the D2XX driver.
    void use_simulator() {
#ifdef _WIN32
        // Windows looks in the program's own folder when a DLL is loaded by its bare name, so a
        // copy beside vsctl.exe is found.
        fs::copy_file(build_folder() / "ftdisim" / "FTD2XX.dll", dir() / "FTD2XX.dll");
#else
        // Assigns, whereas set_environment() appends, so a test that needs both has to call this
        // one first. The closing space separates the assignment from the program name that
        // follows.
        environment_ = "LD_LIBRARY_PATH=" + quote((build_folder() / "ftdisim").string()) + " ";
#endif
    }

    // Every call the recording satellite received, in order.
    std::vector<std::string> calls() const { return lines_of(text(std::string("vsDACRecorder") + vsp::module_suffix() + ".calls")); }

    // Runs vsctl to its end with the folder as current directory, so relative names such as
    // scan.csv land there. On POSIX {"list", "--json"} becomes cd '<dir>' && ./vsctl 'list'
    // '--json' with both outputs redirected. Each run overwrites vsctl.out and vsctl.err, which
    // finish() reads back.
    Outcome vsctl(const std::vector<std::string>& args) const {
        std::string command = "vsctl" + kExe;
        for (const std::string& a : args) command += " " + quote(a);
#ifdef _WIN32
        // The /d lets cd change the drive as well, as the temporary folder may be on another one
        // than the build.
        command = "cd /d " + quote(dir().string()) + " && " + command + " >vsctl.out 2>vsctl.err";
#else
        command = "cd " + quote(dir().string()) + " && " + environment_ + "./" + command + " >vsctl.out 2>vsctl.err";
#endif
        return finish(std::system(command.c_str()));
    }

#ifndef _WIN32
    // Runs a scan in the background, sends it `signal` once the CSV file
    // holds `rows` steps, and waits for it.
    Outcome interrupted_scan(const std::vector<std::string>& args, const char* signal, int rows) const {
        std::string command = "./vsctl";
        for (const std::string& a : args) command += " " + quote(a);
        // cd ends with "|| exit 99;" and not "&&": the trailing & would otherwise put the whole
        // chain into a background subshell, and $! would be that subshell's id instead of vsctl's.
        // The loop also ends when vsctl dies early. The header counts as a line, so with rows = 3
        // the signal goes out at 4 lines. The final wait makes vsctl's status the script's own.
        const std::string script = "cd " + quote(dir().string()) + " || exit 99; " + environment_ + command +
                                   " >vsctl.out 2>vsctl.err & pid=$!; "
                                   "while kill -0 $pid 2>/dev/null && [ \"$(cat scan.csv 2>/dev/null | wc -l)\" -le " +
                                   std::to_string(rows) + " ]; do sleep 0.05; done; kill -" + signal +
                                   " $pid; wait $pid";
        return finish(std::system(script.c_str()));
    }

    // Runs vsctl with its standard output read by `head -n lines`, which
    // then closes the pipe.
    Outcome piped(const std::vector<std::string>& args, int lines) const {
        std::string command = "./vsctl";
        for (const std::string& a : args) command += " " + quote(a);
        // A pipeline reports the status of its last command, here head, so the braces save vsctl's
        // own status to a file while its output goes down the pipe.
        const std::string script = "cd " + quote(dir().string()) + " || exit 99; { " + environment_ + command +
                                   " 2>vsctl.err; echo $? >vsctl.status; } | head -n " + std::to_string(lines) +
                                   " >vsctl.out";
        Outcome o = finish(std::system(script.c_str()));
        // Replaces the status finish() took from the pipeline by the one vsctl ended with.
        o.status = std::atoi(text("vsctl.status").c_str());
        return o;
    }
#endif

private:
    static std::string quote(const std::string& text) {
#ifdef _WIN32
        // Nothing is escaped here, so on Windows the arguments must not contain a double quote.
        return "\"" + text + "\"";
#else
        std::string quoted = "'";
        // Nothing is special inside single quotes except the quote itself, which has to close the
        // string, appear escaped and open it again: it's becomes 'it'\''s'.
        for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
#endif
    }

    Outcome finish(int system_status) const {
        Outcome o;
#ifdef _WIN32
        o.status = system_status;
#else
        // On POSIX std::system gives a wait status, from which the exit code must be extracted;
        // comparing it directly would see 256 for an exit code of 1.
        o.status = WIFEXITED(system_status) ? WEXITSTATUS(system_status) : -1;
#endif
        o.out = without_cr(text("vsctl.out"));
        o.err = without_cr(text("vsctl.err"));
        return o;
    }

    // Must stay declared before dir_, whose initializer uses its path; members are initialized in
    // order of declaration.
    vs::test::TempFolder temp_;
    fs::path dir_;
    // Either empty or NAME=value words each followed by a space, since the command lines put it
    // directly before the program.
    std::string environment_;

public:
#ifndef _WIN32
    // NAME=value words put before vsctl on its command line.
    void set_environment(const std::string& assignments) { environment_ += assignments + " "; }
#endif
};

// In the order vsctl lists them: the list test compares the whole output, and other tests take the
// first and last entries as the first and last interface.
const std::vector<std::string> kDummyNames = {
    "1200 Line Dummy Velospec", "1400 Line Dummy Velospec", "1600 Line Dummy Velospec", "1800 Line Dummy Velospec",
    "2000 Line Dummy Velospec", "2200 Line Dummy Velospec", "2400 Line Dummy Velospec", "2600 Line Dummy Velospec"};

// A setting file that leaves the instrument alone when an interface closes.
const std::pair<std::string, std::string> kCloseOnly = {
    "vsLibrary.ini", "[INTERFACE]\nZeroOnInterfaceClose=0\nCloseAllShuttersOnInterfaceClose=0\n"};

// The recording satellite's settings, named after its module file, vsDACRecorder.so.cfg where
// modules end in .so. The tests use it to choose interface names, a failing initialization, driver
// errors and the time a move takes.
std::string recorder_cfg_name() { return std::string("vsDACRecorder") + vsp::module_suffix() + ".cfg"; }

// The CSV file's rows as fields.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines_of(text)) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        // getline reports no field after a final comma, so "a,b," would give two fields; the empty
        // third one is added here. Without it a row whose last value is missing would seem too
        // short.
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// Keeps the order of the record, so the k-th result can be compared with the k-th step of a scan
// or run.
std::vector<std::string> calls_starting(const std::vector<std::string>& calls, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& c : calls)
        if (starts_with(c, start)) found.push_back(c);
    return found;
}

// The value printed after `label` on its line of the move report.
std::string reported(const std::string& out, const std::string& label) {
    for (const std::string& line : lines_of(out))
        if (starts_with(line, "  " + label)) {
            // Skips the two spaces and the label; >> then passes over the padding and stops at the
            // next space, leaving out what follows the number. The value stays text, so it can be
            // compared digit for digit with what the satellite recorded.
            std::stringstream in(line.substr(2 + label.size()));
            std::string value;
            in >> value;
            return value;
        }
    return {};
}

TEST(VsctlList, FreeInterfacesAsTextAndJson) {
    const Folder dummy({"vsDACDummy"});
    const Outcome text = dummy.vsctl({"list"});
    EXPECT_EQ(text.status, 0) << text.err;
    std::string expected_text;
    Json expected_json{{"interfaces", Json::array()}};
    // Both expectations grow from the same names, so text and JSON must agree on names and order.
    for (const std::string& name : kDummyNames) {
        expected_text += name + "\n";
        expected_json["interfaces"].push_back({{"name", name}});
    }
    EXPECT_EQ(text.out, expected_text);

    const Outcome json = dummy.vsctl({"list", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    // Compared as parsed values, so spacing and line breaks in the JSON do not matter.
    EXPECT_EQ(Json::parse(json.out), expected_json);

    // The log goes to standard error, so the JSON can be piped on; listing
    // asks for no name beyond the last; --timestamps stamps the lines.
    const Outcome logged = dummy.vsctl({"--log", "--level", "4", "--timestamps", "list", "--json"});
    EXPECT_EQ(logged.status, 0) << logged.err;
    // Logging must not change a byte of standard output, or a program reading the JSON would
    // break.
    EXPECT_EQ(logged.out, json.out);
    EXPECT_TRUE(contains(logged.err, " - INFO")) << logged.err;
    EXPECT_FALSE(contains(logged.err, "ERRO")) << logged.err;
    // Checks the layout of a line such as "12:34:56.789 - INFO": colons at 2 and 5, a point at 8,
    // and " - " at 12 to 14, so the level starts at 15.
    for (const std::string& line : lines_of(logged.err))
        EXPECT_TRUE(line.size() > 15 && line[2] == ':' && line[5] == ':' && line[8] == '.' &&
                    line.substr(12, 3) == " - ")
            << line;

    // Names come from devices: JSON escapes what it must, and takes bytes
    // that are not UTF-8 as Latin-1.
    const Folder recorder({"vsDACRecorder"}, {{recorder_cfg_name(), "names=Say \"hi\",Back\\slash,Caf\xE9\n"}});
    const Outcome odd = recorder.vsctl({"list", "--json"});
    EXPECT_EQ(odd.status, 0) << odd.err;
    // The parser throws on invalid UTF-8 and on unescaped quotes, so parsing is part of the check.
    // The single byte E9 has to arrive as the character U+00E9.
    EXPECT_EQ(Json::parse(odd.out),
              (Json{{"interfaces", {{{"name", "Say \"hi\""}}, {{"name", "Back\\slash"}}, {{"name", "Caf\u00e9"}}}}}));
}

#ifndef _WIN32
// Under Wine the same is tried with the programs as shipped
// (tests/windows/check_unicode_paths.sh).
TEST(VsctlFolders, WorkFromAFolderNamedOutsideAscii) {
    // Mixes a letter outside Latin-1, a space and Chinese characters, so neither a one-byte code
    // page nor unquoted splitting at spaces would get the path through.
    const std::string name = "Łukasz 测试";
    const Folder folder({"vsDACDummy"}, {{"vsLibrary.ini", "[INTERFACE]\nDebugLevel=4\n"}}, name);
    std::ofstream(folder.dir() / ("程序 " + name + ".txt"), std::ios::binary) << "450,5,5,20\n500,5,5,20\n";

    const Outcome listed = folder.vsctl({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(contains(listed.out, kDummyNames[0])) << listed.out;
    EXPECT_TRUE(contains(folder.text("vsLibrary.txt"), name + "/vsDACDummy.so")) << "the log names the satellite";
    // The settings file given above has no Interfaces0 entry, so finding one shows that the run
    // wrote it, with the folder's name intact.
    EXPECT_TRUE(contains(folder.text("vsLibrary.ini"), "Interfaces0=" + folder.dir().string() + "/vsDACDummy.so"))
        << folder.text("vsLibrary.ini");

    // The name now also passes through the command line, as the program file's argument. --for
    // ends a run that would otherwise repeat its two steps.
    const Outcome ran = folder.vsctl({"run", kDummyNames[0], "程序 " + name + ".txt", "--for", "0.1"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(contains(ran.out, "run: ")) << ran.out;
}
#endif

TEST(VsctlList, AllShowsSatelliteCalibrationAndLimits) {
    const Folder dummy({"vsDACDummy"});
    const Outcome text = dummy.vsctl({"list", "--all"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "1200 Line Dummy Velospec\n  satellite   vsDACDummy, handle 0x")) << text.out;
    EXPECT_TRUE(contains(text.out, "  grating     1200 lines/mm, 0.132885 to 4.792537 V\n"
                                   "  wavelength  300 to 800 nm\n"
                                   "  in slit     0 to 38 nm, driven\n"
                                   "  out slit    0 to 31 nm, driven\n"))
        << text.out;
    // Six lines for each interface: its name, satellite, grating, wavelength, in slit and out
    // slit. With eight dummies that makes 48, so an extra or missing line anywhere fails.
    EXPECT_EQ(lines_of(text.out).size(), 6 * kDummyNames.size());

    const Outcome json = dummy.vsctl({"list", "--all", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const Json last = Json::parse(json.out)["interfaces"].back();
    EXPECT_EQ(last["name"], "2600 Line Dummy Velospec");
    EXPECT_EQ(last["satellite"], (Json{{"id", 1}, {"module", "vsDACDummy"}}));
    EXPECT_EQ(last["grating_lines"], 2600);
    EXPECT_EQ(Json::parse(json.out)["interfaces"][0]["in_slit"],
              (Json{{"bandwidth_nm", {{"min", 0}, {"max", 38}}}, {"driven", true}}));

    // An interface that does not open shows the library's code and message.
    const Folder failing({"vsDACRecorder"}, {{recorder_cfg_name(), "names=Broken\ninit_result=4353\n"}});
    const Outcome broken = failing.vsctl({"list", "--all", "--json"});
    // Status 1 is for a failure while working, and the error still comes as JSON in the
    // interface's place. A name that matches no interface, below, gives status 2 as other bad
    // input does.
    EXPECT_EQ(broken.status, 1);
    const Json error = Json::parse(broken.out)["interfaces"][0]["error"];
    EXPECT_EQ(error["call"], "vs_Open_IO(\"Broken\")");
    EXPECT_EQ(error["code"], 4353);
    EXPECT_EQ(error["name"], "vs_Err_IO_Init_Failed");
    EXPECT_EQ(error["message"], "The specified i/o interface could not be initiated.");

    // info --json says why when there is no interface to show.
    const Outcome info = failing.vsctl({"info", "Nobody", "--json"});
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(Json::parse(info.out)["interface"], nullptr);
    EXPECT_TRUE(starts_with(Json::parse(info.out)["error"]["message"], "no interface named \"Nobody\""));
}

TEST(VsctlInfo, TakesTheSettingsFilesDefaultInterface) {
    struct Case {
        const char* ini;
        const char* chosen;
    };
    // The second row also shows that section and key names match in lower case. The third falls
    // back to Recorder A, the first interface, because its INTERFACE section gives no name.
    const Case cases[] = {
        {"[INTERFACE]\nName=Recorder B\n", "Recorder B"},
        {"[card]\ndata=Recorder B\n", "Recorder B"},
        // An INTERFACE section replaces CARD's name, even by none.
        {"[CARD]\nData=Recorder B\n[INTERFACE]\nDebugLevel=0\n", "Recorder A"},
    };
    for (const Case& c : cases) {
        const Folder f({"vsDACRecorder"}, {{"vsLibrary.ini", c.ini}});
        const Outcome o = f.vsctl({"info"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(contains(o.out, "settings file: " + (f.dir() / "vsLibrary.ini").string() + "\n")) << o.out;
        EXPECT_TRUE(contains(o.out, std::string("\n") + c.chosen + "\n  satellite   satellite 7, handle 0x")) << o.out;
        // Compares the whole list, so initializing a second interface on the way to the chosen one
        // would fail too.
        EXPECT_EQ(calls_starting(f.calls(), "IInit"), std::vector<std::string>{std::string("IInit ") + c.chosen});
    }
}

TEST(VsctlMove, PrintsTheVoltagesTheSatelliteReceives) {
    const Folder f({"vsDACRecorder"});
    const Outcome o = f.vsctl({"move", "Recorder B", "550", "2", "3"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string grating = reported(o.out, "grating"), in = reported(o.out, "in slit"),
                      out = reported(o.out, "out slit");
    ASSERT_FALSE(grating.empty()) << o.out;
    const auto sets = calls_starting(f.calls(), "ISet_Params");
    ASSERT_FALSE(sets.empty());
    // The report prints grating, in slit, out slit, but the satellite receives in slit, grating,
    // out slit, hence the changed order.
    EXPECT_EQ(sets.front(), "ISet_Params Recorder B " + in + " " + grating + " " + out);
    // Then closed as the settings say: by default zeroed and shut.
    const auto calls = f.calls();
    EXPECT_EQ(calls.back(), "IClose Recorder B");
    // One call is the move itself and the other the zeroing on close. With kCloseOnly there would
    // be just the first.
    EXPECT_EQ(sets.size(), 2u);
}

TEST(VsctlMove, WaitsForReadyWithinTheTimeout) {
    struct Case {
        const char* satellite;
        std::vector<std::string> args;
        int status;
        const char* text;
    };
    // No interface is named in either row, so vsctl takes the default one and reads 600 as the
    // wavelength.
    const Case cases[] = {
        {"vsDACDummy", {"move", "600", "--wait"}, 0, "ms until ready"},
        // The recording satellite never reports its exit slit ready.
        {"vsDACRecorder", {"move", "600", "--wait", "--timeout", "0.2"}, 1, "was not ready after 0.2 s"},
    };
    for (const Case& c : cases) {
        const Folder f({c.satellite});
        const Outcome o = f.vsctl(c.args);
        EXPECT_EQ(o.status, c.status) << c.satellite << "\n" << o.out << o.err;
        // Searches both outputs together, since the ready time and the timeout message need not
        // come on the same stream.
        EXPECT_TRUE(contains(o.out + o.err, c.text)) << c.satellite << "\n" << o.out << o.err;
    }
}

TEST(VsctlScan, StepsInOrderAndWritesTheCsv) {
    struct Case {
        std::vector<std::string> range;
        std::vector<std::string> wavelengths;
    };
    // The second row counts down: 510, 506, 502, and the next step, 498, would pass 500. The scan
    // ends at 502 and does not add the end point.
    const Case cases[] = {
        {{"500", "510", "--step", "5"}, {"500.0000", "505.0000", "510.0000"}},
        {{"510", "500", "--step", "4"}, {"510.0000", "506.0000", "502.0000"}},  // 500 is off the grid
    };
    for (const Case& c : cases) {
        // kCloseOnly keeps the zeroing out of the record; otherwise there would be one ISet_Params
        // more than there are steps.
        const Folder f({"vsDACRecorder"}, {kCloseOnly});
        std::vector<std::string> args = {"scan", "Recorder A"};
        args.insert(args.end(), c.range.begin(), c.range.end());
        args.insert(args.end(), {"--dwell", "1", "--csv", "scan.csv"});
        const Outcome o = f.vsctl(args);
        ASSERT_EQ(o.status, 0) << o.err;

        const auto rows = csv_rows(f.text("scan.csv"));
        ASSERT_EQ(rows.size(), c.wavelengths.size() + 1);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"step", "wavelength_nm", "grating_V", "in_slit_V", "out_slit_V",
                                                      "settle_ms", "late_ms"}));
        const auto sets = calls_starting(f.calls(), "ISet_Params");
        ASSERT_EQ(sets.size(), c.wavelengths.size());
        for (std::size_t k = 0; k < c.wavelengths.size(); ++k) {
            const auto& row = rows[k + 1];
            ASSERT_EQ(row.size(), 7u);
            EXPECT_EQ(row[0], std::to_string(k + 1));
            EXPECT_EQ(row[1], c.wavelengths[k]);
            // The CSV columns are grating, in slit, out slit, so fields 3, 2 and 4 give the order
            // in which the satellite gets them. Equal text means that the file holds the voltages
            // actually sent.
            EXPECT_EQ(sets[k], "ISet_Params Recorder A " + row[3] + " " + row[2] + " " + row[4]);
            EXPECT_EQ(row[5], "") << "the recording satellite is never ready";
            EXPECT_GE(std::atof(row[6].c_str()), 0.0);
            EXPECT_TRUE(contains(o.out, "step " + std::to_string(k + 1) + "/" + std::to_string(c.wavelengths.size()) +
                                            "  " + c.wavelengths[k] + " nm"))
                << o.out;
        }
    }

    // The dummy settles within a generous dwell: every step has its time.
    const Folder dummy({"vsDACDummy"});
    const Outcome o = dummy.vsctl({"scan", "500", "502", "--dwell", "30", "--csv", "scan.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto rows = csv_rows(dummy.text("scan.csv"));
    // Without --step the scan moves by 1 nm, so 500 to 502 makes three steps, and the header is
    // the fourth row.
    ASSERT_EQ(rows.size(), 4u);
    // atof gives 0 for an empty field, so this fails for a step without a settle time as well as
    // for a time of zero.
    for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_GT(std::atof(rows[k][5].c_str()), 0.0) << k;
}

TEST(VsctlScan, CtrlCStopsAndClosesAsTheSettingsSay) {
#ifdef _WIN32
    GTEST_SKIP() << "signals are sent from a POSIX shell";
#else
    struct Case {
        const char* signal;
        std::vector<std::pair<std::string, std::string>> files;
        int status;
        std::vector<std::string> close;  // the calls that end the record, by their start
    };
    // The statuses are 128 plus the signal's number: 2 for INT, 15 for TERM, 1 for HUP. A shell
    // reports the same for a program the signal simply killed, so the closing calls are what prove
    // an orderly stop. The first row has no settings file and therefore expects the full closing
    // sequence: zero, shut both slits, shut the grating, close.
    const Case cases[] = {
        {"INT", {}, 130,
         {"ISet_Params Recorder A", "IShut_Both_Slits Recorder A 1", "IShut_Grating Recorder A 1", "IClose Recorder A"}},
        {"TERM", {kCloseOnly}, 143, {"IClose Recorder A"}},
        {"HUP", {kCloseOnly}, 129, {"IClose Recorder A"}},
    };
    for (const Case& c : cases) {
        const Folder f({"vsDACRecorder"}, c.files);
        // 300 to 800 nm in steps of 1 nm at 50 ms each lasts about 25 s, so the signal arrives
        // well before the scan could end by itself. A POSIX shell without job control starts
        // background programs with INT ignored, so the INT row needs vsctl to install its own
        // handler regardless.
        const Outcome o = f.interrupted_scan({"scan", "Recorder A", "300", "800", "--dwell", "50", "--csv", "scan.csv"},
                                             c.signal, 3);
        EXPECT_EQ(o.status, c.status) << c.signal << "\n" << o.err;
        EXPECT_TRUE(contains(o.err, "vsctl: scan stopped after ")) << o.err;

        // Every step sent is in the file, each line whole.
        const auto rows = csv_rows(f.text("scan.csv"));
        // The header and the three steps interrupted_scan() waited for; steps made before the
        // signal took effect may add more.
        ASSERT_GE(rows.size(), 4u);
        for (const auto& row : rows) EXPECT_EQ(row.size(), 7u);
        const auto calls = f.calls();
        ASSERT_GE(calls.size(), c.close.size());
        // With the default settings the last ISet_Params is the zeroing on close and not a step,
        // so it is left out of the count.
        const std::size_t scan_sets = calls_starting(calls, "ISet_Params").size() - (c.files.empty() ? 1 : 0);
        EXPECT_EQ(scan_sets, rows.size() - 1);
        // Aligns the expected calls with the end of the record: with 10 calls and 4 expected, k =
        // 0 looks at call 6.
        for (std::size_t k = 0; k < c.close.size(); ++k)
            EXPECT_TRUE(starts_with(calls[calls.size() - c.close.size() + k], c.close[k]))
                << c.signal << ": " << calls[calls.size() - c.close.size() + k];
    }
#endif
}

TEST(VsctlScan, OutputThatCannotBeWrittenStopsTheScanAndClosesTheInterface) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full and a POSIX shell";
#else
    // A full device: the header is refused before the interface opens; a
    // full disk mid-scan is the same write failing later.
    const Folder full({"vsDACRecorder"}, {kCloseOnly});
    // Every write to /dev/full fails with "No space left on device", which gives a full disk
    // without filling one.
    const Outcome o = full.vsctl({"scan", "Recorder A", "500", "510", "--dwell", "1", "--csv", "/dev/full"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(contains(o.err, "vsctl: writing /dev/full failed after step 0: No space left on device")) << o.err;
    EXPECT_TRUE(calls_starting(full.calls(), "ISet_Params").empty());

    // A reader that goes away mid-scan (| head -3): SIGPIPE's status, after
    // closing the interface.
    const Folder pipe({"vsDACRecorder"}, {kCloseOnly});
    // The scan has 501 steps, while head leaves after 3 lines, so later writes meet a closed pipe.
    const Outcome piped = pipe.piped({"--log", "scan", "Recorder A", "300", "800", "--dwell", "5"}, 3);
    // 128 plus 13, the number of SIGPIPE, as a shell would report it. Dying from the signal itself
    // would give the same status but no IClose, which is checked below.
    EXPECT_EQ(piped.status, 141) << piped.err;
    EXPECT_EQ(lines_of(piped.out).size(), 3u);
    EXPECT_TRUE(contains(piped.err, "vsctl: writing standard output failed after step ")) << piped.err;
    const auto calls = pipe.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "IClose Recorder A");
    // Far below the 501 steps of the full scan, with room for steps made before the closed pipe is
    // noticed.
    EXPECT_LT(calls_starting(calls, "ISet_Params").size(), 100u);
#endif
}

TEST(VsctlScan, CsvOnStandardOutputAndExistingFilesKeptUnlessForced) {
    const Folder f({"vsDACRecorder"}, {kCloseOnly, {"scan.csv", "keep me\n"}});
    // With "-" the CSV has standard output to itself, and the progress and summary move to
    // standard error. Otherwise csv_rows would count progress lines as rows.
    const Outcome o = f.vsctl({"scan", "Recorder A", "500", "502", "--dwell", "1", "--csv", "-"});
    EXPECT_EQ(o.status, 0) << o.err;
    const auto rows = csv_rows(o.out);
    ASSERT_EQ(rows.size(), 4u) << o.out;
    EXPECT_EQ(rows[0].front(), "step");
    EXPECT_TRUE(contains(o.err, "step 3/3  502.0000 nm")) << o.err;
    EXPECT_TRUE(contains(o.err, "scan: 3 of 3 steps")) << o.err;

    const Outcome kept = f.vsctl({"scan", "Recorder A", "500", "502", "--dwell", "1", "--csv", "scan.csv"});
    EXPECT_EQ(kept.status, 2);
    EXPECT_TRUE(contains(kept.err, "--csv: \"scan.csv\" exists; give --force to overwrite it")) << kept.err;
    // The refusal has to come before the file is opened for writing, since opening would already
    // have emptied it.
    EXPECT_EQ(f.text("scan.csv"), "keep me\n");

    const Outcome forced =
        f.vsctl({"scan", "Recorder A", "500", "502", "--dwell", "1", "--csv", "scan.csv", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(csv_rows(f.text("scan.csv")).size(), 4u);
}

TEST(VsctlKeepAlive, PingsTheControllerDuringALongDwell) {
    Folder f({"vsDACUSB"});
    f.use_simulator();
    // The long dwell leaves the controller idle for 2.5 s between the moves, and level 4 is the
    // most detailed the option accepts, which brings the pings into the log.
    const Outcome o =
        f.vsctl({"--log", "--level", "4", "scan", "Velospec USB S/N:VS000001", "500", "501", "--dwell", "2500"});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto lines = lines_of(o.err);
    std::vector<std::size_t> moves;
    int pings_between = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // "Grate:50" fits both 500 and 501, so each of the two steps adds one entry.
        if (contains(lines[i], "Parameter setting successful, Grate:50")) moves.push_back(i);
        // Exactly one move seen so far means that this line lies between the two steps; pings
        // before the first or after the second are not counted.
        if (contains(lines[i], "USB watchdog timer ping") && moves.size() == 1) ++pings_between;
        EXPECT_FALSE(contains(lines[i], "USB write fail")) << lines[i];
    }
    ASSERT_EQ(moves.size(), 2u) << o.err;
    EXPECT_GE(pings_between, 1) << "an idle controller is pinged while the first step dwells\n" << o.err;
}

TEST(VsctlRefusals, BadInputGivesItsStatusAndMessageWithNothingSent) {
    // One refused command line, the part of the message that must appear, and whether the
    // interface is initialized before the refusal.
    struct Case {
        std::vector<std::string> args;
        const char* message;
        bool opened;  // checking against the interface's limits opens it
    };
    // `opened` is true where the value passes the general range but must be compared with the
    // limits of the interface: 20000 nm fails at once, while 900 nm fails only against Recorder
    // A's 300 to 800. Rows without an interface name use the default one.
    const Case cases[] = {
        {{"move", "Recorder A", "5,5"}, "WAVELENGTH: \"5,5\" is not a number (write decimals with a point", false},
        {{"move", "Recorder A", "abc"}, "WAVELENGTH: \"abc\" is not a number", false},
        {{"move", "Recorder A", "500", "nan"}, "IN_BW: \"nan\" is not a number", false},
        {{"move", "Recorder A", "20000"}, "WAVELENGTH: 20000 nm is outside 10 to 10000 nm", false},
        {{"move", "Recorder A", "500", "2", "2", "2"}, "too many arguments", false},
        {{"move", "Nobody", "500"}, "no interface named \"Nobody\"; the interfaces are:\n  Recorder A\n", false},
        {{"move", "--timeout", "0", "500"}, "--timeout: 0 s is outside 0.001 to 3600 s", false},
        {{"move", "Recorder A", "900"}, "WAVELENGTH: 900 nm is outside the limits of \"Recorder A\": 300 to 800 nm",
         true},
        {{"move", "Recorder A", "500", "50"},
         "IN_BW: 50 nm is outside the input slit's limits of \"Recorder A\": 0 to 38 nm", true},
        {{"move", "Recorder A", "500", "2", "35"},
         "OUT_BW: 35 nm is outside the exit slit's limits of \"Recorder A\": 0 to 31 nm", true},
        {{"scan", "Recorder A", "500", "510", "--bandwidth", "40"},
         "--bandwidth: 40 nm is outside the input slit's limits of \"Recorder A\": 0 to 38 nm", true},
        {{"scan", "Recorder A", "500", "900"}, "TO: 900 nm is outside the limits of \"Recorder A\"", true},
        {{"scan", "500", "510", "--dwell", "-1"}, "--dwell: -1 ms is outside 0.1 to 86400000 ms", false},
        {{"scan", "500", "510", "--dwell", "0"}, "--dwell: 0 ms is outside 0.1 to 86400000 ms", false},
        {{"scan", "500", "510", "--step", "20"},
         "--step: 20 nm is more than the scan's range, 10 nm from FROM to TO; the scan would be FROM alone", false},
        {{"scan", "500", "510", "--step", "0"}, "--step: 0 nm is outside 0.001 to 10000 nm", false},
        {{"scan", "500", "510", "--csv", "no-such-folder/scan.csv"}, "--csv: cannot write", false},
        {{"scan", "500", "510", "--csv", ""}, "--csv: the file name is empty", false},
        {{"run", "negative.txt"},
         "negative.txt: line 2: a step time of -5 ms; vsctl run takes times of 1 ms or more", false},
        {{"run", "zero.txt"}, "zero.txt: line 1: a step time of 0 ms", false},
        {{"run", "decimal.txt"}, "Syntax Error On Line 1\n20.5 is not a whole number of milliseconds", false},
        {{"shut", "lid"}, "\"lid\" is none of grating, in, out, both", false},
        {{"run", "missing.txt"}, "missing.txt: Cannot open file", false},
        {{"run", "syntax.txt"},
         "syntax.txt: Syntax Error On Line 2\nWavelength comma seperator not found\n500 5 5 100", false},
        {{"run", "outside.txt"}, "outside.txt: Invalid parameters on line 3\n900,2,2,10", true},
        {{"run", "good.txt", "--mode", "lax"}, "--mode: \"lax\" is none of slack, forgiving, strict", false},
        {{"--level", "7", "list"}, "--level: 7 is outside 1 to 4", false},
        {{"frob"}, "unknown command \"frob\"\n", false},
        {{"lsit"}, "unknown command \"lsit\"; did you mean \"list\"?", false},
        {{"--log", "sacn", "500", "510"}, "unknown command \"sacn\"; did you mean \"scan\"?", false},
        {{}, "vsctl: no command given", false},
        {{"move", "--frob", "500"}, "vsctl: unknown option \"--frob\"\n", false},
        {{"move", "500", "--timeout"}, "vsctl: --timeout needs a value\n", false},
        {{"--level", "2", "--level", "3", "list"}, "vsctl: --level takes one value\n", false},
        {{"shut", "Recorder A", "lid"}, "\"lid\" is none of grating, in, out, both", false},
        {{"run", "binary.txt"}, "Syntax Error On Line 1\n\\x01\\x02 is not a valid floating point number\n"
                                "\\x01\\x02,5,5,10\\x07", false},
    };
    for (const Case& c : cases) {
        const Folder f({"vsDACRecorder"}, {{"syntax.txt", "// header\n500 5 5 100\n"},
                                           {"outside.txt", "500,2,2,10\n// next\n900,2,2,10\n"},
                                           {"good.txt", "500,2,2,10\n"},
                                           {"negative.txt", "500,2,2,10\n500,2,2,-5\n"},
                                           {"zero.txt", "500,2,2,0\n"},
                                           {"decimal.txt", "450, 5, 5, 20.5\n"},
                                           {"binary.txt", "\x01\x02,5,5,10\x07\n"}});
        const Outcome o = f.vsctl(c.args);
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        EXPECT_EQ(o.status, 2) << what << "\n" << o.err;
        EXPECT_TRUE(contains(o.err, c.message)) << what << "\n" << o.err;
        // The bytes in binary.txt must be shown as text such as \x01 and never sent raw, where
        // they could act on a terminal.
        EXPECT_EQ(o.err.find_first_of("\x01\x02\x07"), std::string::npos) << what;
        const auto calls = f.calls();
        // Counts the openings exactly: a case marked as opened must initialize the interface once,
        // and the others must not reach the satellite at all.
        EXPECT_EQ(calls_starting(calls, "IInit").size(), c.opened ? 1u : 0u) << what;
        // IClose is forbidden even where the interface was opened. No settings file is given here,
        // so a normal close would zero the voltages and shut the slits, and a refused command must
        // not move anything.
        for (const char* sent : {"ISet_Params", "IShut", "IClose"})
            EXPECT_TRUE(calls_starting(calls, sent).empty()) << what << ": " << sent;
    }
}

TEST(VsctlArguments, NameComesFirstAndTheOlderOrderStillWorks) {
    struct Case {
        std::vector<std::string> args;
        const char* call;  // the first of its kind that reaches the satellite
    };
    // The final 1 in a shutter call means shut and 0 means open. The pairs of shut and run rows
    // differ only in the order of their arguments and must reach the satellite alike.
    const Case cases[] = {
        {{"shut", "Recorder B", "in"}, "IShut_In_Slit Recorder B 1"},
        {{"shut", "in", "Recorder B"}, "IShut_In_Slit Recorder B 1"},
        {{"open", "Recorder B", "grating"}, "IShut_Grating Recorder B 0"},
        {{"run", "Recorder B", "program.txt", "--for", "0.05"}, "ISet_Params Recorder B"},
        {{"run", "program.txt", "Recorder B", "--for", "0.05"}, "ISet_Params Recorder B"},
    };
    for (const Case& c : cases) {
        const Folder f({"vsDACRecorder"}, {kCloseOnly, {"program.txt", "500,2,2,10\n"}});
        const Outcome o = f.vsctl(c.args);
        EXPECT_EQ(o.status, 0) << c.args[1] << " " << c.args[2] << "\n" << o.err;
        const std::string call = c.call;
        // Keeps the calls of the expected kind by the first word, so "IShut_In_Slit Recorder B 1"
        // selects every IShut_In_Slit call. The first of them must then match in full, interface
        // and state included.
        const auto calls = calls_starting(f.calls(), call.substr(0, call.find(' ')));
        ASSERT_FALSE(calls.empty()) << c.args[1];
        EXPECT_TRUE(starts_with(calls.front(), call)) << calls.front();
    }
}

TEST(VsctlErrors, LibraryErrorNamesTheCodeWithTheDriverReports) {
    // init_result gives the code that vsctl has to name, and the text after errors= must come back
    // as a driver report on a line of its own.
    const Folder f({"vsDACRecorder"}, {{recorder_cfg_name(), "init_result=4353\nerrors=Cable unplugged\n"}});
    const Outcome o = f.vsctl({"move", "Recorder A", "500"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(contains(o.err, "vsctl: vs_Open_IO(\"Recorder A\") failed: vs_Err_IO_Init_Failed (4353): ")) << o.err;
    EXPECT_TRUE(contains(o.err, "vsctl: driver report: Cable unplugged\n")) << o.err;
}

TEST(VsctlRun, PlaysThroughTheSharedRunnerUntilItsStopLimit) {
    // Steps of 1 ms whose move takes 3 ms start late, all but perhaps the
    // first, so each mode's overrun limit stops the run after the limit + 1
    // or + 2 steps; the run starts with the last step.
    const std::string program = "500,2,2,1\n550,2,2,1\nCLOSE_SHUTTER\n600,2,2,1\n";
    struct Case {
        const char* mode;
        std::size_t limit;
        const char* title;
    };
    const Case cases[] = {{"strict", 1, "Strict timing errors."},
                          {"forgiving", 50, "Forgiving timing errors."},
                          {"slack", 250, "Slack Timing errors."}};
    for (const Case& c : cases) {
        // A move of 3 ms in a step of 1 ms makes the run fall behind at every step, so the
        // overruns add up to the mode's limit without any chance involved.
        const Folder f({"vsDACRecorder"},
                       {kCloseOnly, {"program.txt", program}, {recorder_cfg_name(), "set_params_ms=3\n"}});
        const Outcome o = f.vsctl({"run", "program.txt", "Recorder A", "--mode", c.mode});
        EXPECT_EQ(o.status, 1) << c.mode << "\n" << o.err;
        EXPECT_TRUE(contains(o.err, c.title)) << o.err;

        const auto sets = calls_starting(f.calls(), "ISet_Params");
        const auto shutters = calls_starting(f.calls(), "IShut_Both_Slits");
        const std::size_t steps = sets.size();
        // For strict that is 2 or 3 steps, for forgiving 51 or 52, for slack 251 or 252.
        EXPECT_TRUE(steps == c.limit + 1 || steps == c.limit + 2) << c.mode << ": " << steps;
        EXPECT_TRUE(contains(o.out, "run: " + std::to_string(steps) + " steps in ")) << o.out;
        // One shutter call for each step, so shutters[k] belongs to the same step as sets[k].
        ASSERT_EQ(shutters.size(), steps) << c.mode;
        // The program repeats every three steps, starting with its last: k = 0 is 600 nm, shut by
        // the CLOSE_SHUTTER line before it, k = 1 is 500, k = 2 is 550, and k = 3 is 600 again.
        for (std::size_t k = 0; k < steps; ++k) {
            EXPECT_EQ(sets[k], sets[k % 3]) << c.mode << " step " << k;
            // The file's last step, shut, comes first, then the first two.
            EXPECT_EQ(shutters[k], std::string("IShut_Both_Slits Recorder A ") + (k % 3 == 0 ? "1" : "0"));
        }
        EXPECT_NE(sets[0], sets[1]);
        // Strict mode may stop after two steps, and then there is no third to compare.
        if (steps > 2) {
            EXPECT_NE(sets[1], sets[2]);
        }
    }

    // --for ends a run that keeps its time; a file saved by Notepad, with a
    // byte-order mark and CR LF lines, plays like any other; on a pipe each
    // step has its line.
    const Folder f({"vsDACRecorder"}, {kCloseOnly, {"program.txt", "\xEF\xBB\xBF" "500,2,2,20\r\n550,2,2,20\r\n"}});
    const Outcome o = f.vsctl({"run", "program.txt", "--for", "0.3"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(contains(o.out, " steps in 0.")) << o.out;
    EXPECT_TRUE(starts_with(o.out, "step 1  20 ms  late ")) << o.out;
    EXPECT_EQ(f.calls().back(), "IClose Recorder A");
    // Two steps alternate, so the first and third moves are the same. at() throws if the run made
    // fewer than three, where 0.3 s leaves room for about fifteen steps of 20 ms.
    EXPECT_EQ(calls_starting(f.calls(), "ISet_Params").front(), calls_starting(f.calls(), "ISet_Params").at(2));
}

// The verdicts of the doctor's checks called `name`, in report order.
std::vector<std::string> verdicts(const Json& report, const std::string& name) {
    std::vector<std::string> found;
    for (const Json& check : report.at("checks"))
        if (check.at("name") == name) found.push_back(check.at("verdict"));
    return found;
}

using Verdicts = std::vector<std::string>;

TEST(VsctlDoctor, NamesEachFaultWithItsVerdictAndRemedy) {
    {
        SCOPED_TRACE("no satellite in any searched folder");
        const Folder f(std::vector<std::string>{});
        const Outcome o = f.vsctl({"doctor", "--json"});
        EXPECT_EQ(o.status, 1) << o.err;
        const Json report = Json::parse(o.out);
        EXPECT_EQ(report.at("ok"), false);
        EXPECT_EQ(verdicts(report, "satellites"), Verdicts{"FAIL"});
        EXPECT_EQ(verdicts(report, "interfaces"), Verdicts{"FAIL"});
        EXPECT_FALSE(verdicts(report, "satellite_folder").empty());
        // Compares two truth values: a remedy is empty exactly when the verdict is OK, so a fault
        // without advice fails and so does advice without a fault.
        for (const Json& check : report.at("checks"))
            EXPECT_EQ(check.at("remedy") == "", check.at("verdict") == "OK") << check.dump();
        const Outcome text = f.vsctl({"doctor"});
        EXPECT_EQ(text.status, 1);
        EXPECT_TRUE(contains(text.out, "FAIL  satellites")) << text.out;
        EXPECT_TRUE(contains(text.out, "-> ")) << text.out;
    }
    {
        SCOPED_TRACE("a settings file naming a missing interface");
        const Folder f({"vsDACDummy"}, {{"vsLibrary.ini", "[INTERFACE]\nName=Gone Velospec\n"}});
        const Json report = Json::parse(f.vsctl({"doctor", "--json"}).out);
        EXPECT_EQ(verdicts(report, "settings_file"), Verdicts{"OK"});
        // A missing default interface is a warning only, and the doctor goes on to open all eight
        // dummies.
        EXPECT_EQ(verdicts(report, "default_interface"), Verdicts{"WARN"});
        EXPECT_EQ(verdicts(report, "interface_open"), Verdicts(kDummyNames.size(), "OK"));
    }
    {
        SCOPED_TRACE("no driver library");
        Folder f({"vsDACDummy", "vsDACUSB"});
#ifndef _WIN32
        // Asks for the D2XX driver, which this folder lacks because use_simulator() is not called.
        f.set_environment("VS_USB_TRANSPORT=d2xx");
#endif
        const Outcome o = f.vsctl({"doctor", "--json", "--no-open"});
        EXPECT_EQ(o.status, 1);
        const Json report = Json::parse(o.out);
        EXPECT_EQ(verdicts(report, "usb_transport"), Verdicts{"FAIL"});
        // The dummy satellite still supplies interfaces, so the transport's failure is reported on
        // its own.
        EXPECT_EQ(verdicts(report, "interfaces"), Verdicts{"OK"});
        // --no-open must leave this check out of the report, not list it with another verdict.
        EXPECT_TRUE(verdicts(report, "interface_open").empty());
    }
    {
        SCOPED_TRACE("the library and its settings in a folder of their own");
        const Folder f({"vsDACDummy"}, {kCloseOnly});
        const Json report = Json::parse(f.vsctl({"doctor", "--json"}).out);
        ASSERT_FALSE(report.at("checks").empty());
        EXPECT_EQ(report.at("checks")[0].at("name"), "library");
        EXPECT_EQ(verdicts(report, "settings_file"), Verdicts{"OK"});
        EXPECT_EQ(verdicts(report, "log_file"), Verdicts{"OK"});
        // kCloseOnly writes a settings file without an interface name, so there is no default to
        // check and the entry is absent.
        EXPECT_TRUE(verdicts(report, "default_interface").empty());
    }
}

#ifdef _WIN32
TEST(VsctlDoctor, AHealthySetupWithAControllerIsAllOk) {
    Folder f({"vsDACUSB"});
    f.use_simulator();
    const Outcome o = f.vsctl({"doctor", "--json"});
    EXPECT_EQ(o.status, 0) << o.out;
    const Json report = Json::parse(o.out);
    EXPECT_EQ(report.at("ok"), true);
    // `ok` alone would not show which check went wrong, so each verdict is tested and its whole
    // entry printed on failure.
    for (const Json& check : report.at("checks")) EXPECT_EQ(check.at("verdict"), "OK") << check.dump();
    EXPECT_EQ(verdicts(report, "d2xx_devices"), Verdicts{"OK"});
    EXPECT_EQ(verdicts(report, "interface_open"), Verdicts{"OK"});
    for (const Json& check : report.at("checks")) {
        if (check.at("name") == "interface_open") {
            // The version can be known only by talking to the controller, so finding it shows that
            // the check did more than find the device.
            EXPECT_TRUE(contains(check.at("detail").get<std::string>(), "firmware 1.4")) << check.dump();
        }
    }
}
#endif

TEST(VsctlHelp, EveryCommandHasHelpAndAManualEntry) {
    const Folder f({"vsDACDummy"});
#ifdef VS_VSCTL_MANUAL
    // Defined by the build as the path of the manual page; without it only the program's own help
    // is tested. An empty text means that the path is wrong, and the later searches would then all
    // fail.
    const std::string manual = read_text(VS_VSCTL_MANUAL);
    ASSERT_FALSE(manual.empty());
#endif
    // A new command has to be added here by hand, or its help and manual entry go untested.
    for (const char* command : {"list", "info", "move", "shut", "open", "scan", "run", "doctor"}) {
        const Outcome o = f.vsctl({command, "--help"});
        EXPECT_EQ(o.status, 0) << command;
        EXPECT_TRUE(contains(o.out, std::string("Usage: vsctl ") + command)) << o.out;
#ifdef VS_VSCTL_MANUAL
        // .SS is the manual page macro for a subsection heading, so a mention of the command in
        // running text is not enough.
        EXPECT_TRUE(contains(manual, std::string(".SS vsctl ") + command)) << command;
#endif
    }
    const Outcome top = f.vsctl({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_TRUE(contains(top.out, "EXIT STATUS")) << top.out;
    const Outcome version = f.vsctl({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(starts_with(version.out, "vsctl ")) << version.out;
#ifdef VS_VSCTL_MANUAL
    EXPECT_TRUE(starts_with(manual, ".TH VSCTL 1 \"2")) << manual.substr(0, 60);
#endif
}

}  // namespace
