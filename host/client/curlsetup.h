#pragma once
// What every request of the desktop's client to pxlm-server sets on its curl handle: HTTPS only,
// HTTP/1.1, the server's certificate checked against the system's store or the CA file given,
// and a connection that sends nothing for `silentSeconds` taken as gone.
#include <QByteArray>
#include <curl/curl.h>

// `ca` must live as long as the request (curl keeps the pointer).
inline void SetUpSecureRequest(CURL* e, const QByteArray& url, const QByteArray& ca,
                               long silentSeconds)
{
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Never go on without a checked certificate of the server's own name.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!ca.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, silentSeconds);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
}
