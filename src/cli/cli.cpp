#include "cli/cli.h"

#include <windows.h>

#include <future>
#include <string>
#include <string_view>

#include "backend/command_table.h"
#include "cli/pretty.h"
#include "commands/dispatcher.h"
#include "system/wide.h"

namespace {

using keldrin::sys::from_wide;
using keldrin::sys::to_wide;

void write_text(DWORD which, std::string_view text) {
  HANDLE out = ::GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode;
  if (::GetConsoleMode(out, &mode)) {
    // A console shows UTF-16; pipes and files get the UTF-8 bytes unchanged.
    const std::wstring wide = to_wide(text);
    DWORD written;
    ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

std::string read_stdin() {
  std::string data;
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  char buffer[64 * 1024];
  DWORD read = 0;
  while (::ReadFile(in, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    data.append(buffer, read);
  }
  return data;
}

int usage() {
  write_text(STD_ERROR_HANDLE,
             "usage: keldrin-cli [--pretty] COMMAND [ARGS_JSON]\n"
             "  ARGS_JSON  the command's named arguments as a JSON object; \"-\" reads them from\n"
             "             standard input; {} when omitted\n"
             "  --pretty   indent the JSON result\n");
  return 2;
}

}  // namespace

namespace keldrin {

int run_cli(int argc, wchar_t** argv, const update::UpdateSettings& update_settings) {
  int next = 1;
  bool pretty = false;
  if (next < argc && std::wstring_view(argv[next]) == L"--pretty") {
    pretty = true;
    ++next;
  }
  if (next >= argc || argc - next > 2) return usage();
  const std::string command = from_wide(argv[next]);
  std::string args_text = "{}";
  if (next + 1 < argc) {
    args_text =
        std::wstring_view(argv[next + 1]) == L"-" ? read_stdin() : from_wide(argv[next + 1]);
  }

  keldrin::Dispatcher dispatcher;
  keldrin::register_commands(dispatcher, update_settings);
  if (!dispatcher.has(command)) {
    write_text(STD_ERROR_HANDLE, "unknown command: " + command + "\n");
    return 2;
  }

  auto args = keldrin::parse_json_text(args_text);
  if (!args) {
    write_text(STD_ERROR_HANDLE, keldrin::AppError::serialization(args.error()).message() + "\n");
    return 1;
  }

  std::promise<keldrin::Answer> answer;
  std::future<keldrin::Answer> done = answer.get_future();
  dispatcher.dispatch(command, *args,
                      [&answer](keldrin::Answer a) { answer.set_value(std::move(a)); });
  const keldrin::Answer result = done.get();
  if (!result.ok) {
    const keldrin::json::string* text = result.value.if_string();
    write_text(STD_ERROR_HANDLE,
               (text ? std::string(*text) : keldrin::json::serialize(result.value)) + "\n");
    return 1;
  }
  write_text(STD_OUTPUT_HANDLE, (pretty ? keldrin::pretty_json(result.value)
                                        : keldrin::json::serialize(result.value)) +
                                    "\n");
  return 0;
}

}  // namespace keldrin
