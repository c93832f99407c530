#include "app/bridge.h"

#include <memory>

#include "app/request_limits.h"
#include "commands/app_error.h"
#include "commands/json_write.h"

namespace keldrin::app {
namespace {

// What the page may show of a command while it runs: the program or item it concerns, when its
// arguments name one.
std::string command_detail(const json::value& arguments) {
  const json::object* args = arguments.if_object();
  if (!args) return {};
  if (const json::value* entry = args->if_contains("entry"); entry && entry->is_object()) {
    if (const json::string* name = string_field(entry->get_object(), "name"))
      return std::string(*name);
  }
  if (const json::value* req = args->if_contains("req"); req && req->is_object()) {
    const json::object& record = req->get_object();
    if (const json::string* name = string_field(record, "name")) return std::string(*name);
    for (const char* list : {"entries", "items"}) {
      if (const json::value* v = record.if_contains(list); v && v->is_array()) {
        return std::to_string(v->get_array().size());
      }
    }
  }
  return {};
}

}  // namespace

json::value Bridge::status_json() const {
  const CommandRunner::Status status = runner_.status();
  json::object out;
  if (status.running) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - status.running->since);
    out.emplace("running", json::object{{"command", status.running->label.command},
                                        {"detail", status.running->label.detail},
                                        {"seconds", seconds.count()}});
  } else {
    out.emplace("running", nullptr);
  }
  out.emplace("waiting", status.waiting);
  return out;
}

std::string Bridge::answer_json(const std::optional<json::value>& id, const Answer& answer) {
  // What serialising {"id":..,"ok":..,"value"|"error":..} gives, with the value written into
  // one buffer, made at its final size, straight from its record.
  const std::string id_text = id ? json::serialize(*id) : std::string();
  const std::string_view ok = answer.ok ? "\"ok\":true,\"value\":" : "\"ok\":false,\"error\":";
  std::string text;
  text.reserve(sizeof "{\"id\":," + id_text.size() + ok.size() + answer.value_length() + 1);
  text += '{';
  if (id) {
    text += "\"id\":";
    text += id_text;
    text += ',';
  }
  text += ok;
  JsonWriter out(text);
  answer.write_value(out);
  text += '}';
  return text;
}

void Bridge::handle(std::string request_json, AnswerFn answer) {
  if (request_json.size() > kMaxRequestLength) {
    answer(answer_json(std::nullopt, Answer::failure("request too large")));
    return;
  }
  // The document lives in storage of its own, released with it in one go; the text is
  // released as soon as it is read (a comparison of two snapshots can be hundreds of MiB).
  auto parsed = parse_json_text(request_json, one_shot_storage());
  std::string().swap(request_json);
  if (!parsed) {
    answer(answer_json(std::nullopt,
                       Answer::failure(AppError::serialization(parsed.error()).message())));
    return;
  }
  // Shared, not copied, with the command thread.
  const auto document = std::make_shared<const json::value>(std::move(*parsed));
  const json::object* request = document->if_object();
  if (!request) {
    answer(answer_json(std::nullopt, Answer::failure("malformed request: not an object")));
    return;
  }
  // A copy on the default heap: one that shared the request's storage would keep all of it
  // alive until the answer is sent.
  std::optional<json::value> id;
  if (const json::value* v = request->if_contains("id")) {
    // Echoed in the answer, so only what the page sends (a whole number) and what is written
    // back exactly: a number like 1e400 would come back as text no JSON reader accepts.
    if (!v->is_int64() && !v->is_uint64()) {
      answer(answer_json(std::nullopt, Answer::failure("malformed request: id is not an integer")));
      return;
    }
    id.emplace(*v, json::storage_ptr());
  }
  const json::string* kind = string_field(*request, "kind");
  // The answer carries the request's id; it may be sent from the command thread.
  auto reply = [id, answer = std::move(answer)](Answer a) { answer(answer_json(id, a)); };
  // The page's greeting needs nothing done, but an answer all the same: a transport may be
  // waiting for one (browser mode holds the connection open until it comes).
  if (kind && *kind == "ready") return reply(Answer::success(nullptr));
  static const json::object kNoArguments;
  static const json::value kNoArgumentValue;
  const json::value* args_value = request->if_contains("args");
  const json::object& args =
      args_value && args_value->is_object() ? args_value->get_object() : kNoArguments;
  // What the dispatcher reads the arguments from: the request's own value, never a copy.
  const json::value& arguments = args_value ? *args_value : kNoArgumentValue;

  if (kind && *kind == "command") {
    const json::string* cmd = string_field(*request, "cmd");
    if (!cmd) {
      reply(Answer::failure("malformed request: no command name"));
      return;
    }
    std::string name(*cmd);
    if (!dispatcher_.has(name)) {
      reply(Answer::failure("unknown command: " + name));
      return;
    }
    // A task runs beside the others and answers when it is done.
    if (!dispatcher_.runs_inline(name)) {
      dispatcher_.dispatch(name, arguments, reply);
      return;
    }
    // The command thread runs it; the arguments travel with the job inside their document.
    CommandRunner::Label label{name, command_detail(arguments)};
    runner_.submit([this, name = std::move(name), document, arguments = &arguments,
                    reply]() { dispatcher_.dispatch(name, *arguments, reply); },
                   [reply] { reply(Answer::failure("克德林正在退出，命令未执行")); },
                   std::move(label));
    return;
  }
  if (kind && *kind == "shell") {
    const json::string* op = string_field(*request, "op");
    if (!op) {
      reply(Answer::failure("malformed request: no operation name"));
      return;
    }
    // What the command thread is doing is the bridge's own to tell, at once, however long the
    // command takes (an uninstaller may wait for its user).
    if (*op == "status") return reply(Answer::success(status_json()));
    shell_.run(std::string(*op), args, reply);
    return;
  }
  reply(Answer::failure("malformed request: unknown kind"));
}

}  // namespace keldrin::app
