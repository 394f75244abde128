#include "Foundation/CurlLibrary.h"

// Each forwarding function below is a plain function of the name the header declares.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <mutex>

namespace pinlet {

namespace {

std::atomic<void*> library = nullptr;

void* load() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Local: its symbols serve only the calls forwarded here, and ours never serve it.
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        // Done once here, where no other thread can be inside libcurl yet.
        if (auto* init = reinterpret_cast<CURLcode (*)(long)>(::dlsym(handle, "curl_global_init")))
            init(CURL_GLOBAL_DEFAULT);
        library.store(handle, std::memory_order_release);
    });
    return library.load(std::memory_order_acquire);
}

// The real function, resolved on first use.
template <typename Function> Function* real(const char* name) {
    return reinterpret_cast<Function*>(CurlLibrary::symbol(name));
}

} // namespace

void* CurlLibrary::symbol(const char* name) {
    void* handle = load();
    return handle ? ::dlsym(handle, name) : nullptr;
}

bool CurlLibrary::isLoaded() {
    return library.load(std::memory_order_acquire) != nullptr;
}

} // namespace pinlet

using pinlet::real;

extern "C" {

CURLcode curl_global_init(long flags) {
    static auto* const function = real<decltype(curl_global_init)>("curl_global_init");
    return function ? function(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    static auto* const function = real<decltype(curl_easy_init)>("curl_easy_init");
    return function ? function() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    static auto* const function = real<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
    if (function)
        function(handle);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    static auto* const function = real<decltype(curl_easy_setopt)>("curl_easy_setopt");
    if (!function)
        return CURLE_FAILED_INIT;
    // The option's number says the type of its one argument, as it does inside libcurl.
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = function(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = function(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = function(handle, option, va_arg(arguments, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = function(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = function(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    static auto* const function = real<decltype(curl_easy_perform)>("curl_easy_perform");
    return function ? function(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    static auto* const function = real<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
    if (!function)
        return CURLE_FAILED_INIT;
    // Every piece of information is written through one pointer.
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = function(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

const char* curl_easy_strerror(CURLcode code) {
    static auto* const function = real<decltype(curl_easy_strerror)>("curl_easy_strerror");
    return function ? function(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    static auto* const function = real<decltype(curl_slist_append)>("curl_slist_append");
    return function ? function(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    static auto* const function = real<decltype(curl_slist_free_all)>("curl_slist_free_all");
    if (function)
        function(list);
}

CURLU* curl_url() {
    static auto* const function = real<decltype(curl_url)>("curl_url");
    return function ? function() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    static auto* const function = real<decltype(curl_url_cleanup)>("curl_url_cleanup");
    if (function)
        function(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart part, const char* content, unsigned int flags) {
    static auto* const function = real<decltype(curl_url_set)>("curl_url_set");
    return function ? function(handle, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart part, char** content, unsigned int flags) {
    static auto* const function = real<decltype(curl_url_get)>("curl_url_get");
    return function ? function(handle, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* memory) {
    static auto* const function = real<decltype(curl_free)>("curl_free");
    if (function)
        function(memory);
}

CURLM* curl_multi_init() {
    static auto* const function = real<decltype(curl_multi_init)>("curl_multi_init");
    return function ? function() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    static auto* const function = real<decltype(curl_multi_add_handle)>("curl_multi_add_handle");
    return function ? function(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    static auto* const function = real<decltype(curl_multi_remove_handle)>("curl_multi_remove_handle");
    return function ? function(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    static auto* const function = real<decltype(curl_multi_perform)>("curl_multi_perform");
    return function ? function(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout, int* ready) {
    static auto* const function = real<decltype(curl_multi_poll)>("curl_multi_poll");
    return function ? function(multi, extra, count, timeout, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    static auto* const function = real<decltype(curl_multi_wakeup)>("curl_multi_wakeup");
    return function ? function(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    static auto* const function = real<decltype(curl_multi_info_read)>("curl_multi_info_read");
    return function ? function(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    static auto* const function = real<decltype(curl_multi_cleanup)>("curl_multi_cleanup");
    return function ? function(multi) : CURLM_INTERNAL_ERROR;
}

} // extern "C"
