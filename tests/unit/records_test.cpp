// The wire form of the records: what is written, and every refusal of the decoder.
#include "commands/wire.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/app_error.h"
#include "commands/json_decode.h"
#include "commands/json_encode.h"
#include "commands/json_write.h"

namespace keldrin {
namespace {

json::value parse(std::string_view text) {
  auto v = parse_json_text(text);
  // A failed parse marks the test as failed and names the text. The helper still returns a default
  // json::value, so the decode that follows reports its own error instead of reading an empty
  // result.
  EXPECT_TRUE(v) << text;
  return v ? *v : json::value();
}

// Returns the decoder's error message, or "<decoded>" if decoding succeeded. A refusal table can
// then compare one string per case, and an unexpected success shows up as a plain mismatch.
template <class T>
std::string decode_error(std::string_view text) {
  auto r = from_json<T>(parse(text));
  return r ? "<decoded>" : r.error();
}

// Holds enough fields for a SoftwareEntry to decode, without the braces, so tests can wrap it in
// braces or append further keys to it.
constexpr std::string_view kEntryBody =
    R"("name":"App","is_system":false,"registry_key":"SOFTWARE\\X","source":"HKLM")";

TEST(Records, SoftwareEntryIsWrittenInFieldOrderWithNulls) {
  SoftwareEntry e;
  e.name = "App";
  e.publisher = "Vendor";
  e.registry_key = "SOFTWARE\\X";
  e.size_bytes = 35;
  e.source = "HKLM";
  // Unset optionals are written as null rather than left out, and keys come in one fixed order, so
  // the whole text is compared byte for byte. The single backslash in registry_key appears
  // doubled, as its JSON escape.
  EXPECT_EQ(json::serialize(to_json(e)),
            R"({"name":"App","version":null,"publisher":"Vendor","install_date":null,)"
            R"("uninstall_string":null,"install_location":null,"display_icon":null,)"
            R"("is_system":false,"registry_key":"SOFTWARE\\X","size_bytes":35,"source":"HKLM"})");
}

TEST(Records, WrittenThenReadGivesTheSameEntry) {
  SoftwareEntry e;
  // The round trip covers non-ASCII text, an escaped quote and a newline. It also covers an
  // optional that is set to empty, which must not come back as absent.
  e.name = "克德林 \"测试\"";
  e.version = "1.0\n2.0";
  e.install_location = "";
  e.is_system = true;
  e.registry_key = "SOFTWARE\\Y";
  // This is 2^64-1, the largest u64; a double cannot hold it exactly, so equality after reading
  // back shows the number was kept whole.
  e.size_bytes = 18446744073709551615ull;
  e.source = "HKCU";
  auto back = from_json<SoftwareEntry>(parse(json::serialize(to_json(e))));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, e);
}

TEST(Records, OptionalFieldsMayBeAbsentOrNull) {
  auto absent = from_json<SoftwareEntry>(parse("{" + std::string(kEntryBody) + "}"));
  auto null =
      from_json<SoftwareEntry>(parse("{" + std::string(kEntryBody) + R"(,"version":null})"));
  ASSERT_TRUE(absent);
  ASSERT_TRUE(null);
  // Both inputs leave version unset, so the two records compare equal.
  EXPECT_EQ(*absent, *null);
  EXPECT_FALSE(absent->version.has_value());
}

TEST(Records, LastOfDuplicateKeysWins) {
  // substr(13) drops the 13 characters "name":"App", from the start of kEntryBody. The object
  // therefore holds name as "First", then the other fields, then name again as "Second", and the
  // later value must be the one kept.
  auto e = from_json<SoftwareEntry>(
      parse(R"({"name":"First",)" + std::string(kEntryBody.substr(13)) + R"(,"name":"Second"})"));
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->name, "Second");
}

TEST(Records, SetsCollapseRepeats) {
  auto s =
      from_json<SystemSnapshot>(parse(R"({"files":["C:\\a","C:\\a","C:\\b"],"registry_keys":[]})"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->files.size(), 2u);
}

TEST(Records, DeleteResultWritesBackupsBeforeErrors) {
  // The initialiser fills deleted, failed, backups and errors in that order; the written text must
  // also put backups before errors.
  DeleteResult r{1, 2, {"b"}, {"e"}};
  EXPECT_EQ(json::serialize(to_json(r)),
            R"({"deleted":1,"failed":2,"backups":["b"],"errors":["e"]})");
}

// The text written into a string, checked against the length the counting writer finds.
template <class T>
std::string written(const T& value) {
  // The value is written twice, once into a string and once through a JsonWriter over a size_t
  // that only counts. Requiring the count to equal the text length keeps the two writer modes from
  // drifting apart.
  std::string text;
  JsonWriter out(text);
  write_json(out, value);
  std::size_t length = 0;
  JsonWriter counter(length);
  write_json(counter, value);
  EXPECT_EQ(length, text.size()) << text;
  return text;
}

// Answers are written straight from the records; the text must be exactly what serialising
// the records' documents gives, escapes included.
TEST(Records, WrittenTextIsTheSerialisedDocument) {
  // The text holds all 32 control bytes, a quote, a backslash, a slash, DEL and multi-byte UTF-8
  // text. Every escaping path of the streaming writer is therefore compared against
  // json::serialize.
  std::string every_escape;
  for (int c = 0; c < 0x20; ++c) every_escape.push_back(static_cast<char>(c));
  every_escape += "\"\\/\x7f 克德林 \xf0\x9f\x98\x80";
  SoftwareEntry entry;
  entry.name = every_escape;
  entry.install_location = "C:\\Program Files\\App";
  entry.size_bytes = 18446744073709551615ull;
  SystemSnapshot snapshot;
  // The set mixes a long-path prefix, the escape text and the empty string, so an empty element is
  // written too.
  snapshot.files = {"\\\\?\\C:\\a", every_escape, ""};
  const RestoreResult restored{3, 0, {every_escape, "b"}};
  LeftoverItem item;
  item.category = LeftoverCategory::kScheduledTask;
  item.path = "p";
  item.description = "d";
  item.risk = "low";
  item.confidence = "high";
  item.reasons = std::vector<std::string>{every_escape, "b"};
  item.program_installed = false;

  EXPECT_EQ(written(entry), json::serialize(to_json(entry)));
  EXPECT_EQ(written(snapshot), json::serialize(to_json(snapshot)));
  // An empty snapshot writes both sets as empty arrays, not as null.
  EXPECT_EQ(written(SystemSnapshot{}), R"({"files":[],"registry_keys":[]})");
  EXPECT_EQ(written(restored), json::serialize(to_json(restored)));
  EXPECT_EQ(written(std::vector<LeftoverItem>{item, item}),
            json::serialize(to_json(std::vector<LeftoverItem>{item, item})));
  // An empty optional on its own is written as the bare literal null.
  EXPECT_EQ(written(std::optional<std::string>()), "null");
}

// Written to an output in pieces: the pieces make up the whole text, and an output that fails
// is reported.
TEST(Records, WrittenInPiecesToAnOutput) {
  SystemSnapshot snapshot;
  // A thousand distinct paths give text far longer than the 256 passed to the writer below, so the
  // callback must be called many times.
  for (int i = 0; i < 1000; ++i) snapshot.files.insert("\\\\?\\C:\\f" + std::to_string(i));
  std::string pieces;
  int count = 0;
  std::string buffer;
  // The callback receives the text in pieces drawn from buffer, and returning true accepts each
  // piece. The test expects more than ten pieces and a buffer whose capacity stays under 4096
  // bytes.
  JsonWriter out(
      buffer,
      [&](std::string_view piece) {
        pieces += piece;
        ++count;
        return true;
      },
      256);
  write_json(out, snapshot);
  // finish() is called before the pieces are compared, and a true result means every piece was
  // accepted.
  EXPECT_TRUE(out.finish());
  EXPECT_EQ(pieces, written(snapshot));
  EXPECT_GT(count, 10);
  EXPECT_LT(buffer.capacity(), 4096u);  // the text was never whole in the buffer

  std::string unused;
  // The callback refuses every piece. The test ignores what write_json returns and expects the
  // refusal to show up only as a false result from finish().
  JsonWriter broken(
      unused, [](std::string_view) { return false; }, 16);
  write_json(broken, snapshot);
  EXPECT_FALSE(broken.finish());
}

// A record inside a record (a saved installation's changes): written in place, in both
// writers, and read back to the same record.
TEST(Records, RecordsNestInRecords) {
  InstallationChanges changes;
  MonitoredInstallation& installation = changes.installation;
  installation.id = "0123456789abcdef";
  installation.name = "Nimbus Notes、Nimbus Sync";
  installation.started_at = "2026-12-14T03:05:09Z";
  installation.finished_at = "2026-12-14T03:07:41Z";
  // The three counts are all set to 1 by chained assignment.
  installation.file_count = installation.folder_count = installation.registry_count = 1;
  // The first list fills added_files and the second fills added_registry, as the expected text
  // below shows.
  changes.diff = {{"\\\\?\\C:\\App", "\\\\?\\C:\\App\\a.exe"}, {"SOFTWARE\\App"}};
  changes.folders = {"\\\\?\\C:\\App"};
  changes.registry = {"HKLM\\SOFTWARE\\App", "HKCU\\SOFTWARE\\App"};
  const std::string text = written(changes);
  // The nested installation is written in place as an object, with its unset undone_at written as
  // null.
  EXPECT_EQ(text, R"({"installation":{"id":"0123456789abcdef","name":"Nimbus Notes、Nimbus Sync",)"
                  R"("started_at":"2026-12-14T03:05:09Z","finished_at":"2026-12-14T03:07:41Z",)"
                  R"("undone_at":null,"file_count":1,"folder_count":1,"registry_count":1},)"
                  R"("diff":{"added_files":["\\\\?\\C:\\App","\\\\?\\C:\\App\\a.exe"],)"
                  R"("added_registry":["SOFTWARE\\App"]},"folders":["\\\\?\\C:\\App"],)"
                  R"("registry":["HKLM\\SOFTWARE\\App","HKCU\\SOFTWARE\\App"]})");
  EXPECT_EQ(text, json::serialize(to_json(changes)));
  const auto back = from_json<InstallationChanges>(parse(text));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, changes);
}

// Records also decode from an array whose elements are the fields in wire order. For LeftoverItem
// these are category, path, size_bytes (null here), description and risk, and risk accepts any
// text.
TEST(Records, ArrayFormIsAccepted) {
  auto item =
      from_json<LeftoverItem>(parse(R"(["registry","HKCU\\Software\\X",null,"d","free text"])"));
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->category, LeftoverCategory::kRegistry);
  EXPECT_EQ(item->risk, "free text");
  // A DeleteRequest whose single field, items, is an empty list.
  auto request = from_json<DeleteRequest>(parse(R"([[]])"));
  EXPECT_TRUE(request);
}

// what labels the case in failure output, and decode is a decode_error instantiation, so one table
// can hold many record types. message is the exact expected error text.
struct RefusalCase {
  const char* what;
  std::string (*decode)(std::string_view);
  const char* json;
  const char* message;
};

// Each entry fixes both the wording of the error and which error is found first. Some rules it
// pins down: 1.0 is refused for a u64 as a floating point value, enum texts are case-sensitive,
// and the array form needs every field, optional ones included. A too-long array is reported as
// needing fewer elements.
const RefusalCase kRefusals[] = {
    {"required field absent", decode_error<SoftwareEntry>,
     R"({"name":"A","is_system":false,"source":"HKLM"})", "missing field `registry_key`"},
    {"keys are case-sensitive", decode_error<BatchUninstallRequest>,
     R"({"entries":[],"forceSilent":false})", "missing field `force_silent`"},
    {"first missing field in wire order", decode_error<ToggleRequest>, R"({})",
     "missing field `name`"},
    {"string for boolean", decode_error<ToggleRequest>,
     R"({"name":"n","location":"l","enabled":"no"})",
     R"(invalid type: string "no", expected a boolean)"},
    {"null for required text", decode_error<ToggleRequest>,
     R"({"name":null,"location":"l","enabled":true})", "invalid type: null, expected a string"},
    {"number for text", decode_error<ToggleRequest>, R"({"name":5,"location":"l","enabled":true})",
     "invalid type: integer `5`, expected a string"},
    {"negative integer", decode_error<LeftoverItem>,
     R"({"category":"file","path":"p","size_bytes":-1,"description":"d","risk":"low"})",
     "invalid value: integer `-1`, expected u64"},
    {"fractional integer", decode_error<LeftoverItem>,
     R"({"category":"file","path":"p","size_bytes":2.5,"description":"d","risk":"low"})",
     "invalid type: floating point `2.5`, expected u64"},
    {"integral float", decode_error<LeftoverItem>,
     R"({"category":"file","path":"p","size_bytes":1.0,"description":"d","risk":"low"})",
     "invalid type: floating point `1.0`, expected u64"},
    {"enum in another case", decode_error<LeftoverItem>,
     R"({"category":"File","path":"p","description":"d","risk":"low"})",
     "unknown variant `File`, expected one of `file`, `registry`, `service`, `scheduled_task`"},
    {"enum unknown text", decode_error<LeftoverItem>,
     R"({"category":"folder","path":"p","description":"d","risk":"low"})",
     "unknown variant `folder`, expected one of `file`, `registry`, `service`, `scheduled_task`"},
    {"enum not a string", decode_error<LeftoverItem>,
     R"({"category":1,"path":"p","description":"d","risk":"low"})",
     "invalid type: integer `1`, expected string or map"},
    {"record is a string", decode_error<DeleteRequest>, R"("x")",
     R"(invalid type: string "x", expected struct DeleteRequest)"},
    {"list is an object", decode_error<DeleteRequest>, R"({"items":{}})",
     "invalid type: map, expected a sequence"},
    {"error inside a list element", decode_error<DeleteRequest>,
     R"({"items":[{"category":"file","path":"p","description":"d"}]})", "missing field `risk`"},
    {"short array", decode_error<ToggleRequest>, R"(["n","l"])",
     "invalid length 2, expected struct ToggleRequest with 3 elements"},
    {"short array of a one-field record", decode_error<DeleteRequest>, R"([])",
     "invalid length 0, expected struct DeleteRequest with 1 element"},
    {"optional fields must be present in the array form", decode_error<LeftoverItem>,
     R"(["file","p"])", "invalid length 2, expected struct LeftoverItem with 5 elements"},
    {"long array", decode_error<ToggleRequest>, R"(["n","l",true,1])",
     "invalid length 4, expected fewer elements in array"},
    {"type error inside the array form", decode_error<ToggleRequest>, R"(["n","l","yes"])",
     R"(invalid type: string "yes", expected a boolean)"},
    {"a path that is not a text", decode_error<SystemSnapshot>,
     R"({"files":["C:\\a",1],"registry_keys":[]})", "invalid type: integer `1`, expected a string"},
    {"error inside a nested record", decode_error<InstallationChanges>,
     R"({"installation":{"id":"0123456789abcdef","started_at":"t","file_count":0,)"
     R"("folder_count":0,"registry_count":"0"},"diff":[[],[]],"folders":[],"registry":[]})",
     R"(invalid type: string "0", expected u64)"},
    {"a set that is not a list", decode_error<SystemSnapshot>,
     R"({"files":"C:\\a","registry_keys":[]})",
     R"(invalid type: string "C:\\a", expected a sequence)"},
};

// Each mismatch is reported with its case's what label.
TEST(Records, Refusals) {
  for (const RefusalCase& c : kRefusals) {
    EXPECT_EQ(c.decode(c.json), c.message) << c.what;
  }
}

// Each AppError kind puts its own fixed prefix before the given text, and other adds no prefix.
TEST(AppErrors, MessagesArePrefixPlusText) {
  EXPECT_EQ(AppError::other("x").message(), "x");
  EXPECT_EQ(AppError::registry_read("x").message(), "注册表读取失败: x");
  EXPECT_EQ(AppError::file_operation("x").message(), "文件操作失败: x");
  EXPECT_EQ(AppError::process_operation("x").message(), "进程操作失败: x");
  EXPECT_EQ(AppError::uninstaller_not_found("x").message(), "卸载程序不存在: x");
  EXPECT_EQ(AppError::protected_component("x").message(), "保护名单中的组件不可删除: x");
  EXPECT_EQ(AppError::io("x (os error 5)").message(), "IO 错误: x (os error 5)");
}

TEST(AppErrors, SerializationCarriesTheParsePosition) {
  auto bad = parse_json_text("{\n  \"a\": tru }");
  ASSERT_FALSE(bad);
  EXPECT_EQ(AppError::serialization(bad.error()).message(),
            "序列化错误: syntax error at line 2 column 8");
  // Text after a complete value is also refused, and its message carries a position as well.
  auto trailing = parse_json_text("{} x");
  ASSERT_FALSE(trailing);
  EXPECT_NE(trailing.error().find(" at line 1 column "), std::string::npos) << trailing.error();
}

}  // namespace
}  // namespace keldrin
