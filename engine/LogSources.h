// The sources the engine's log entries name: "Engine" for the engine's own
// work (Chromium, its pipe, its windows), "CefBrowser" for one browser's.
#pragma once

namespace cef::detail {

inline constexpr const char16_t* kEngineSource = u"Engine";
inline constexpr const char16_t* kBrowserSource = u"CefBrowser";

}  // namespace cef::detail
