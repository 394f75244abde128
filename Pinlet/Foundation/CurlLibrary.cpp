/*
 * Loads libcurl at run time, looks up every function the program uses into one static table and
 * runs curl_global_init, all once under a once flag. The table is published through an atomic
 * pointer only when each step succeeds; otherwise a reason is kept for loadError(). Replacing the
 * file name for tests matters only before the first load().
 */
#include "Foundation/CurlLibrary.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <utility>

namespace pinlet {

namespace {

// A function-local static, so it exists before any use and setFileNameForTesting can replace it.
std::string& fileName() {
    static std::string name = "libcurl.so.4";
    return name;
}

// Set only after every symbol resolved and global init succeeded; the release store pairs with the
// acquire loads, so whoever sees the table also sees its filled pointers.
std::atomic<const CurlLibrary*> loaded = nullptr;
// Written once, before `loaded` could be set, and only when it never is.
std::string failure;

// Looks functions up in a loaded library and keeps the name of the first one it lacks.
struct SymbolFinder {
    void* library;
    const char* missing = nullptr;

    template <typename Function> void operator()(Function& function, const char* name) {
        function = reinterpret_cast<Function>(::dlsym(library, name));
        // Only the first absent name is kept, yet every later lookup still runs.
        if (!function && !missing)
            missing = name;
    }
};

} // namespace

const char* CurlLibrary::resolve(void* library) {
    SymbolFinder find{library};
    find(globalInit_, "curl_global_init");
    find(easyInit, "curl_easy_init");
    find(easyCleanup, "curl_easy_cleanup");
    find(easySetopt_, "curl_easy_setopt");
    find(easyPerform, "curl_easy_perform");
    find(easyGetinfo_, "curl_easy_getinfo");
    find(easyStrerror, "curl_easy_strerror");
    find(slistAppend, "curl_slist_append");
    find(slistFreeAll, "curl_slist_free_all");
    find(url, "curl_url");
    find(urlCleanup, "curl_url_cleanup");
    find(urlSet, "curl_url_set");
    find(urlGet, "curl_url_get");
    find(free, "curl_free");
    find(multiInit, "curl_multi_init");
    find(multiAddHandle, "curl_multi_add_handle");
    find(multiRemoveHandle, "curl_multi_remove_handle");
    find(multiPerform, "curl_multi_perform");
    find(multiPoll, "curl_multi_poll");
    find(multiWakeup, "curl_multi_wakeup");
    find(multiInfoRead, "curl_multi_info_read");
    find(multiCleanup, "curl_multi_cleanup");
    return find.missing;
}

const CurlLibrary* CurlLibrary::load() {
    static CurlLibrary table;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string prefix = "libcurl could not be loaded: ";
        // Local: its symbols serve only this table, and ours never serve it.
        void* library = ::dlopen(fileName().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* reason = ::dlerror();
            failure = prefix + (reason ? reason : fileName());
            return;
        }
        if (const char* missing = table.resolve(library)) {
            failure = prefix + fileName() + " has no " + missing;
            ::dlclose(library);
            return;
        }
        // Done once here, where no other thread can be inside libcurl yet.
        if (const CURLcode result = table.globalInit_(CURL_GLOBAL_DEFAULT); result != CURLE_OK) {
            failure = prefix + "curl_global_init failed: " + table.easyStrerror(result);
            return;
        }
        loaded.store(&table, std::memory_order_release);
    });
    // Later calls return the same result without retrying, also after a failure.
    return loaded.load(std::memory_order_acquire);
}

const std::string& CurlLibrary::loadError() {
    // Loads first if needed, so the reason is set; empty after a successful load.
    load();
    return failure;
}

// Never attempts a load: false before the first load() and after a failed one.
bool CurlLibrary::isLoaded() {
    return loaded.load(std::memory_order_acquire) != nullptr;
}

void CurlLibrary::setFileNameForTesting(std::string name) {
    fileName() = std::move(name);
}

} // namespace pinlet
