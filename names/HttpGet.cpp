// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/HttpGet.h"

#include <cstdlib>
#include <curl/curl.h>
#include <memory>

namespace {

// More header than any answer of the web service has.
constexpr size_t kMaxHeadBytes = 64 * 1024;

struct CurlDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

struct Transfer
{
    qint64 maxBody = 0;
    size_t headBytes = 0;
    bool headTooLarge = false;
    bool bodyTooLarge = false;
    QByteArray body;
    std::optional<std::chrono::milliseconds> sentAt;
};

// libcurl reports the request's header once it has written it to the connection: the moment
// the service's one request a second is counted from. Late rather than early, so the pace is
// never short.
int noteSent(CURL*, curl_infotype type, char*, size_t, void* context)
{
    if (type == CURLINFO_HEADER_OUT)
        static_cast<Transfer*>(context)->sentAt = std::chrono::ceil<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    return 0;
}

// Returning less than was given ends the transfer.
size_t takeHead(char*, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    transfer->headBytes += size * count;
    transfer->headTooLarge = transfer->headBytes > kMaxHeadBytes;
    return transfer->headTooLarge ? 0 : size * count;
}

size_t takeBody(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const qsizetype bytes = qsizetype(size * count);
    transfer->bodyTooLarge = transfer->body.size() + bytes > transfer->maxBody;
    if (transfer->bodyTooLarge)
        return 0;
    transfer->body.append(data, bytes);
    return size_t(bytes);
}

QString headerValue(CURL* curl, const char* name)
{
    curl_header* header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return {};
    return QString::fromLatin1(header->value);
}

// The authorities to trust when the user names a file of them, read as the curl program does.
const char* authoritiesFile()
{
    for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* file = std::getenv(variable);
        if (file && *file)
            return file;
    }
    return nullptr;
}

} // namespace

HttpAnswer httpGet(const QByteArray& url, const QByteArray& userAgent, const QByteArray& accept,
                   std::chrono::milliseconds timeout, qint64 maxBody)
{
    HttpAnswer answer;
    Transfer transfer;
    transfer.maxBody = maxBody;
    char error[CURL_ERROR_SIZE] = {};
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const CurlHandle curl(curl_easy_init());
    const CurlList headers(curl_slist_append(nullptr, ("Accept: " + accept).constData()));
    if (!curl || !headers) {
        answer.error = QStringLiteral("libcurl does not start");
        return answer;
    }

    CURLcode result = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK)
            result = curl_easy_setopt(curl.get(), option, value);
    };
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_USERAGENT, userAgent.constData());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* file = authoritiesFile())
        set(CURLOPT_CAINFO, file);
    set(CURLOPT_TIMEOUT_MS, long(timeout.count()));
    set(CURLOPT_NOSIGNAL, 1L);
    // An answer that says it is too large is refused before its body comes.
    set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBody));
    set(CURLOPT_HEADERFUNCTION, takeHead);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, takeBody);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_ERRORBUFFER, error);
    // Verbose only so that noteSent() hears of the request; nothing is printed.
    set(CURLOPT_DEBUGFUNCTION, noteSent);
    set(CURLOPT_DEBUGDATA, &transfer);
    set(CURLOPT_VERBOSE, 1L);
    if (result == CURLE_OK)
        result = curl_easy_perform(curl.get());

    long status = 0;
    // Nothing of a header that was cut off counts, not even its status.
    if (!transfer.headTooLarge &&
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status) {
        answer.status = int(status);
        answer.retryAfter = headerValue(curl.get(), "Retry-After");
        answer.location = headerValue(curl.get(), "Location");
    }
    if (transfer.headTooLarge)
        answer.error = QStringLiteral("the answer's header is too large");
    else if (transfer.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED)
        answer.error = QStringLiteral("the answer is larger than %1 bytes").arg(maxBody);
    else if (result != CURLE_OK)
        answer.error = QString::fromUtf8(*error ? error : curl_easy_strerror(result));
    answer.body = std::move(transfer.body);
    answer.sentAt = transfer.sentAt;
    return answer;
}
