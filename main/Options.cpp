/*
 * Parses the command line against one table of options, each with a name, an optional argument
 * label, help text and an apply function that writes into Options and returns an error text, empty
 * on success. parseOptions looks up each argument, takes its value inline after '=' or from the
 * next argument, and stops at the first problem. After all arguments it refuses a data folder that
 * lies inside the bundle. usageText walks the same table, so help lists exactly the options that
 * parsing accepts.
 */
#include "main/Options.h"

#include "Classes/services/AnalyticsModule.h"
#include "Classes/support/BuildInfo.h"
#include "Classes/support/CanvasServerSetting.h"
#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

namespace zy {

namespace {

// One row of the option table; apply returns an empty string on success or a reason, which
// parseOptions prefixes with the option name.
struct OptionSpec {
    const char* name;
    const char* argument; // null for a flag
    const char* help;
    std::function<std::string(Options&, const std::string&)> apply;
};

// Accepts only a whole string that strtod reads as a number above 0 and at most 100000: '12px',
// '0', '-3' and 'nan' fail, the last since !(v > 0) holds for NaN. out is left alone on failure.
std::string parsePositive(const std::string& text, double& out, const char* what) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(v > 0) || v > 100000)
        return std::string(what) + " must be a positive number";
    out = v;
    return {};
}

const std::vector<OptionSpec>& optionTable() {
    // Built on first use; the order here is the order --help lists options, and if a name appeared
    // twice the later row would win in parseOptions' lookup.
    static const std::vector<OptionSpec> table = {
        {"--help", nullptr, "show this help and exit",
         [](Options& o, const std::string&) {
             o.help = true;
             return std::string();
         }},
        {"--data-dir", "DIR", "the application's data folder (settings live here), outside the bundle",
         [](Options& o, const std::string& v) {
             o.dataDir = v;
             return std::string();
         }},
        {"--bundle", "DIR", "the application bundle folder (default: bundle beside the executable)",
         [](Options& o, const std::string& v) {
             // Only an existing folder is accepted, stored absolute and normalised: 'b/../bundle'
             // run from /work becomes /work/bundle.
             std::error_code ec;
             if (v.empty() || !std::filesystem::is_directory(v, ec)) return std::string("not a folder: ") + v;
             o.bundleDir = std::filesystem::absolute(v, ec).lexically_normal().string();
             return std::string();
         }},
        {"--idiom", "phone|pad", "the device idiom (default phone)",
         [](Options& o, const std::string& v) {
             if (v == "phone")
                 o.device.idiom = DeviceIdiom::Phone;
             else if (v == "pad")
                 o.device.idiom = DeviceIdiom::Pad;
             else
                 return std::string("idiom must be phone or pad");
             return std::string();
         }},
        {"--model", "NAME", "the device model (default iPhone)",
         [](Options& o, const std::string& v) {
             o.device.model = v;
             return std::string();
         }},
        {"--machine", "NAME", "the machine name (default iPhone2,1, or iPad1,1 with --idiom pad)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("machine must not be empty");
             o.device.machine = v;
             return std::string();
         }},
        {"--device-name", "NAME", "the device's user-given name (default: the model)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("device name must not be empty");
             o.device.name = v;
             return std::string();
         }},
        {"--system-name", "NAME", "the system name (default \"iPhone OS\")",
         [](Options& o, const std::string& v) {
             o.device.systemName = v;
             return std::string();
         }},
        {"--system-version", "X.Y", "the system version (default 4.2)",
         [](Options& o, const std::string& v) {
             // Only the characters are checked, so '4.2' and '10.3.1' pass while 'v4' fails.
             if (v.empty() || v.find_first_not_of("0123456789.") != std::string::npos)
                 return std::string("system version must look like 4.2");
             o.device.systemVersion = v;
             return std::string();
         }},
        {"--screen", "WxH", "the screen size in points (default 320x480)",
         [](Options& o, const std::string& v) {
             // Splits at the first 'x': '320x480' gives 320 and 480; both halves must pass
             // parsePositive, and nothing is written unless both do.
             auto x = v.find('x');
             if (x == std::string::npos) return std::string("screen must be WIDTHxHEIGHT");
             double w, h;
             std::string e = parsePositive(v.substr(0, x), w, "screen width");
             if (e.empty()) e = parsePositive(v.substr(x + 1), h, "screen height");
             if (!e.empty()) return e;
             o.device.screenWidth = w;
             o.device.screenHeight = h;
             return std::string();
         }},
        {"--scale", "N", "the screen scale (default 1)",
         [](Options& o, const std::string& v) { return parsePositive(v, o.device.scale, "scale"); }},
        {"--locale", "ID", "the device locale (default en_US)",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("locale must not be empty");
             o.device.locale = v;
             return std::string();
         }},
        {"--languages", "A,B,...", "the preferred languages, most preferred first (default en)",
         [](Options& o, const std::string& v) {
             // Empty items are dropped, so 'en,,fr,' gives en and fr; a value with no names left
             // is refused and the previous languages stay.
             std::vector<std::string> languages;
             std::stringstream in(v);
             std::string item;
             while (std::getline(in, item, ',')) {
                 if (!item.empty()) languages.push_back(item);
             }
             if (languages.empty()) return std::string("languages must name at least one language");
             o.device.preferredLanguages = languages;
             return std::string();
         }},
        {"--url-schemes", "A,B,...",
         "the URL schemes installed applications open (default http,https,mailto,tel,sms)",
         [](Options& o, const std::string& v) {
             std::vector<std::string> schemes;
             std::stringstream in(v);
             std::string item;
             while (std::getline(in, item, ',')) {
                 // Each scheme must start with a letter and hold only letters, digits, '+', '-'
                 // and '.'; one bad item rejects the whole option before urlSchemes changes.
                 // Unlike --languages, a value such as ',' is accepted and leaves the list empty.
                 if (item.empty()) continue;
                 if (!std::isalpha(static_cast<unsigned char>(item[0])) ||
                     item.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") !=
                         std::string::npos)
                     return "not a URL scheme: " + item;
                 schemes.push_back(item);
             }
             o.urlSchemes = std::move(schemes);
             return std::string();
         }},
        {"--canvas-server", "URL",
         "the canvas server's root URL for this run (default: the setting CanvasServerURL, else "
         "http://127.0.0.1:8080/)",
         [](Options& o, const std::string& v) {
             // The stored value is the text exactly as given once isServerURL accepts it.
             if (!CanvasServerSetting::isServerURL(v)) return "not an http or https URL: " + v;
             o.canvasServer = v;
             return std::string();
         }},
        {"--window", nullptr, "show the screen in a window (needs a display); the mouse touches it",
         [](Options& o, const std::string&) {
             o.frontEnd.window = true;
             return std::string();
         }},
        {"--driver", "SPEC", "run driver commands from a file, - (standard input), unix:PATH or tcp:PORT",
         [](Options& o, const std::string& v) {
             if (v.empty()) return std::string("driver must name a file, -, unix:PATH or tcp:PORT");
             o.frontEnd.driver = v;
             return std::string();
         }},
        {"--network", "STATE", "none, wifi, mobile, lan or unknown: the network state every monitor reports",
         [](Options& o, const std::string& v) {
             // The lookup's result is the error signal: it tests false for a name it does not
             // know, and o.network is assigned either way.
             o.network = net::networkStatusFromName(v);
             return o.network ? std::string()
                              : std::string("network must be none, wifi, mobile, lan or unknown");
         }},
        {"--analytics", "on|off", "record usage events (default: as built)",
         [](Options& o, const std::string& v) {
             if (v != "on" && v != "off") return std::string("analytics must be on or off");
             o.analytics = v == "on";
             return std::string();
         }},
        {"--analytics-url", "URL", "where usage events go for this run: https, or http to this machine",
         [](Options& o, const std::string& v) {
             std::string why;
             // analyticsURL takes checkEndpoint's result either way; when that tests false, the
             // problem returned is why as checkEndpoint left it.
             o.analyticsURL = AnalyticsModule::checkEndpoint(v, &why);
             return o.analyticsURL ? std::string() : why;
         }},
        {"--orientation", "NAME", "portrait, upsidedown, landscaperight or landscapeleft (default portrait)",
         [](Options& o, const std::string& v) {
             // The return is used directly as the problem text, so an empty string counts as
             // success.
             return DeviceProfile::parseOrientation(v, o.device.orientation);
         }},
    };
    return table;
}

// Whether path lies in folder or is it, both taken as the disk has them (links, "..", a
// trailing separator worked out), whether or not path exists yet.
bool liesWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) return false;
    std::filesystem::path f = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    if (ec) return false;
    // A trailing separator leaves an empty last element, so '/a/b/' becomes '/a/b' and compares
    // equal to it.
    if (p.filename().empty()) p = p.parent_path();
    if (f.filename().empty()) f = f.parent_path();
    // Compares element by element, not as text: '/a/bc' is not within '/a/b' since 'bc' differs
    // from 'b', while '/a/b/c' and '/a/b' itself are.
    auto [folderEnd, pathIt] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return folderEnd == f.end();
}

} // namespace

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    const auto& table = optionTable();
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        // Only arguments starting with '--' split, and at the first '=', so '--scale=2' gives name
        // '--scale' and value '2', and the value may itself hold '='.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const OptionSpec* spec = nullptr;
        for (const auto& s : table) {
            if (name == s.name) spec = &s;
        }
        if (!spec) {
            error = "unknown option '" + args[i] + "'";
            return false;
        }
        // A separate value is the next argument whatever it looks like, so '--model --window' sets
        // the model to '--window'.
        if (spec->argument && !inlineValue) {
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value (" + spec->argument + ")";
                return false;
            }
            value = args[++i];
        } else if (!spec->argument && inlineValue) {
            error = "option " + name + " takes no value";
            return false;
        }
        // Options apply in command-line order, so for setters like --model a later repeat
        // overwrites an earlier one; the first failure ends parsing with options partly filled.
        std::string problem = spec->apply(options, value);
        if (!problem.empty()) {
            error = name + ": " + problem;
            return false;
        }
    }
    // The bundle is read only, so a data folder inside it could neither be written nor keep
    // its private files private.
    if (!options.dataDir.empty() || !options.bundleDir.empty()) {
        // Checked only when either folder was given, using the default path for whichever was left
        // out, so a --data-dir pointing into the default bundle is refused.
        std::filesystem::path data =
            options.dataDir.empty() ? Bundle::defaultDataPath() : std::filesystem::path(options.dataDir);
        std::filesystem::path bundle = options.bundleDir.empty() ? Bundle::defaultResourcePath()
                                                                 : std::filesystem::path(options.bundleDir);
        if (liesWithin(data, bundle)) {
            error = "--data-dir: must not lie inside the bundle";
            return false;
        }
    }
    return true;
}

std::string usageText() {
    std::string out = "Usage: zyrax [options]\n\nRuns a Zyrax application.\n\nOptions:\n";
    for (const auto& s : optionTable()) {
        // The left column is name plus argument, padded to 30 columns: '  --scale N' (11
        // characters) gets 19 spaces, while a column of 30 or more would push its help onto the
        // next line, indented 30.
        std::string left = std::string("  ") + s.name + (s.argument ? std::string(" ") + s.argument : "");
        if (left.size() < 30)
            left.resize(30, ' ');
        else
            left += "\n" + std::string(30, ' ');
        out += left + s.help + "\n";
    }
    out += std::string("\nDeploy type: ") + build::kDeployType +
           ". Script errors show an error screen only in a development build\n"
           "(cmake --preset development, built in build-dev).\n";
    return out;
}

} // namespace zy
