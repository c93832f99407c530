// The process-wide logger: formatted lines on standard output, filtered by KELDRIN_LOG
// (comma-separated directives such as "debug" or "webview=trace,warn"; default "info") and
// coloured unless NO_COLOR is set to a non-empty value. Only the shell logs; the back end's own
// code writes no log lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldrin::log {

enum class Level { kTrace, kDebug, kInfo, kWarn, kError, kOff };

// The targets the program logs under; KELDRIN_LOG filters by them ("browser=debug").
inline constexpr std::string_view kProgram = "keldrin";
inline constexpr std::string_view kBrowser = "browser";
inline constexpr std::string_view kWindow = "window";
inline constexpr std::string_view kWebView = "webview";

struct Directive {
  std::string target;  // empty: every target
  Level level = Level::kInfo;
};

// Parses a filter; nothing when any directive is malformed (the caller then uses "info").
bool parse_filter(std::string_view text, std::vector<Directive>& out);

// Whether a message of `target` at `level` passes the directives (the most specific target
// prefix that matches decides; "a" matches "a" and "a::b").
bool enabled(const std::vector<Directive>& filter, std::string_view target, Level level);

// One formatted line: "<time> <LEVEL> <target>: <message>", with colour codes when asked.
std::string format_line(std::string_view timestamp, Level level, std::string_view target,
                        std::string_view message, bool colour);

// Installs the process-wide logger with the values of KELDRIN_LOG and NO_COLOR (nothing when
// unset). False when one is installed already.
bool install(const std::optional<std::string>& filter, const std::optional<std::string>& no_colour);

void write(Level level, std::string_view target, std::string_view message);

inline void trace(std::string_view target, std::string_view m) {
  write(Level::kTrace, target, m);
}
inline void debug(std::string_view target, std::string_view m) {
  write(Level::kDebug, target, m);
}
inline void info(std::string_view target, std::string_view m) {
  write(Level::kInfo, target, m);
}
inline void warn(std::string_view target, std::string_view m) {
  write(Level::kWarn, target, m);
}
inline void error(std::string_view target, std::string_view m) {
  write(Level::kError, target, m);
}

}  // namespace keldrin::log
