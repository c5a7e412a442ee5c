#pragma once

#include <curl/curl.h>

#include <memory>

// Owners of libcurl handles.
struct CurlEasyDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter
{
    void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};
struct CurlSlistDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMultiPtr = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A transfer added to a multi handle, removed from it on destruction (before
// either handle is released).
class CurlMultiTransfer
{
public:
    CurlMultiTransfer(CURLM *multi, CURL *easy) : m_multi(multi), m_easy(easy)
    {
        curl_multi_add_handle(m_multi, m_easy);
    }
    ~CurlMultiTransfer() { curl_multi_remove_handle(m_multi, m_easy); }
    CurlMultiTransfer(const CurlMultiTransfer &) = delete;
    CurlMultiTransfer &operator=(const CurlMultiTransfer &) = delete;

private:
    CURLM *m_multi;
    CURL *m_easy;
};
