// What the window and its extension in the page process say to each other.
#pragma once

namespace qm::window::page {

// The window's message to a page: collect your whole script heap now. Answered once done.
inline constexpr const char* kCollectPageHeap = "quillmere:collect-page-heap";

// The extension's file and its folder beside the app's program.
inline constexpr const char* kExtensionFolder = "page-extension";
inline constexpr const char* kExtensionFile = "libquillmere_page.so";

}  // namespace qm::window::page
