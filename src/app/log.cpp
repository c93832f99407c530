/*
 * Keeps one process-wide logger that filters messages by target and level and writes each as a
 * timestamped line. install parses the filter with parse_filter, falling back to a single info
 * directive for every target, and publishes the logger through an atomic compare-and-swap, so only
 * the first install takes effect. write reads that pointer, asks enabled whether the message
 * passes, builds the text with format_line and hands it to emit under the logger's mutex, so lines
 * from different threads are written one after another. Before install, write drops every message.
 */
#include "app/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "base/ascii.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace keldrin::log {
namespace {

// filter and colour are set only inside install, before the pointer is published, so write reads
// them without the lock; the mutex guards only the output.
struct Logger {
  std::vector<Directive> filter;
  bool colour = true;
  std::mutex mutex;
};

// Null until install succeeds; it is never reset, and the logger it points at is never freed.
std::atomic<Logger*> g_logger{nullptr};

// Case-insensitive through ascii_lowercase, so "WARN" and "Warn" both give kWarn; an unknown word
// leaves level untouched and returns false.
bool parse_level(std::string_view text, Level& level) {
  const std::string l = ascii_lowercase(text);
  if (l == "trace")
    level = Level::kTrace;
  else if (l == "debug")
    level = Level::kDebug;
  else if (l == "info")
    level = Level::kInfo;
  else if (l == "warn")
    level = Level::kWarn;
  else if (l == "error")
    level = Level::kError;
  else if (l == "off")
    level = Level::kOff;
  else
    return false;
  return true;
}

// The names are padded to five characters so the target column lines up; kOff gives an empty
// string.
const char* level_name(Level level) {
  switch (level) {
    case Level::kTrace:
      return "TRACE";
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return " INFO";
    case Level::kWarn:
      return " WARN";
    case Level::kError:
      return "ERROR";
    case Level::kOff:
      break;
  }
  return "";
}

const char* level_colour(Level level) {
  switch (level) {
    case Level::kTrace:
      return "\x1b[35m";
    case Level::kDebug:
      return "\x1b[34m";
    case Level::kInfo:
      return "\x1b[32m";
    case Level::kWarn:
      return "\x1b[33m";
    case Level::kError:
      return "\x1b[31m";
    case Level::kOff:
      break;
  }
  return "";
}

// On Windows the bytes go straight to the standard output handle; elsewhere stdout is flushed
// after each line so it is out before write returns.
void emit(const std::string& line) {
#ifdef _WIN32
  // A GUI program may have no standard output at all; then nothing is written.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD written;
  ::WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
#else
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
#endif
}

}  // namespace

// Example: "webview=trace, warn" gives {webview, kTrace} and {"", kWarn}; "browser" alone gives
// {browser, kTrace}. Empty parts from ",," or a trailing comma are skipped. Any malformed part
// rejects the whole text and leaves out unchanged.
bool parse_filter(std::string_view text, std::vector<Directive>& out) {
  std::vector<Directive> directives;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view part = trim_blanks(text.substr(0, comma));
    if (!part.empty()) {
      Directive d;
      const std::size_t eq = part.find('=');
      if (eq == std::string_view::npos) {
        // A bare word is a level for everything, or else a target at trace level.
        if (!parse_level(part, d.level)) {
          d.target = std::string(part);
          d.level = Level::kTrace;
        }
      } else {
        d.target = std::string(trim_blanks(part.substr(0, eq)));
        if (d.target.empty() || !parse_level(trim_blanks(part.substr(eq + 1)), d.level))
          return false;
      }
      // Targets are limited to letters, digits, '_', ':' and '-'; any other character rejects the
      // filter.
      for (char c : d.target) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-';
        if (!ok) return false;
      }
      directives.push_back(std::move(d));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // A text of only blanks and commas yields no directives and counts as malformed.
  if (directives.empty()) return false;
  out = std::move(directives);
  return true;
}

// The longest matching target wins, and among equal lengths the later directive. Example: with {""
// info, "browser" debug, "browser::net" warn}, a debug message of "browser::net::x" matches all
// three, "browser::net" decides, and it is dropped; "browserx" matches only "" because what
// follows "browser" is not "::". No match, or a message at kOff, never passes; a directive at kOff
// silences its targets.
bool enabled(const std::vector<Directive>& filter, std::string_view target, Level level) {
  const Directive* best = nullptr;
  for (const Directive& d : filter) {
    const bool matches =
        d.target.empty() || target == d.target ||
        (target.starts_with(d.target) && target.substr(d.target.size()).starts_with("::"));
    if (matches && (best == nullptr || d.target.size() >= best->target.size())) best = &d;
  }
  return best != nullptr && level != Level::kOff && level >= best->level;
}

// With colour, the timestamp and the target with its colon are each wrapped in one escape code and
// the level in its own colour, each followed by a reset.
std::string format_line(std::string_view timestamp, Level level, std::string_view target,
                        std::string_view message, bool colour) {
  std::string line;
  if (colour) line += "\x1b[2m";
  line += timestamp;
  if (colour) line += "\x1b[0m";
  line += ' ';
  if (colour) line += level_colour(level);
  line += level_name(level);
  if (colour) line += "\x1b[0m";
  line += ' ';
  if (colour) line += "\x1b[2m";
  line += target;
  line += ':';
  if (colour) line += "\x1b[0m";
  line += ' ';
  line += message;
  line += '\n';
  return line;
}

// Colour stays on when NO_COLOR is absent or empty. A filter that does not parse falls back
// silently to info for every target.
bool install(const std::optional<std::string>& filter,
             const std::optional<std::string>& no_colour) {
  auto logger = std::make_unique<Logger>();
  if (!filter || !parse_filter(*filter, logger->filter))
    logger->filter = {Directive{"", Level::kInfo}};
  logger->colour = !no_colour || no_colour->empty();
  Logger* expected = nullptr;
  // When another logger is installed already, the new one is freed by its unique_ptr.
  if (!g_logger.compare_exchange_strong(expected, logger.get())) return false;
  logger.release();  // lives as long as the process
  return true;
}

// The filter check comes before the clock and formatting, so a dropped message costs only the walk
// over the directives. Formatting happens outside the lock; only emit is serialized.
void write(Level level, std::string_view target, std::string_view message) {
  Logger* logger = g_logger.load();
  if (logger == nullptr || !enabled(logger->filter, target, level)) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The fraction of the second: a time 1700000000.123456 s after the epoch gives 123456, printed
  // as ".123456" after the UTC seconds.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char stamp[96];  // room for any int the format could meet
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(micros));
  const std::string line = format_line(stamp, level, target, message, logger->colour);
  std::lock_guard lock(logger->mutex);
  emit(line);
}

}  // namespace keldrin::log
