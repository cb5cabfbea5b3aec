#include "platform/ProxyAnswer.h"

#include <curl/curl.h>

namespace ProxyAnswer {

bool madeByProxy(void *easy)
{
    if (!easy)
        return false;
    struct curl_header *found = nullptr;
    const auto has = [&](const char *name) {
        return curl_easy_header(static_cast<CURL *>(easy), name, 0, CURLH_HEADER, -1, &found) == CURLHE_OK;
    };
    return has("X-Squid-Error") || !has("Via");
}

} // namespace ProxyAnswer
