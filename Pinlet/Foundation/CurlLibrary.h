#pragma once

namespace pinlet {

// libcurl, loaded the first time one of its functions is called rather than when the program
// starts. The two web clients (the remote parser's and the analytics client's) call libcurl's C API
// as usual; this library defines the functions they use and forwards each call to the real one,
// loading libcurl (and, with it, its TLS stack) on the first call. The default configuration, with
// the remote parser and analytics off, never makes a request and so never maps any of it.
//
// Loading happens once, from whichever thread calls first, and also runs curl_global_init. When
// libcurl cannot be loaded, every call fails as libcurl fails an initialisation: a null handle,
// CURLE_FAILED_INIT, CURLM_INTERNAL_ERROR, CURLUE_OUT_OF_MEMORY.
class CurlLibrary {
public:
    // The address of one of libcurl's functions, loading the library first; null when the library
    // or the function is missing.
    static void* symbol(const char* name);
    // Whether a call has loaded libcurl in this process.
    static bool isLoaded();
};

} // namespace pinlet
