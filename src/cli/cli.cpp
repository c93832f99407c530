#include "cli/cli.h"

#include <windows.h>

#include <algorithm>
#include <future>
#include <string>
#include <string_view>

#include "backend/command_table.h"
#include "cli/pretty.h"
#include "commands/dispatcher.h"
#include "commands/json_write.h"
#include "system/wide.h"

namespace {

using keldrin::sys::from_wide;
using keldrin::sys::to_wide;

// Standard output or error. A console shows UTF-16; pipes and files get the UTF-8 bytes as
// they are. Text may come in pieces that split a character: a console gets each piece up to its
// last whole character, and the rest with the next piece.
class Output {
 public:
  explicit Output(DWORD which) : handle_(::GetStdHandle(which)) {
    DWORD mode;
    console_ =
        handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle_, &mode);
  }

  bool write(std::string_view text) {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return false;
    if (!console_) return write_bytes(text);
    pending_.append(text);
    const std::size_t whole = whole_characters(pending_);
    const std::wstring wide = to_wide(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    DWORD written;
    return ::WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written,
                           nullptr) != 0;
  }

 private:
  // The length of `text` without an incomplete UTF-8 sequence at its end.
  static std::size_t whole_characters(std::string_view text) {
    std::size_t start = text.size();
    for (int back = 0; back < 4 && start > 0; ++back) {
      const auto c = static_cast<unsigned char>(text[start - 1]);
      if (c < 0x80) break;
      --start;
      if (c >= 0xC0) {  // a lead byte: is its sequence complete?
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return text.size() - start >= length ? text.size() : start;
      }
    }
    return text.size();
  }

  bool write_bytes(std::string_view text) {
    while (!text.empty()) {
      DWORD written = 0;
      const auto piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
      if (!::WriteFile(handle_, text.data(), piece, &written, nullptr) || written == 0) {
        return false;
      }
      text.remove_prefix(written);
    }
    return true;
  }

  HANDLE handle_;
  bool console_ = false;
  std::string pending_;
};

void write_text(DWORD which, std::string_view text) {
  Output(which).write(text);
}

std::string read_stdin() {
  std::string data;
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  // A file given as input is read into a buffer of its size, not one grown as it comes.
  LARGE_INTEGER size;
  if (::GetFileType(in) == FILE_TYPE_DISK && ::GetFileSizeEx(in, &size) && size.QuadPart > 0) {
    data.reserve(static_cast<std::size_t>(size.QuadPart));
  }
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

  // The arguments are read once and dropped as a whole: one-shot storage, and the text goes as
  // soon as it is read.
  auto args = keldrin::parse_json_text(args_text, keldrin::one_shot_storage());
  std::string().swap(args_text);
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
    write_text(STD_ERROR_HANDLE, result.error + "\n");
    return 1;
  }
  if (pretty) {
    const auto value = keldrin::parse_json_text(result.value_text());
    write_text(STD_OUTPUT_HANDLE, keldrin::pretty_json(value ? *value : nullptr) + "\n");
    return 0;
  }
  // Written as it is made: a snapshot's text never has to be whole in memory.
  Output out(STD_OUTPUT_HANDLE);
  std::string buffer;
  keldrin::JsonWriter writer(buffer, [&out](std::string_view piece) { return out.write(piece); });
  result.write_value(writer);
  writer.raw("\n");
  writer.finish();
  return 0;
}

}  // namespace keldrin
