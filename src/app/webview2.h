// The WebView2 COM interfaces the window host uses, declared here because no SDK is available to
// the build. Every vtable slot up to the last one called is present, in order; the Wine tests
// check the slots and the IIDs. Handlers and objects the host never touches are typed IUnknown*:
// the same binary interface, without declaring interfaces nobody calls.
#pragma once

#include <windows.h>
#include <eventtoken.h>
#include <oaidl.h>
#include <objidl.h>

#include <cstdint>

namespace keldrin::webview2 {

namespace detail {

// The constants below are constexpr, so a bad digit shows up at compile time; a call reached
// outside constant evaluation would instead leave an unresolved symbol at link time.
void iid_text_is_malformed();  // never defined: a bad digit stops the constant evaluation

// Upper and lower case digits are both accepted. Any other character, the dashes included, reaches
// the undefined call, and the return after it only keeps every path returning a value.
constexpr unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  iid_text_is_malformed();
  return 0;
}

// Reads exactly `count` characters as hex, most significant digit first: "1F" with count 2 gives
// 1*16+15 = 31. It never looks for the string's end, so callers pass offsets that fit inside the
// 36-character form. Eight digits fit the 32-bit unsigned long.
constexpr unsigned long hex_number(const char* text, int count) {
  unsigned long value = 0;
  for (int i = 0; i < count; ++i) value = value * 16 + hex_value(text[i]);
  return value;
}

}  // namespace detail

// An IID from its registry form without braces, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", so the
// constants below read exactly as the published ones.
constexpr IID make_iid(const char (&text)[37]) {
  // The array parameter's 37 counts 36 characters plus the terminating NUL, so a literal of any
  // other length won't bind. Value-initialization zeroes every field before it is filled.
  IID iid{};
  // Data1 comes from characters 0-7, Data2 from 9-12 and Data3 from 14-17; the offsets skip the
  // dashes at 8, 13 and 18, so they are never parsed.
  iid.Data1 = detail::hex_number(text, 8);
  iid.Data2 = static_cast<unsigned short>(detail::hex_number(text + 9, 4));
  iid.Data3 = static_cast<unsigned short>(detail::hex_number(text + 14, 4));
  // Each Data4 byte takes two digits. The fourth group (19-22) gives bytes 0 and 1, the last group
  // (24-35) gives bytes 2-7, and the dash at 23 is skipped. For
  // "00000001-0002-0003-0405-060708090A0B" the result is Data1 1, Data2 2, Data3 3 and Data4 bytes
  // 4 through 11.
  constexpr int kByteOffsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    iid.Data4[i] = static_cast<unsigned char>(detail::hex_number(text + kByteOffsets[i], 2));
  }
  return iid;
}

// Enumerations are 32-bit on the interface.
enum class MoveFocusReason : std::int32_t { kProgrammatic = 0, kNext = 1, kPrevious = 2 };
// Only the all-resources value is declared; a filter added with kAll applies to requests of every
// resource kind.
enum class WebResourceContext : std::int32_t { kAll = 0 };
// The underlying int32 can hold values other than these three, so a switch over a received kind
// needs a default.
enum class ProcessFailedKind : std::int32_t {
  kBrowserProcessExited = 0,
  kRenderProcessExited = 1,
  kRenderProcessUnresponsive = 2,
};

// Alpha must be 0 or 255.
struct Color {
  // The field order A, R, G, B is the byte layout put_DefaultBackgroundColor receives by value;
  // reordering the fields changes which colour the runtime sees.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// Passed by value: their sizes are part of the interface.
static_assert(sizeof(Color) == 4 && sizeof(MoveFocusReason) == 4 &&
              sizeof(WebResourceContext) == 4 && sizeof(EventRegistrationToken) == 8);

// Declared ahead so handlers and methods can take pointers to types defined further down; each of
// these is completed later in this header.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceResponse;

// ---- handlers the host implements: one method, Invoke, at slot 3 ----

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // Slots 0-2 are IUnknown's QueryInterface, AddRef and Release, and Invoke follows. kIid is a
  // static member, so it adds nothing to the vtable or to the object's layout.
  static constexpr IID kIid = make_iid("4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D");
  // By COM rules, an implementation that keeps `env` past Invoke must AddRef it, because the
  // caller owns the reference it passes in.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* env) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr IID kIid = make_iid("6C4819F3-C9B7-4260-8127-C9F5BDE7F68C");
  // The controller also arrives as a borrowed reference; AddRef it before storing it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* c) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  static constexpr IID kIid = make_iid("B99369F3-9B11-47B5-BC6F-8E7895FCEA17");
  // `id` is valid only during the call; copy the text to use it later with
  // RemoveScriptToExecuteOnDocumentCreated.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  static constexpr IID kIid = make_iid("49511172-CC67-4BCA-9923-137112F4C4CC");
  // `json` holds the script's result as JSON text and, like `id` above, must be copied to outlive
  // the call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR json) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr IID kIid = make_iid("57213F19-00E6-49FA-8E07-898EA01ECBD2");
  // `args` is meant to be read during Invoke; any answer an event takes is written into its args
  // before Invoke returns.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  static constexpr IID kIid = make_iid("AB00B74C-15F1-4646-80E8-E76341D25D71");
  // A response set with put_Response inside Invoke answers the request. GetDeferral on the args is
  // how a response can be given later instead.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  static constexpr IID kIid = make_iid("9ADBE429-F36D-432B-9DDC-F8881FBD76E3");
  // Calling put_Cancel(TRUE) on the args during Invoke stops the navigation before it begins.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  static constexpr IID kIid = make_iid("D4C185FE-C81C-4989-97AF-2D3FA7AB5651");
  // Setting put_Handled(TRUE) without giving a NewWindow keeps the runtime from opening a window
  // of its own.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  static constexpr IID kIid = make_iid("79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1");
  // The args carry only the failure kind here; see ProcessFailedKind for the values that can
  // arrive.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// ---- interfaces the host calls ----

struct ICoreWebView2Environment : IUnknown {
  // Slots follow IUnknown in declaration order, so CreateCoreWebView2Controller is slot 3 and
  // CreateWebResourceResponse slot 4. Adding, dropping or reordering any method shifts every
  // method after it.
  static constexpr IID kIid = make_iid("B96D755E-0319-4E92-A296-23436F46A1FC");
  // Asynchronous: the controller comes back through the handler's Invoke, not through a return
  // value.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // `headers`: "Name: value" lines separated by "\n".
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                            LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
  // Strings returned through LPWSTR* out-parameters, here and in every interface below, are
  // allocated by the callee, and the caller frees them with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
  // Each add_ method fills `token`, the only handle the matching remove_ accepts to end that
  // registration.
  virtual HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

struct ICoreWebView2Controller : IUnknown {
  static constexpr IID kIid = make_iid("4D00C0D1-9434-4EB6-8078-8697A560334F");
  // Controller methods take slots 3 (get_IsVisible) through 25 (get_CoreWebView2), in this order.
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // RECT and double are passed by value, so their sizes and order in the argument list must match
  // the runtime's exactly.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* handler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  // The reason goes by value as a 32-bit integer, which the static_assert above guarantees.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* handler,
                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown* handler,
                                                              EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Returns an AddRef'd pointer by COM rules, so the caller releases it when done.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// Derives from the controller, so its two methods take slots 26 and 27 right after
// get_CoreWebView2. It is obtained by QueryInterface with kIid, which fails with E_NOINTERFACE on
// a runtime that lacks it.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  static constexpr IID kIid = make_iid("C979903E-D4CA-4228-92EB-47EE3FA96EAB");
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color* color) = 0;
  // The color goes by value in four bytes; the alpha rule on Color still applies.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;
};

struct ICoreWebView2 : IUnknown {
  // These 58 methods fill slots 3 through 60. Methods the host never calls keep their places,
  // because position, not name, selects the function called.
  static constexpr IID kIid = make_iid("76ECEACB-0462-4D94-AC83-423A6793775E");
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Navigate starts asynchronously, and NavigationStarting fires for it too, so a handler that
  // cancels navigations also sees those the host itself starts.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown* handler,
                                                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* handler,
                                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script runs in each later document before that document's own scripts; the id handed to
  // the handler is what RemoveScriptToExecuteOnDocumentCreated takes.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // The script's result arrives later as JSON text in the handler, not as a return value.
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(std::int32_t image_format, IStream* image,
                                                   IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // `json` must be valid JSON text; the page receives the parsed value as the message event's
  // data.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
  // Fires only while IsWebMessageEnabled is on in the settings.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method,
                                                               LPCWSTR parameters_json,
                                                               IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event_name,
                                                                     IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
  // Registering this handler alone is not enough: only requests matching a filter added with
  // AddWebResourceRequestedFilter reach it.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // `uri`: a pattern where "*" matches anything.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                  WebResourceContext context) = 0;
  // Removal needs the same pattern and context that were used when the filter was added.
  virtual HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(IUnknown* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

struct ICoreWebView2Settings : IUnknown {
  // Each getter sits just before its setter; the nine pairs fill slots 3 through 20.
  static constexpr IID kIid = make_iid("E562E4F0-D7FA-43AC-8D71-C05150499F00");
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* enabled) = 0;
  // With this off, the page cannot post messages and WebMessageReceived never fires.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
  // With the default dialogs off, the page's alert and confirm raise ScriptDialogOpening instead
  // of showing the built-in box.
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  // Each later settings version extends the one before, so UserAgent takes slots 21 and 22, and
  // one QueryInterface for a later version reaches every earlier method as well.
  static constexpr IID kIid = make_iid("EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A");
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* user_agent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR user_agent) = 0;
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  // Its two methods take slots 23 and 24, after Settings2's.
  static constexpr IID kIid = make_iid("FDB5AB74-AF33-4854-84F0-0A631DEB5EBA");
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  static constexpr IID kIid = make_iid("0F99A40C-E962-4207-9E92-E3D542EFF849");
  // The address of the document that posted the message.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Works for any posted value, strings included, which arrive as quoted JSON.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  // E_INVALIDARG when the page posted something other than a string.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  static constexpr IID kIid = make_iid("453E667F-12C7-49D4-BE6D-DDBE7956F57A");
  // Returns an AddRef'd request that the caller releases.
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // Takes a response made by ICoreWebView2Environment::CreateWebResourceResponse; it is set within
  // Invoke unless a deferral was taken.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  static constexpr IID kIid = make_iid("97055CD4-512C-4264-8B5F-E3F446CEA6A5");
  // The full requested address, query included.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

struct ICoreWebView2WebResourceResponse : IUnknown {
  static constexpr IID kIid = make_iid("AAFCC94F-FA27-48FD-97DF-830EF75AAEC9");
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status_code) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int status_code) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason_phrase) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason_phrase) = 0;
};

struct ICoreWebView2HttpResponseHeaders : IUnknown {
  static constexpr IID kIid = make_iid("03C5FF5A-9B45-4A88-881C-89A9F328619C");
  // Response headers can only be added to or read here, while the request headers below can also
  // be set and removed.
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, IUnknown** iterator) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(IUnknown** iterator) = 0;
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {
  static constexpr IID kIid = make_iid("E86CAC0E-5523-465C-B536-8FB9FC8C8C60");
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, IUnknown** iterator) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(IUnknown** iterator) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  static constexpr IID kIid = make_iid("5B495469-E119-438A-9B18-7604F25F2E49");
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // Only a cancel made before Invoke returns stops the navigation.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// Note the order: put_NewWindow comes before get_NewWindow, put_Handled before get_Handled.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  static constexpr IID kIid = make_iid("34ACB11C-FC37-4418-9132-F9C21D1EAFB9");
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* webview) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** webview) = 0;
  // Set during Invoke; TRUE without a NewWindow suppresses the window the runtime would otherwise
  // open.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown** features) = 0;
};

// Only ever received, never queried for, so it needs no IID here.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // The only method declared, so it sits at slot 3, right after IUnknown.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

// The runtime DLL's export that creates an environment. `one` must be TRUE; runtime_type 0 is the
// installed runtime. The handler may be called before this returns, with an error.
using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(
    BOOL one, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace keldrin::webview2
