// Owners for COM: interface pointers, strings the callee allocated, the thread's apartment; and
// handler objects built from a lambda.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "system/handles.h"
#include "system/wide.h"

namespace keldrin::app {

// Holds one reference; movable, never copyable.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller owns (from a creating call).
  static ComPtr adopt(T* pointer) {
    ComPtr owner;
    owner.pointer_ = pointer;
    return owner;
  }
  // Adds a reference of its own (for pointers only lent to the caller, e.g. callback arguments).
  static ComPtr retain(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // For out-parameters; the current reference is released first.
  T** put() {
    reset();
    return &pointer_;
  }
  void reset() {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }

  // The same object through interface U (which names its IID as U::kIid), or an empty owner.
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> result;
    if (pointer_ != nullptr)
      pointer_->QueryInterface(U::kIid, reinterpret_cast<void**>(result.put()));
    return result;
  }

 private:
  T* pointer_ = nullptr;
};

// A string returned by a COM getter, freed with CoTaskMemFree.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { ::CoTaskMemFree(text_); }

  LPWSTR* put() {
    ::CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  std::wstring_view view() const { return text_ != nullptr ? std::wstring_view(text_) : L""; }
  std::string utf8() const { return sys::from_wide(view()); }

 private:
  LPWSTR text_ = nullptr;
};

// The calling thread's membership in a single-threaded apartment, left when destroyed.
class ComApartment : public sys::ComScope {
 public:
  ComApartment() : ComScope(COINIT_APARTMENTTHREADED) {}
};

// A COM handler (an interface whose only method is Invoke) that calls a function.
template <class Interface, class Method = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == Interface::kIid) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // The runtime's code called this: nothing may unwind into it.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_(args...);
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  ~Handler() = default;

  std::atomic<ULONG> references_{1};
  std::function<HRESULT(Args...)> function_;
};

template <class Interface, class Function>
ComPtr<Interface> make_handler(Function function) {
  return ComPtr<Interface>::adopt(new Handler<Interface>(std::move(function)));
}

}  // namespace keldrin::app
