// Owners of Win32 handles: one type per handle kind, movable, never copyable, closed once.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <utility>

namespace keldrin::sys {

template <class T, class Traits>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(T value) : value_(value) {}
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueResource() { reset(); }

  T get() const { return value_; }
  bool valid() const { return Traits::valid(value_); }
  explicit operator bool() const { return valid(); }

  // For out-parameters of creating calls; the current value is closed first.
  T* put() {
    reset();
    return &value_;
  }
  T release() { return std::exchange(value_, Traits::invalid()); }
  void reset(T value = Traits::invalid()) {
    if (Traits::valid(value_)) Traits::close(value_);
    value_ = value;
  }

 private:
  T value_ = Traits::invalid();
};

struct HandleTraits {  // kernel objects; both NULL and INVALID_HANDLE_VALUE mean none
  static HANDLE invalid() { return nullptr; }
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { ::CloseHandle(h); }
};
struct FindHandleTraits {
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { ::FindClose(h); }
};
struct KeyTraits {
  static HKEY invalid() { return nullptr; }
  static bool valid(HKEY k) { return k != nullptr; }
  static void close(HKEY k) { ::RegCloseKey(k); }
};
struct IconTraits {
  static HICON invalid() { return nullptr; }
  static bool valid(HICON icon) { return icon != nullptr; }
  static void close(HICON icon) { ::DestroyIcon(icon); }
};
struct BitmapTraits {
  static HBITMAP invalid() { return nullptr; }
  static bool valid(HBITMAP b) { return b != nullptr; }
  static void close(HBITMAP b) { ::DeleteObject(b); }
};
struct MemoryDcTraits {  // from CreateCompatibleDC, not from GetDC
  static HDC invalid() { return nullptr; }
  static bool valid(HDC dc) { return dc != nullptr; }
  static void close(HDC dc) { ::DeleteDC(dc); }
};
struct ModuleTraits {
  static HMODULE invalid() { return nullptr; }
  static bool valid(HMODULE m) { return m != nullptr; }
  static void close(HMODULE m) { ::FreeLibrary(m); }
};

// A COM interface pointer holding one reference.
template <class T>
struct ComTraits {
  static T* invalid() { return nullptr; }
  static bool valid(T* p) { return p != nullptr; }
  static void close(T* p) { p->Release(); }
};
struct BstrTraits {
  static BSTR invalid() { return nullptr; }
  static bool valid(BSTR s) { return s != nullptr; }
  static void close(BSTR s) { ::SysFreeString(s); }
};

using UniqueHandle = UniqueResource<HANDLE, HandleTraits>;
using UniqueFindHandle = UniqueResource<HANDLE, FindHandleTraits>;
using UniqueKey = UniqueResource<HKEY, KeyTraits>;
using UniqueModule = UniqueResource<HMODULE, ModuleTraits>;
using UniqueIcon = UniqueResource<HICON, IconTraits>;
using UniqueBitmap = UniqueResource<HBITMAP, BitmapTraits>;
using UniqueMemoryDc = UniqueResource<HDC, MemoryDcTraits>;
template <class T>
using UniqueCom = UniqueResource<T*, ComTraits<T>>;
using UniqueBstr = UniqueResource<BSTR, BstrTraits>;

// The calling thread's membership in COM (`model`: COINIT_* flags), left when destroyed. A thread
// already in an apartment of the other kind keeps it, and result() says RPC_E_CHANGED_MODE.
class ComScope {
 public:
  explicit ComScope(DWORD model) : result_(::CoInitializeEx(nullptr, model)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace keldrin::sys
