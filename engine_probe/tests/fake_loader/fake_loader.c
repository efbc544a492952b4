/* A stand-in for the WebView2 loader: exports the version query and answers
   with the behaviour chosen at compile time (FAKE_CASE). */
#include <windows.h>
#include <objbase.h>
#include <string.h>

/* FAKE_CASE must be defined as one of these when building; any other value falls through to the
   not-found answer. */
#define CASE_PRESENT 1
#define CASE_FAILURE_WITH_VERSION 2
#define CASE_ZERO_VERSION 3
#define CASE_SUFFIX 4
#define CASE_UNTERMINATED 5
#define CASE_UNPAIRED_SURROGATE 6
#define CASE_NOT_FOUND 7

/* Copies the text with its terminator into CoTaskMemAlloc memory so the caller can release it with
   CoTaskMemFree; if allocation fails it returns NULL, which the cases pass on as a null version
   alongside their status. */
static LPWSTR task_string(const WCHAR* text)
{
    size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
    LPWSTR copy = (LPWSTR)CoTaskMemAlloc(bytes);
    if (copy != NULL) {
        memcpy(copy, text, bytes);
    }
    return copy;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_executable_folder, LPWSTR* version_info)
{
    if (version_info == NULL) {
        return E_POINTER;
    }
    *version_info = NULL;
    if (browser_executable_folder != NULL) {
        return E_INVALIDARG; /* the probe must not name a runtime folder */
    }
    switch (FAKE_CASE) {
    case CASE_PRESENT:
        *version_info = task_string(L"120.0.2210.91");
        return S_OK;
    case CASE_FAILURE_WITH_VERSION:
        *version_info = task_string(L"120.0.2210.91");
        /* A version together with a failing status tests that the caller keeps the text but does
           not report the runtime as available. */
        return E_FAIL;
    case CASE_ZERO_VERSION:
        *version_info = task_string(L"0.0.0.0");
        return S_OK;
    case CASE_SUFFIX:
        *version_info = task_string(L"120.0.2210.91-beta");
        return S_OK;
    case CASE_UNTERMINATED: {
        /* Exactly 512 units, no terminator anywhere in the allocation. */
        LPWSTR units = (LPWSTR)CoTaskMemAlloc(512 * sizeof(WCHAR));
        if (units == NULL) {
            return E_OUTOFMEMORY;
        }
        for (int i = 0; i < 512; ++i) {
            units[i] = L'1';
        }
        *version_info = units;
        return S_OK;
    }
    case CASE_UNPAIRED_SURROGATE: {
        /* The high surrogate 0xD800 is followed by '.', not a low surrogate, so it stays unpaired. */
        static const WCHAR text[] = {L'1', L'2', L'0', L'.', 0xD800, L'.', L'1', 0};
        *version_info = task_string(text);
        return S_OK;
    }
    case CASE_NOT_FOUND:
    default:
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
}
