// The registry service against the real registry.
#include "system/registry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "system/wide.h"
#include "wine/support/test_env.h"

namespace keldrin::sys {
namespace {

// Each test gets a key of its own with a unique name, so values set by one test never show in
// another; key_ writes the setup data directly, while the checks read through the service.
class RegistryTest : public ::testing::Test {
 protected:
  test::TestKey key_{Hive::kCurrentUser, "Software\\KeldrinTest\\" + test::unique_name("reg")};

  // Reads go through RegistryKey::open, the code under test, rather than through key_, so every
  // check also exercises the service's own open path.
  RegistryKey open() {
    auto key = RegistryKey::open(Hive::kCurrentUser, key_.path());
    EXPECT_TRUE(key);
    return std::move(*key);
  }
};

// Only the text types are read as text: a REG_EXPAND_SZ comes back unexpanded, and the strings of
// a REG_MULTI_SZ are joined by newlines, the empty one included, so {"a", "", "b"} gives "a\n\nb".
// A dword and a missing value both give nullopt.
TEST_F(RegistryTest, ReadsTextTypesAsStoredAndRefusesOthers) {
  key_.set_text("sz", "克德林");
  key_.set_text("expand", "%SystemRoot%\\x", REG_EXPAND_SZ);
  key_.set_multi("multi", {"a", "", "b"});
  key_.set_dword("dword", 42);
  // Two wide characters and no NUL make 4 bytes of data, so the read must stop at the data's end
  // instead of looking for a terminator.
  const wchar_t no_terminator[] = {L'a', L'b'};
  key_.set("unterminated", REG_SZ, no_terminator, sizeof no_terminator);
  // All 5000 characters must come back, so the read is not cut short at some fixed size.
  const std::wstring long_text(5000, L'x');
  key_.set("long", REG_SZ, long_text.c_str(), static_cast<DWORD>((long_text.size() + 1) * 2));
  // 0xD800 is a high surrogate with no low one after it; the conversion to UTF-8 turns it into
  // U+FFFD, whose UTF-8 bytes are EF BF BD, and keeps the text before it.
  const wchar_t lone[] = {L'a', wchar_t(0xD800), L'\0'};
  key_.set("lone", REG_SZ, lone, sizeof lone);

  RegistryKey key = open();
  EXPECT_EQ(key.read_text("sz"), "克德林");
  EXPECT_EQ(key.read_text("expand"), "%SystemRoot%\\x");
  EXPECT_EQ(key.read_text("multi"), "a\n\nb");
  EXPECT_EQ(key.read_text("dword"), std::nullopt);
  EXPECT_EQ(key.read_text("unterminated"), "ab");
  EXPECT_EQ(key.read_text("long")->size(), 5000u);
  EXPECT_EQ(key.read_text("lone"), "a\xEF\xBF\xBD");
  EXPECT_EQ(key.read_text("missing"), std::nullopt);
}

// Only 4-byte REG_DWORD and REG_DWORD_BIG_ENDIAN data count as numbers: the big-endian bytes 01 02
// 03 04 read as 0x01020304, the same as the little-endian dword, while a qword, a 2-byte dword and
// the text "5" give nullopt.
TEST_F(RegistryTest, ReadsFourByteNumbersOnly) {
  key_.set_dword("le", 0x01020304);
  const std::uint8_t big[] = {0x01, 0x02, 0x03, 0x04};
  key_.set("be", REG_DWORD_BIG_ENDIAN, big, 4);
  const std::uint64_t q = 5;
  key_.set("qword", REG_QWORD, &q, 8);
  key_.set("short", REG_DWORD, big, 2);
  key_.set_text("text", "5");
  RegistryKey key = open();
  EXPECT_EQ(key.read_number("le"), 0x01020304u);
  EXPECT_EQ(key.read_number("be"), 0x01020304u);
  EXPECT_EQ(key.read_number("qword"), std::nullopt);
  EXPECT_EQ(key.read_number("short"), std::nullopt);
  EXPECT_EQ(key.read_number("text"), std::nullopt);
}

// Names come back as UTF-8, the Chinese one included, and are sorted before comparing, so the test
// does not depend on the order of the enumeration.
TEST_F(RegistryTest, EnumeratesSubkeysAndValues) {
  test::TestKey a{Hive::kCurrentUser, key_.path() + "\\alpha"};
  test::TestKey b{Hive::kCurrentUser, key_.path() + "\\贝塔"};
  key_.set_text("one", "1");
  key_.set_text("two", "2");
  RegistryKey key = open();
  auto subkeys = key.subkey_names();
  std::sort(subkeys.begin(), subkeys.end());
  EXPECT_EQ(subkeys, (std::vector<std::string>{"alpha", "贝塔"}));
  auto values = key.value_names();
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"one", "two"}));
}

// values() returns every value with its registry type and exactly the stored bytes, whatever the
// type: odd lengths, empty data, an embedded NUL, a type number the system does not define, and
// 70000 bytes.
TEST_F(RegistryTest, ValuesComeWithTheirTypeAndExactBytes) {
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    const char* name;
    DWORD type;
    Bytes data;
  } cases[] = {
      {"odd", REG_BINARY, {1, 2, 3}},
      {"none", REG_NONE, {}},
      {"unterminated", REG_SZ, {'a', 0, 'b', 0}},
      {"big", REG_BINARY, Bytes(70000, 0xAB)},  // beyond the first buffer: read again, grown
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"unknown type", 0x4000, {9}},
  };
  for (const auto& c : cases) {
    // A non-NUL character after the data, or the system stores a terminator with a string.
    Bytes padded = c.data;
    padded.insert(padded.end(), {0xFF, 0xFF});
    // The length passed is c.data.size(), so the two 0xFF bytes lie just past it and are never
    // stored.
    key_.set(c.name, c.type, padded.data(), static_cast<DWORD>(c.data.size()));
  }
  // A value name made of 'x' and an unpaired low surrogate cannot become UTF-8; its data is one
  // wchar_t, the NUL of an empty string.
  const wchar_t lone[] = {L'x', wchar_t(0xDC00), L'\0'};
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, to_wide(key_.path()).c_str(), lone, REG_SZ, L"",
                              sizeof(wchar_t)),
            ERROR_SUCCESS);

  std::vector<NamedValue> values = open().values();
  ASSERT_EQ(values.size(), std::size(cases));  // the name that is not valid UTF-16 is left out
  for (const auto& c : cases) {
    auto it = std::find_if(values.begin(), values.end(), [&](auto& v) { return v.name == c.name; });
    ASSERT_NE(it, values.end()) << c.name;
    EXPECT_EQ(it->value, (RegistryValue{c.type, c.data})) << c.name;
  }
}

// create makes both missing levels, "made" and "deeper", in one call.
TEST_F(RegistryTest, CreatesKeysAndWritesExactlyWhatItIsGiven) {
  const std::string path = key_.path() + "\\made\\deeper";
  auto made = RegistryKey::create(Hive::kCurrentUser, path);
  ASSERT_TRUE(made);
  const RegistryValue odd{REG_SZ, {'h', 0, 'i'}};  // odd length, no terminator: stored as given
  ASSERT_TRUE(made->write("v", odd));
  // A string without terminator with a NUL character in memory right after it: the system would
  // store that NUL too, unless it is kept from seeing it.
  RegistryValue unterminated{REG_SZ, {'h', 0, 'i', 0, 0, 0}};
  // Shrinking leaves the two zero bytes in the vector's memory right after the four counted ones;
  // reading back 4 bytes shows the write passed the exact length.
  unterminated.data.resize(4);
  ASSERT_TRUE(made->write("u", unterminated));
  EXPECT_EQ(made->read("u")->data.size(), 4u);
  ASSERT_TRUE(made->write("", {REG_DWORD, {1, 0, 0, 0}}));  // the key's default value
  EXPECT_EQ(*RegistryKey::open(Hive::kCurrentUser, path)->read("v"), odd);
  EXPECT_EQ(made->read("")->type, static_cast<DWORD>(REG_DWORD));
  // Created again, the key is opened as it is.
  EXPECT_EQ(RegistryKey::create(Hive::kCurrentUser, path)->values().size(), 3u);
  // A name with a NUL inside would reach the value named by its first part.
  key_.set_text("a", "kept");
  // Opened read-write so that a call reaching the registry could succeed; the
  // ERROR_INVALID_PARAMETER answers, and "a" still reading "kept", show the name was refused
  // before any change.
  auto key = RegistryKey::open(Hive::kCurrentUser, key_.path(), KeyAccess::kReadWrite);
  EXPECT_EQ(key->write(std::string("a\0b", 3), odd).error().code, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key->delete_value(std::string("a\0b", 3)).error().code, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key->read_text("a"), "kept");
}

// Both enumerations answer with an empty list, with no error, once the open key has been deleted
// under them.
TEST_F(RegistryTest, AKeyDeletedWhileOpenEndsItsEnumeration) {
  test::TestKey child{Hive::kCurrentUser, key_.path() + "\\going\\a"};
  test::TestKey sibling{Hive::kCurrentUser, key_.path() + "\\going\\b"};
  auto going = RegistryKey::open(Hive::kCurrentUser, key_.path() + "\\going");
  ASSERT_TRUE(going);
  ASSERT_TRUE(delete_key_tree(Hive::kCurrentUser, key_.path() + "\\going"));
  // Every index of a deleted key fails; the enumeration ends there instead of trying them all.
  EXPECT_EQ(going->subkey_names(), std::vector<std::string>{});
  EXPECT_EQ(going->value_names(), std::vector<std::string>{});
}

TEST_F(RegistryTest, DeletesValuesAndTrees) {
  test::TestKey child{Hive::kCurrentUser, key_.path() + "\\app\\deep\\deeper"};
  key_.set_text("v", "1");
  {
    // KeyAccess::kSetValue is enough for delete_value; deleting the same value a second time
    // reports the system's ERROR_FILE_NOT_FOUND.
    auto writable = RegistryKey::open(Hive::kCurrentUser, key_.path(), KeyAccess::kSetValue);
    ASSERT_TRUE(writable);
    EXPECT_TRUE(writable->delete_value("v"));
    EXPECT_EQ(writable->delete_value("v").error().code, ERROR_FILE_NOT_FOUND);
  }
  EXPECT_TRUE(delete_key_tree(Hive::kCurrentUser, key_.path() + "\\app"));
  EXPECT_FALSE(RegistryKey::open(Hive::kCurrentUser, key_.path() + "\\app"));
  EXPECT_TRUE(RegistryKey::open(Hive::kCurrentUser, key_.path()));
  // A tree that is already gone fails with the system's code in error().os, not with a refusal.
  EXPECT_EQ(delete_key_tree(Hive::kCurrentUser, key_.path() + "\\app").error().os.code,
            ERROR_FILE_NOT_FOUND);
}

// Empty and separator-only paths, a protected key written in another case, with a trailing or
// doubled separator, and the parents Software and SOFTWARE\Microsoft are all refused with
// error().refused.
TEST_F(RegistryTest, NeverDeletesAHiveOrAKeyWindowsDependsOn) {
  // Something of our own below each, to see that nothing went.
  const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::wstring marker = to_wide(test::unique_name("KeldrinGuard"));
  HKEY run_key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, to_wide(run).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &run_key, nullptr),
            ERROR_SUCCESS);
  // Five wide characters are "kept" and its terminating NUL.
  ASSERT_EQ(::RegSetValueExW(run_key, marker.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(L"kept"), 5 * sizeof(wchar_t)),
            ERROR_SUCCESS);
  test::TestKey below{Hive::kCurrentUser,
                      "Software\\Classes\\" + test::unique_name("KeldrinGuard")};
  for (const std::string path :
       {"", "\\", "\\\\", "software\\microsoft\\windows\\currentversion\\RUN",
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\", "SOFTWARE\\\\Classes", "Software",
        "SOFTWARE\\Microsoft"}) {
    auto refused = delete_key_tree(Hive::kCurrentUser, path);
    ASSERT_FALSE(refused) << path;
    EXPECT_TRUE(refused.error().refused) << path;
  }
  // The test's own key, the key below Classes and the marker under Run all survive the refused
  // calls.
  EXPECT_TRUE(RegistryKey::open(Hive::kCurrentUser, key_.path()));
  EXPECT_TRUE(RegistryKey::open(Hive::kCurrentUser, below.path()));
  EXPECT_TRUE(RegistryKey::open(Hive::kCurrentUser, run)->read_text(from_wide(marker)));
  ::RegDeleteValueW(run_key, marker.c_str());
  ::RegCloseKey(run_key);
  // What lies below a protected key is anyone's to delete.
  EXPECT_TRUE(delete_key_tree(Hive::kCurrentUser, below.path()));
}

// An open that fails carries the system's error code, here ERROR_FILE_NOT_FOUND for a key that
// does not exist.
TEST(Registry, MissingKeyReportsTheSystemError) {
  auto key = RegistryKey::open(Hive::kLocalMachine, "SOFTWARE\\KeldrinNoSuchKey");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().code, ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace keldrin::sys
