// vsctl doctor: the diagnosis as text or JSON.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "vsCtlCli.h"
#include "vsCtlCommands.h"
#include "vsCtlSession.h"
#include "vsDoctor.h"

namespace vsctl {

int command_doctor(const Options& o, const LogFollower& log) {
    if (!o.args.empty()) return usage_error("unexpected argument \"" + o.args.front() + "\"");
    // Interfaces are opened unless --no-open was given, hence the negation.
    const vsd::Facts facts = vsd::gather(!o.no_open);
    log.apply();
    const vsd::Report report = vsd::diagnose(facts);
    if (o.json) {
        // Made an array explicitly, so that a report without checks prints [] and not null.
        nlohmann::ordered_json checks = nlohmann::ordered_json::array();
        for (const vsd::Check& c : report.checks)
            checks.push_back({{"name", c.name},
                              {"subject", utf8_text(c.subject)},
                              {"verdict", vsd::verdict_word(c.verdict)},
                              {"detail", utf8_text(c.detail)},
                              {"remedy", utf8_text(c.remedy)}});
        const nlohmann::ordered_json json{{"ok", !report.failed()}, {"checks", checks}};
        std::printf("%s\n", json.dump(2).c_str());
    } else {
        std::fputs(vsd::report_text(report).c_str(), stdout);
    }
    // Follows the same test as "ok" in the JSON, so the exit status and the output agree. Failed
    // checks share the exit status of library errors.
    return report.failed() ? kLibraryError : kSuccess;
}

}  // namespace vsctl
