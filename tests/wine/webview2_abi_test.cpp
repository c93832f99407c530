// The hand-written WebView2 declarations against the published binary interface: vtable slots
// and IIDs. A missing method or a swapped get/put shifts a slot; a mistyped digit changes an IID.
#include "app/webview2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace keldrin::webview2 {
namespace {

// With this compiler a pointer to a virtual member function holds 1 + the vtable byte offset in
// its first word.
template <class Class, class Method>
long slot_of(Method Class::*method) {
  // With this compiler a member function pointer is two words: the function word and the
  // adjustment applied to this. The static_assert stops the build wherever that layout does not
  // hold.
  static_assert(sizeof(method) == 2 * sizeof(std::uintptr_t));
  // Copying the bytes into plain words avoids any cast between a member pointer and an integer
  // type.
  std::uintptr_t words[2];
  std::memcpy(words, &method, sizeof words);
  // A first word with any other remainder is taken as a non-virtual function's address. -1 matches
  // no expected slot, so such a method fails the test with its name.
  if (words[0] % sizeof(void*) != 1) return -1;  // not virtual
  // Example on 64-bit: slot 3 sits at byte offset 24, so the word is 25; 25 % 8 is 1 and (25 - 1)
  // / 8 gives 3.
  return static_cast<long>((words[0] - 1) / sizeof(void*));
}

// Turns one row into a case: the stringized Interface::method name for the failure message, the
// slot the declaration gives it, and the slot it must have.
#define SLOT(Interface, method, slot) \
  { #Interface "::" #method, slot_of(&Interface::method), slot }

// Slots 0 to 2 of every COM interface belong to IUnknown's QueryInterface, AddRef and Release, so
// a handler's single Invoke is slot 3 and each interface's own methods start there. An interface
// that extends another continues its base's numbering. For example, Controller2's first listed
// method comes right after Controller's get_CoreWebView2 at 25, and Settings3's follow Settings2's
// put_UserAgent at 22. Not every slot is listed, but each listed slot pins how many entries come
// before it.
TEST(WebView2Abi, MethodsSitInTheirSlots) {
  const struct {
    const char* method;
    long actual;
    long expected;
  } cases[] = {
      SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
      SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
      SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
      SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3),
      SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
      SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),

      SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
      SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
      SLOT(ICoreWebView2Environment, get_BrowserVersionString, 5),

      SLOT(ICoreWebView2Controller, get_IsVisible, 3),
      SLOT(ICoreWebView2Controller, put_IsVisible, 4),
      SLOT(ICoreWebView2Controller, get_Bounds, 5),
      SLOT(ICoreWebView2Controller, put_Bounds, 6),
      SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor, 11),
      SLOT(ICoreWebView2Controller, MoveFocus, 12),
      SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 20),
      SLOT(ICoreWebView2Controller, get_ParentWindow, 21),
      SLOT(ICoreWebView2Controller, put_ParentWindow, 22),
      SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
      SLOT(ICoreWebView2Controller, Close, 24),
      SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
      SLOT(ICoreWebView2Controller2, get_DefaultBackgroundColor, 26),
      SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),

      SLOT(ICoreWebView2, get_Settings, 3),
      SLOT(ICoreWebView2, get_Source, 4),
      SLOT(ICoreWebView2, Navigate, 5),
      SLOT(ICoreWebView2, NavigateToString, 6),
      SLOT(ICoreWebView2, add_NavigationStarting, 7),
      SLOT(ICoreWebView2, remove_NavigationStarting, 8),
      SLOT(ICoreWebView2, add_ProcessFailed, 25),
      SLOT(ICoreWebView2, remove_ProcessFailed, 26),
      SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
      SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, 28),
      SLOT(ICoreWebView2, ExecuteScript, 29),
      SLOT(ICoreWebView2, Reload, 31),
      SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
      SLOT(ICoreWebView2, PostWebMessageAsString, 33),
      SLOT(ICoreWebView2, add_WebMessageReceived, 34),
      SLOT(ICoreWebView2, remove_WebMessageReceived, 35),
      SLOT(ICoreWebView2, get_BrowserProcessId, 37),
      SLOT(ICoreWebView2, Stop, 43),
      SLOT(ICoreWebView2, add_NewWindowRequested, 44),
      SLOT(ICoreWebView2, remove_NewWindowRequested, 45),
      SLOT(ICoreWebView2, get_DocumentTitle, 48),
      SLOT(ICoreWebView2, OpenDevToolsWindow, 51),
      SLOT(ICoreWebView2, get_ContainsFullScreenElement, 54),
      SLOT(ICoreWebView2, add_WebResourceRequested, 55),
      SLOT(ICoreWebView2, remove_WebResourceRequested, 56),
      SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
      SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter, 58),
      SLOT(ICoreWebView2, remove_WindowCloseRequested, 60),

      SLOT(ICoreWebView2Settings, get_IsScriptEnabled, 3),
      SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4),
      SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
      SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled, 7),
      SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 8),
      SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
      SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled, 11),
      SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
      SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
      SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16),
      SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled, 17),
      SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
      SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),
      SLOT(ICoreWebView2Settings2, put_UserAgent, 22),
      SLOT(ICoreWebView2Settings3, get_AreBrowserAcceleratorKeysEnabled, 23),
      SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24),

      SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),

      SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response, 4),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 7),
      SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3),
      SLOT(ICoreWebView2WebResourceRequest, put_Uri, 4),
      SLOT(ICoreWebView2WebResourceRequest, get_Method, 5),
      SLOT(ICoreWebView2WebResourceRequest, get_Headers, 9),
      SLOT(ICoreWebView2WebResourceResponse, get_Content, 3),
      SLOT(ICoreWebView2WebResourceResponse, put_Content, 4),
      SLOT(ICoreWebView2WebResourceResponse, get_Headers, 5),
      SLOT(ICoreWebView2WebResourceResponse, put_StatusCode, 7),
      SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 9),
      SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader, 3),
      SLOT(ICoreWebView2HttpResponseHeaders, GetIterator, 7),
      SLOT(ICoreWebView2HttpRequestHeaders, GetHeader, 3),
      SLOT(ICoreWebView2HttpRequestHeaders, GetIterator, 8),

      SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders, 6),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel, 7),
      SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9),

      SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 4),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow, 5),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Handled, 7),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 10),

      SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
  };
  // Each mismatch is reported with its method name and the loop goes on, so one run shows every
  // shifted slot at once.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.method;
}

#undef SLOT

// Each kIid is compared with the interface's IID written as text. IIDFromString parses the braced
// form and IsEqualIID compares all sixteen bytes, so a single wrong digit in either the constant
// or the text fails its case.
TEST(WebView2Abi, IidsMatchThePublishedText) {
  const struct {
    const char* name;
    // The constant the hand-written declaration holds for the interface.
    IID iid;
    // The braced registry form of the IID, the only form IIDFromString accepts.
    const wchar_t* text;
  } cases[] = {
      {"EnvironmentCompletedHandler",
       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::kIid,
       L"{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
      {"ControllerCompletedHandler",
       ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::kIid,
       L"{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
      {"AddScriptCompletedHandler",
       ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::kIid,
       L"{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
      {"ExecuteScriptCompletedHandler", ICoreWebView2ExecuteScriptCompletedHandler::kIid,
       L"{49511172-CC67-4BCA-9923-137112F4C4CC}"},
      {"WebMessageReceivedEventHandler", ICoreWebView2WebMessageReceivedEventHandler::kIid,
       L"{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
      {"WebResourceRequestedEventHandler", ICoreWebView2WebResourceRequestedEventHandler::kIid,
       L"{AB00B74C-15F1-4646-80E8-E76341D25D71}"},
      {"NavigationStartingEventHandler", ICoreWebView2NavigationStartingEventHandler::kIid,
       L"{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}"},
      {"NewWindowRequestedEventHandler", ICoreWebView2NewWindowRequestedEventHandler::kIid,
       L"{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}"},
      {"ProcessFailedEventHandler", ICoreWebView2ProcessFailedEventHandler::kIid,
       L"{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"},
      {"Environment", ICoreWebView2Environment::kIid, L"{B96D755E-0319-4E92-A296-23436F46A1FC}"},
      {"Controller", ICoreWebView2Controller::kIid, L"{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
      {"Controller2", ICoreWebView2Controller2::kIid, L"{C979903E-D4CA-4228-92EB-47EE3FA96EAB}"},
      {"CoreWebView2", ICoreWebView2::kIid, L"{76ECEACB-0462-4D94-AC83-423A6793775E}"},
      {"Settings", ICoreWebView2Settings::kIid, L"{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
      {"Settings2", ICoreWebView2Settings2::kIid, L"{EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}"},
      {"Settings3", ICoreWebView2Settings3::kIid, L"{FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}"},
      {"WebMessageReceivedEventArgs", ICoreWebView2WebMessageReceivedEventArgs::kIid,
       L"{0F99A40C-E962-4207-9E92-E3D542EFF849}"},
      {"WebResourceRequestedEventArgs", ICoreWebView2WebResourceRequestedEventArgs::kIid,
       L"{453E667F-12C7-49D4-BE6D-DDBE7956F57A}"},
      {"WebResourceRequest", ICoreWebView2WebResourceRequest::kIid,
       L"{97055CD4-512C-4264-8B5F-E3F446CEA6A5}"},
      {"WebResourceResponse", ICoreWebView2WebResourceResponse::kIid,
       L"{AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}"},
      {"HttpResponseHeaders", ICoreWebView2HttpResponseHeaders::kIid,
       L"{03C5FF5A-9B45-4A88-881C-89A9F328619C}"},
      {"HttpRequestHeaders", ICoreWebView2HttpRequestHeaders::kIid,
       L"{E86CAC0E-5523-465C-B536-8FB9FC8C8C60}"},
      {"NavigationStartingEventArgs", ICoreWebView2NavigationStartingEventArgs::kIid,
       L"{5B495469-E119-438A-9B18-7604F25F2E49}"},
      {"NewWindowRequestedEventArgs", ICoreWebView2NewWindowRequestedEventArgs::kIid,
       L"{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}"},
  };
  for (const auto& c : cases) {
    // Zero-initialized, so a comparison never reads indeterminate bytes.
    IID parsed{};
    // A text that cannot be parsed stops the whole test, because ASSERT returns from the test body
    // and not just from this loop pass.
    ASSERT_EQ(::IIDFromString(c.text, &parsed), S_OK) << c.name;
    EXPECT_TRUE(::IsEqualIID(parsed, c.iid)) << c.name;
  }
}

}  // namespace
}  // namespace keldrin::webview2
