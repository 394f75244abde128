#pragma once

#include <curl/curl.h>

#include <string>
#include <type_traits>

namespace pinlet {

// libcurl, loaded the first time a web client needs it rather than when the program starts: the
// default configuration, with the remote parser and analytics off, never makes a request and so
// never maps libcurl or its TLS stack. Nothing links libcurl; its headers give the types, and the
// functions the clients call are pointers of this table, resolved from the loaded library, under
// names of our own, so that the program defines none of libcurl's names.
//
// libcurl's two variadic functions are reached only through typed wrappers, one per kind of
// argument, each of which passes its argument with exactly the type libcurl reads for that kind and
// refuses an option or an information of another kind with CURLE_BAD_FUNCTION_ARGUMENT.
class CurlLibrary {
public:
    // The table, loading libcurl and running curl_global_init on the first call from any thread;
    // null when libcurl cannot be loaded, for good: the reason is in loadError().
    static const CurlLibrary* load();
    // Why load() answers null, in one sentence; empty when it does not. Loads libcurl as load() does.
    static const std::string& loadError();
    // Whether a call has loaded libcurl in this process; never loads it.
    static bool isLoaded();
    // For tests only, before anything calls load(): the file to load instead of libcurl's.
    static void setFileNameForTesting(std::string fileName);

    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) urlCleanup = nullptr;
    decltype(&::curl_url_set) urlSet = nullptr;
    decltype(&::curl_url_get) urlGet = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;

    // curl_easy_setopt for an option that takes a long (CURLOPTTYPE_LONG, CURLOPTTYPE_VALUES).
    CURLcode setLong(CURL* handle, CURLoption option, long value) const {
        return isOption(option, CURLOPTTYPE_LONG) ? easySetopt_(handle, option, value)
                                                  : CURLE_BAD_FUNCTION_ARGUMENT;
    }
    // For an option that takes an object: a string, a list, a CURLU, the callbacks' user data.
    template <typename Object>
    requires(!std::is_function_v<Object>) CURLcode setPointer(CURL* handle, CURLoption option, Object* value)
    const {
        return isOption(option, CURLOPTTYPE_OBJECTPOINT) ? easySetopt_(handle, option, value)
                                                         : CURLE_BAD_FUNCTION_ARGUMENT;
    }
    // For an option that takes a callback.
    template <typename Result, typename... Arguments>
    CURLcode setFunction(CURL* handle, CURLoption option, Result (*value)(Arguments...)) const {
        return isOption(option, CURLOPTTYPE_FUNCTIONPOINT) ? easySetopt_(handle, option, value)
                                                           : CURLE_BAD_FUNCTION_ARGUMENT;
    }
    // For an option that takes a curl_off_t.
    CURLcode setOffset(CURL* handle, CURLoption option, curl_off_t value) const {
        return isOption(option, CURLOPTTYPE_OFF_T) ? easySetopt_(handle, option, value)
                                                   : CURLE_BAD_FUNCTION_ARGUMENT;
    }

    // curl_easy_getinfo for an information that is a long.
    CURLcode getLong(CURL* handle, CURLINFO info, long* value) const {
        return isInfo(info, CURLINFO_LONG) ? easyGetinfo_(handle, info, value) : CURLE_BAD_FUNCTION_ARGUMENT;
    }
    // For an information that is a curl_off_t.
    CURLcode getOffset(CURL* handle, CURLINFO info, curl_off_t* value) const {
        return isInfo(info, CURLINFO_OFF_T) ? easyGetinfo_(handle, info, value) : CURLE_BAD_FUNCTION_ARGUMENT;
    }

private:
    CurlLibrary() = default;
    // Resolves every function of the table from `library`; the name of the first one missing, or
    // null when none is.
    const char* resolve(void* library);

    // An option's number says the kind of its argument: ten thousand numbers per kind.
    static bool isOption(CURLoption option, int kind) { return option >= kind && option < kind + 10000; }
    static bool isInfo(CURLINFO info, int kind) { return (info & CURLINFO_TYPEMASK) == kind; }

    decltype(&::curl_easy_setopt) easySetopt_ = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo_ = nullptr;
    decltype(&::curl_global_init) globalInit_ = nullptr;
};

} // namespace pinlet
