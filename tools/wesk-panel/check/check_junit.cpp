// The validator's report in the JUnit XML form that CI systems read
// (Jenkins, GitLab, GitHub's test reporters): one <testsuite> for the
// module inside <testsuites>, one <testcase> per check. A failed check is a
// <failure>; a module that could not be loaded is an <error> of `load`,
// the checks it kept from running <skipped>; what a check covered when it
// passed is its <system-out>.
#include <cstdio>
#include <string>

#include "host/text_fields.h"
#include "tools/wesk-panel/check/check.h"

namespace wesk::panel_tool {

namespace {

// Text as an attribute value or character data: shown as every message
// shows it (a broken encoding or a control character as \xNN), then the
// five characters XML gives a meaning escaped.
std::string xml_text(std::string_view raw) {
    std::string out;
    for (const char c : host::text::shown(raw)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
    return text;
}

// The module's file name without its folder and extension: the suite's name.
std::string module_stem(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
    return std::string(path);
}

}  // namespace

std::string report_junit(const CheckReport& report) {
    int failures = 0;
    int errors = 0;
    int skipped = 0;
    double total = 0;
    const std::string suite = module_stem(report.module);
    std::string cases;
    for (const auto& outcome : report.outcomes) {
        total += outcome.seconds;
        const std::string name = xml_text(outcome.name);
        const std::string detail = xml_text(outcome.detail);
        cases += "    <testcase name=\"" + name + "\" classname=\"wesk-panel.check." + xml_text(suite) + "\" time=\"" +
                 seconds_text(outcome.seconds) + "\">\n";
        switch (outcome.outcome) {
            case Outcome::passed:
                if (!detail.empty()) cases += "      <system-out>" + detail + "</system-out>\n";
                break;
            case Outcome::failed:
                // A module that does not load is not a failed check of it:
                // nothing could be checked.
                if (outcome.name == "load") {
                    ++errors;
                    cases += "      <error message=\"" + detail + "\" type=\"" + name + "\">" + detail + "</error>\n";
                } else {
                    ++failures;
                    cases +=
                        "      <failure message=\"" + detail + "\" type=\"" + name + "\">" + detail + "</failure>\n";
                }
                break;
            case Outcome::skipped:
                ++skipped;
                cases += "      <skipped message=\"" + detail + "\"/>\n";
                break;
        }
        cases += "    </testcase>\n";
    }
    const std::string counts = "tests=\"" + std::to_string(report.outcomes.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" +
                               std::to_string(skipped) + "\" time=\"" + seconds_text(total) + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"wesk-panel check\" " + counts +
           ">\n  <testsuite name=\"" + xml_text(suite) + "\" " + counts +
           ">\n    <properties>\n      <property name=\"module\" value=\"" + xml_text(report.module) +
           "\"/>\n      <property name=\"seed\" value=\"" + std::to_string(report.seed) + "\"/>\n    </properties>\n" +
           cases + "  </testsuite>\n</testsuites>\n";
}

}  // namespace wesk::panel_tool
