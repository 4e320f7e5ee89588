/*
 * Runs HTTP requests through libcurl's multi interface. Each HttpTransport has one worker thread.
 * start puts a task on the Core's incoming list and wakes the multi handle. Each turn of the
 * Worker loop takes new tasks, builds a Transfer for each (a pooled easy handle, body segments,
 * header list, optional download file), calls curl_multi_perform, and then ends tasks that are
 * cancelled, done, or silent past their timeout. The easy-handle callbacks for body, header, read,
 * seek and progress reach their Transfer through their user pointer. perform runs the same Worker
 * on the caller's thread with a thread-local Core, and registers the task so shutdown can cancel
 * it and wait. A redirect to another host, taken while the request carries its own cookies, is cut
 * short in onHeader and restarted by followElsewhere without them. HttpCookieStore wraps a curl
 * share handle for cookies, with one mutex per lock kind.
 */
#include "platform/net/HttpTransport.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpTransportCore.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zy::net {

using SteadyClock = std::chrono::steady_clock;

// The worker's record of one transfer; the easy handle points back at it. Named outside the
// anonymous namespace, as HttpTransport::Worker holds these.
struct Transfer {
    Transfer(Ref<HttpTask> t, EasyPool& p) : task(std::move(t)), pool(p) {}
    // Runs from finish only after the handle has left the multi handle. When begin fails early,
    // the handle was never added.
    ~Transfer() {
        if (easy) {
            // A reused handle must not carry this request's cookie store to the next one. Its
            // list of cookie files goes first, while the store is attached (which keeps the
            // store's cookies): curl_easy_reset would leave that list behind, unfreed.
            if (task->request().cookieStore) {
                curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
                curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);
            }
            // The pool keeps up to 8 handles; any beyond that are cleaned up.
            pool.give(easy);
        }
        curl_slist_free_all(headerList);
        if (mime) curl_mime_free(mime);
        for (const Segment& s : segments)
            if (s.fd >= 0) ::close(s.fd);
        // Drops a download file that outcome did not move out to commit.
        discardDownload();
    }
    void discardDownload() { download.reset(); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    Ref<HttpTask> task;
    EasyPool& pool;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpResponse response;
    // Set by the header and body callbacks; endSilent and waitMilliseconds measure the timeout
    // from it.
    SteadyClock::time_point lastActivity;
    // Set by onBody, so outcome can tell the size cap apart from other write errors.
    bool tooLarge = false;
    // Filled by curl on failure. outcome and transportError prefer it to the generic message for
    // the code.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The status of the response being read, and where a redirect to another host leads: the
    // request's own cookies go to its own host only, so such a hop is started afresh without them.
    long status = 0;
    std::string otherHostRedirect;
    long hopsBefore = 0; // redirects followed before the transfer was last started afresh

    // The raw body, read piece by piece as curl asks.
    struct Segment {
        // Either points into a piece of the request's body, which lives in the task this Transfer
        // holds, or names an open file whose size was taken from fstat.
        const std::string* bytes = nullptr;
        int fd = -1;
        curl_off_t size = 0;
    };
    std::vector<Segment> segments;
    // The read cursor: index of the current segment and the offset within it; readBody advances it
    // and seekBody sets it.
    size_t segment = 0;
    curl_off_t segmentOffset = 0;
    // Kept here because CURLOPT_POSTFIELDS does not copy its data, so the string must live as long
    // as the transfer.
    std::string formEncoded;
    curl_mime* mime = nullptr;

    // Bytes accepted so far; the reply cap and the progress reports are measured against it.
    size_t bodyBytes = 0;
    std::unique_ptr<AtomicFile> download;
    bool downloadFailed = false;

    // The upload and download counts reported so far, and the last totals seen.
    curl_off_t reportedUp = 0, reportedDown = 0, upTotal = 0, downTotal = 0;
    // Bytes handed on and not yet reported: reported once per turn of the worker's loop.
    bool unreported = false;
};

namespace {

// Fills curl's buffer from the segments in order. With segments of 3 and 10 bytes and room for 8,
// it copies the 3, steps past the spent first segment, and copies 5 from the second. The next call
// resumes at offset 5 of the second segment.
size_t readBody(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t room = size * count;
    size_t filled = 0;
    while (filled < room && t->segment < t->segments.size()) {
        const Transfer::Segment& s = t->segments[t->segment];
        curl_off_t left = s.size - t->segmentOffset;
        // Also skips empty pieces without returning early.
        if (left <= 0) {
            ++t->segment;
            t->segmentOffset = 0;
            continue;
        }
        size_t n = static_cast<size_t>(std::min<curl_off_t>(left, static_cast<curl_off_t>(room - filled)));
        if (s.bytes) {
            std::memcpy(buffer + filled, s.bytes->data() + t->segmentOffset, n);
        } else {
            // pread takes the offset explicitly, so the descriptor's own position never matters
            // and seeking only moves the cursor.
            ssize_t got = ::pread(s.fd, buffer + filled, n, t->segmentOffset);
            // A file that shrank under us cannot give the length already announced.
            if (got <= 0) return CURL_READFUNC_ABORT;
            n = static_cast<size_t>(got);
        }
        filled += n;
        t->segmentOffset += static_cast<curl_off_t>(n);
    }
    // Returning 0 once every segment is spent tells curl the body has ended.
    return filled;
}

// A redirect or a retried connection sends the body again from its start.
int seekBody(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    t->segment = 0;
    t->segmentOffset = 0;
    // The >= sends an offset on a boundary to the start of the next segment, not to the end of the
    // previous one.
    while (t->segment < t->segments.size() && offset >= t->segments[t->segment].size) {
        offset -= t->segments[t->segment].size;
        ++t->segment;
    }
    if (t->segment == t->segments.size() && offset > 0) return CURL_SEEKFUNC_FAIL;
    t->segmentOffset = offset;
    return CURL_SEEKFUNC_OK;
}

// Reports what moved since the last report. Bytes received are reported from the body
// callback, after they were handed on, so whoever hears of them can already read them.
void reportProgress(Transfer* t, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    const auto& notify = t->task->request().onProgress;
    // Each response of a redirect chain counts from zero again.
    if (dlnow < t->reportedDown) t->reportedDown = 0;
    if (ulnow < t->reportedUp) t->reportedUp = 0;
    HttpProgress p;
    p.sent = ulnow - t->reportedUp;
    p.received = dlnow - t->reportedDown;
    // A changed total alone is worth a report, even when no bytes moved.
    bool totals = (ultotal > 0 && ultotal != t->upTotal) || (dltotal > 0 && dltotal != t->downTotal);
    if (p.sent <= 0 && p.received <= 0 && !totals) return;
    // Only one of the two counts may have grown, and the other is reported as 0 rather than
    // negative.
    p.sent = std::max<curl_off_t>(p.sent, 0);
    p.received = std::max<curl_off_t>(p.received, 0);
    t->reportedUp = std::max(t->reportedUp, ulnow);
    t->reportedDown = std::max(t->reportedDown, dlnow);
    if (ultotal > 0) t->upTotal = ultotal;
    if (dltotal > 0) t->downTotal = dltotal;
    p.uploadTotal = t->upTotal;
    p.downloadTotal = t->downTotal;
    if (notify) notify(p);
}

bool isContentEncoded(const Transfer* t) {
    // Compares the header name without regard to case; the length check comes first so only exact
    // names match.
    return std::any_of(t->response.headers.begin(), t->response.headers.end(), [](const HttpHeader& h) {
        return h.name.size() == 16 && curl_strnequal(h.name.c_str(), "Content-Encoding", 16);
    });
}

int onTransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    // A decoded body is longer than what came over the wire; only curl counts the latter.
    bool encoded = isContentEncoded(t);
    // For a plain reply it passes reportedDown as the downloaded count and 0 as its total, so
    // nothing is reported as received here and reportReceived counts the body instead; uploads are
    // always counted here.
    reportProgress(t, encoded ? dltotal : 0, encoded ? dlnow : t->reportedDown, ultotal, ulnow);
    return 0;
}

// Plain replies are counted here, once the bytes have been handed on: all that came in one
// turn of the worker's loop as one report, however many pieces curl handed over.
void reportReceived(Transfer* t) {
    // Passes reportedUp as the upload count, so this report only covers received bytes.
    if (!t->task->request().onProgress || isContentEncoded(t)) return;
    curl_off_t total = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    reportProgress(t, std::max<curl_off_t>(total, 0), static_cast<curl_off_t>(t->bodyBytes), 0,
                   t->reportedUp);
}

// Returning anything other than n makes curl stop with CURLE_WRITE_ERROR. outcome then tells the
// cause from downloadFailed, tooLarge or otherHostRedirect.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->lastActivity = SteadyClock::now();
    const HttpRequest& r = t->task->request();
    // Bytes written to a download file are not held against maxReplyBytes; configure sets no curl
    // cap for downloads either.
    if (t->download) {
        if (!t->download->write(std::string_view(data, n))) {
            t->downloadFailed = true;
            return 0;
        }
        t->bodyBytes += n;
        t->unreported = true;
        return n;
    }
    // Checked as bytes arrive because a chunked reply announces no length.
    if (n > r.maxReplyBytes - t->bodyBytes) {
        t->tooLarge = true;
        return 0;
    }
    if (t->bodyBytes == 0) {
        // Room for an announced body is made once: grown piece by piece, a large body would be
        // copied again at each doubling, and on the one thread every transfer shares.
        curl_off_t announced = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        // Skipped for an encoded reply because the announced length is the compressed size, not
        // the size of the decoded body.
        if (announced > 0 && static_cast<uint64_t>(announced) <= r.maxReplyBytes && !isContentEncoded(t)) {
            // A collected body gets the room reserved; a body handed to onBodyData instead reports
            // the announced length to onBodyLength.
            if (!r.onBodyData)
                t->response.body.reserve(static_cast<size_t>(announced));
            else if (r.onBodyLength)
                r.onBodyLength(static_cast<size_t>(announced));
        }
    }
    t->bodyBytes += n;
    if (r.onBodyData)
        r.onBodyData(std::string_view(data, n));
    else
        t->response.body.append(data, n);
    t->unreported = true;
    return n;
}

// Returns the host lowercased in ASCII, or an empty string when curl cannot extract one.
std::string hostOf(CURLU* url) {
    char* host = nullptr;
    std::string text;
    if (curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) text = host;
    curl_free(host);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The absolute URL a Location field leads to when its host is not the request's own.
std::optional<std::string> otherHostTarget(CURL* easy, const std::string& requestURL,
                                           const std::string& location) {
    // The Location value is resolved against the URL currently being fetched, so a relative
    // Location on a later hop resolves correctly, and the host is then compared with the request's
    // own URL.
    char* current = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
    CURLU* origin = curl_url();
    CURLU* target = curl_url();
    std::optional<std::string> result;
    if (origin && target && curl_url_set(origin, CURLUPART_URL, requestURL.c_str(), 0) == CURLUE_OK &&
        curl_url_set(target, CURLUPART_URL, current ? current : requestURL.c_str(), 0) == CURLUE_OK &&
        curl_url_set(target, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        hostOf(origin) != hostOf(target)) {
        char* absolute = nullptr;
        if (curl_url_get(target, CURLUPART_URL, &absolute, 0) == CURLUE_OK && absolute) result = absolute;
        curl_free(absolute);
    }
    curl_url_cleanup(origin);
    curl_url_cleanup(target);
    return result;
}

// Called for every header line of every response in a redirect chain.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->lastActivity = SteadyClock::now();
    std::string_view line(data, n);
    auto& headers = t->response.headers;
    // A status line such as "HTTP/1.1 302 Found" sets status to 302; a line without a space gives
    // 0.
    if (line.starts_with("HTTP/")) {
        size_t space = line.find(' ');
        t->status = space == std::string_view::npos ? 0 : std::strtol(line.data() + space + 1, nullptr, 10);
    }
    size_t before = headers.size();
    addResponseHeaderLine(headers, line);
    // Acts only on a Location field just added to a 3xx response other than 304, and only for
    // requests with cookies of their own.
    if (headers.size() > before && !t->task->request().cookies.empty() && t->status >= 300 &&
        t->status < 400 && t->status != 304 && curl_strequal(headers.back().name.c_str(), "Location")) {
        if (auto target = otherHostTarget(t->easy, t->task->request().url, headers.back().value)) {
            // Ends this response here; the worker starts the next hop itself.
            t->otherHostRedirect = std::move(*target);
            // Returning 0 aborts with CURLE_WRITE_ERROR; collectDone sees otherHostRedirect set
            // and calls followElsewhere.
            return 0;
        }
    }
    return n;
}

// Letters, digits and the listed symbols only; an empty name is not a token.
bool isToken(std::string_view s) {
    static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kSpecials.find(c) != std::string_view::npos;
    });
}

// A value containing CR, LF or NUL could end the field early and begin another header line.
bool isFieldValue(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Checked in begin before any easy handle is taken.
std::optional<HttpError> refusal(const HttpRequest& request) {
    RefPtr<URL> url = URL::create(request.url);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty())
        return HttpError{HttpErrorKind::RefusedURL, "Refused URL: only http and https URLs are fetched"};
    if (!isToken(request.method)) return HttpError{HttpErrorKind::InvalidRequest, "Invalid HTTP method"};
    for (const HttpHeader& h : request.headers) {
        if (!isToken(h.name)) return HttpError{HttpErrorKind::InvalidRequest, "Invalid HTTP header name"};
        if (!isFieldValue(h.value))
            return HttpError{HttpErrorKind::InvalidRequest, "Invalid value for HTTP header " + h.name};
    }
    return std::nullopt;
}

HttpError transportError(CURLcode code, const char* message) {
    std::string text = message && *message ? message : curl_easy_strerror(code);
    return {HttpErrorKind::Transport, std::move(text)};
}

// When curl_slist_append fails, the existing list is unchanged and stays owned by the Transfer.
bool appendHeader(Transfer& t, const std::string& line) {
    curl_slist* list = curl_slist_append(t.headerList, line.c_str());
    if (!list) return false;
    t.headerList = list;
    return true;
}

// Chooses one of three body forms. Forms with only plain fields are URL-encoded. Forms with file
// or data parts become multipart MIME. Raw body pieces are streamed through readBody. A POST with
// none of these sends an empty body.
std::optional<HttpError> setBody(Transfer& t) {
    const HttpRequest& r = t.task->request();
    CURL* e = t.easy;
    bool isPost = r.method == "POST";
    if (!r.form.empty()) {
        bool fieldsOnly = std::all_of(r.form.begin(), r.form.end(), [](const HttpFormPart& p) {
            return p.kind == HttpFormPart::Kind::Field;
        });
        if (fieldsOnly) {
            // For example, the field name "a b" with value "1&2" becomes "a%20b=1%262", and fields
            // are joined with '&'.
            for (const HttpFormPart& p : r.form) {
                char* name = curl_easy_escape(e, p.name.data(), static_cast<int>(p.name.size()));
                char* value = curl_easy_escape(e, p.value.data(), static_cast<int>(p.value.size()));
                if (!t.formEncoded.empty()) t.formEncoded += '&';
                t.formEncoded.append(name ? name : "").append("=").append(value ? value : "");
                curl_free(name);
                curl_free(value);
            }
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.formEncoded.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.formEncoded.c_str());
        } else {
            t.mime = curl_mime_init(e);
            for (const HttpFormPart& p : r.form) {
                curl_mimepart* part = curl_mime_addpart(t.mime);
                curl_mime_name(part, p.name.c_str());
                // The access check turns an unreadable file into an error now, before anything is
                // sent.
                if (p.kind == HttpFormPart::Kind::File) {
                    // Streamed from disk as it is sent.
                    if (::access(p.path.c_str(), R_OK) != 0 ||
                        curl_mime_filedata(part, p.path.c_str()) != CURLE_OK)
                        return HttpError{HttpErrorKind::InvalidRequest, "Cannot read the file " + p.path};
                } else {
                    curl_mime_data(part, p.value.data(), p.value.size());
                }
                // File and data parts both carry a file name, and a content type when one is
                // given.
                if (p.kind != HttpFormPart::Kind::Field) {
                    curl_mime_filename(part, p.fileName.c_str());
                    if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
                }
            }
            curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
        }
    } else if (!r.body.empty()) {
        curl_off_t total = 0;
        for (const HttpBodyPiece& piece : r.body) {
            Transfer::Segment s;
            if (piece.path.empty()) {
                s.bytes = &piece.bytes;
                s.size = static_cast<curl_off_t>(piece.bytes.size());
            } else {
                s.fd = ::open(piece.path.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat st {};
                // Only regular files are accepted, because the body length announced to curl is
                // taken from st_size.
                if (s.fd < 0 || ::fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                    if (s.fd >= 0) ::close(s.fd);
                    return HttpError{HttpErrorKind::InvalidRequest, "Cannot read the file " + piece.path};
                }
                s.size = st.st_size;
            }
            total += s.size;
            t.segments.push_back(s);
        }
        // POST with a known size, so curl reads exactly total bytes through readBody and can
        // rewind through seekBody.
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, total);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(e, CURLOPT_READDATA, &t);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, seekBody);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
        // The whole body goes at once; waiting for "100 Continue" only adds a round trip.
        if (!appendHeader(t, "Expect:")) return HttpError{HttpErrorKind::Transport, "Out of memory"};
    } else if (isPost) {
        // A zero size with empty POSTFIELDS makes curl send an empty POST instead of asking the
        // read callback for data.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    }
    bool hasBody = !r.form.empty() || !r.body.empty();
    // HEAD without a body uses NOBODY so curl does not wait for a reply body. Other verbs besides
    // GET and POST are sent as a custom method. A GET with a body would go out as POST because of
    // the POST options above, so its verb is set back to GET.
    if (r.method == "HEAD" && !hasBody)
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    else if (r.method != "GET" && !isPost)
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    else if (r.method == "GET" && hasBody)
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
    // Keeps POST on 301 and 302 redirects rather than switching to GET; other redirect codes are
    // left to curl's own rules.
    curl_easy_setopt(e, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
    return std::nullopt;
}

// The refusal of a destination the request does not allow now.
std::optional<HttpError> refusedDownload(const HttpRequest& r) {
    // Asked both when the file is opened and when it is committed, so a destination refused in
    // between is never written.
    if (!r.downloadAllowed || r.downloadAllowed(*r.downloadPath)) return std::nullopt;
    return HttpError{HttpErrorKind::InvalidRequest, "Refused to write " + *r.downloadPath};
}

std::optional<HttpError> openDownload(Transfer& t, const std::string& path) {
    if (auto refused = refusedDownload(t.task->request())) return refused;
    auto file = std::make_unique<AtomicFile>(path);
    std::string error;
    if (!file->open(&error)) return HttpError{HttpErrorKind::InvalidRequest, error};
    t.download = std::move(file);
    return std::nullopt;
}

// Sets up the easy handle; an error when curl refuses a setting we cannot go without or the
// body cannot be read.
std::optional<HttpError> configure(Transfer& t) {
    const HttpRequest& r = t.task->request();
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    // Lets collectDone map a finished easy handle back to its Transfer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are allowed, for the first request and for every redirect.
    if (curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) != CURLE_OK)
        return transportError(CURLE_FAILED_INIT, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    // A negative maxRedirects counts as 0.
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, r.maxRedirects)));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    // An announced length over the cap ends the transfer before any of the body is read; curl
    // takes 0 as no limit, so an empty-only cap is left to the body callback.
    if (r.maxReplyBytes > 0 && !r.downloadPath) {
        // Clamps a size_t cap to the largest curl_off_t, so a very large cap does not wrap to a
        // negative value.
        auto cap = static_cast<curl_off_t>(
            std::min<std::size_t>(r.maxReplyBytes, std::numeric_limits<curl_off_t>::max()));
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, cap);
    }
    for (const HttpHeader& h : r.headers) {
        // curl drops "Name:" and sends "Name;" as an empty field.
        if (!appendHeader(t, h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
            return transportError(CURLE_OUT_OF_MEMORY, nullptr);
    }
    if (!r.cookies.empty()) {
        // Given to curl rather than as a field of ours, so that it sends one Cookie field
        // holding the store's cookies and these together.
        std::string line;
        // For example, two cookies give "a=1; b=2".
        for (size_t i = 0; i < r.cookies.size(); ++i)
            line.append(i ? "; " : "").append(r.cookies[i].name).append("=").append(r.cookies[i].value);
        if (curl_easy_setopt(e, CURLOPT_COOKIE, line.c_str()) != CURLE_OK)
            return transportError(CURLE_OUT_OF_MEMORY, nullptr);
    }
    if (auto error = setBody(t)) return error;
    // Set after setBody, which may have appended the empty Expect field to the list.
    if (t.headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    if (r.cookieStore) {
        curl_easy_setopt(e, CURLOPT_SHARE, static_cast<CURLSH*>(r.cookieStore->shareHandle()));
        // An empty cookie file name turns on curl's cookie engine without reading a file; the
        // cookies go to the shared store.
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }
    if (r.onProgress) {
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    }
    // curl decodes the reply, which is why progress for encoded replies uses curl's own wire
    // counts.
    if (r.acceptCompressed) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    if (!r.validateCertificate) {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (!r.keepAlive) {
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }
    // Opened last, so a request that fails any earlier setting leaves no file behind.
    if (r.downloadPath) return openDownload(t, *r.downloadPath);
    return std::nullopt;
}

// Turns curl's result code into the task's result. Only CURLE_OK yields a response, after any
// download has been committed.
HttpResult outcome(Transfer& t, CURLcode code) {
    const HttpRequest& r = t.task->request();
    switch (code) {
    case CURLE_OK: {
        if (t.download) {
            std::unique_ptr<AtomicFile> file = std::move(t.download);
            // A download refused after the transfer is not committed, and the file is dropped with
            // the Transfer.
            if (auto refused = refusedDownload(r)) return *refused;
            std::string error;
            if (!file->commit(&error)) return HttpError{HttpErrorKind::Transport, error};
        }
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        char* url = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
        t.response.status = static_cast<int>(status);
        // Falls back to the request URL when curl gives no effective URL.
        t.response.url = url ? url : r.url;
        return std::move(t.response);
    }
    case CURLE_WRITE_ERROR:
        if (t.downloadFailed)
            return HttpError{HttpErrorKind::Transport, "Cannot write " + r.downloadPath.value_or("")};
        // Any other write error falls through to the generic transport error below.
        if (!t.tooLarge) break;
        [[fallthrough]];
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError{HttpErrorKind::TooLarge,
                         "The reply is larger than " + std::to_string(r.maxReplyBytes) + " bytes"};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError{HttpErrorKind::RefusedURL,
                         std::string("Refused URL: ") +
                             (t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code))};
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError{HttpErrorKind::TooManyRedirects,
                         t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code)};
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError{HttpErrorKind::TimedOut, "The request timed out"};
    default:
        break;
    }
    return transportError(code, t.errorBuffer);
}

// Shared by Core and HttpCookieStore, so curl_global_init runs once whichever is created first.
std::once_flag g_curlInit;

} // namespace

// ---- Core

HttpTransport::Core::Core() {
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_multi = curl_multi_init();
}

HttpTransport::Core::~Core() {
    close();
}

// The owner is set first, so a cancel arriving after this point wakes the worker. A false result
// tells the caller to end the task itself.
bool HttpTransport::Core::enqueue(const Ref<HttpTask>& task) {
    task->setOwner(weak_from_this());
    {
        std::lock_guard guard(m_mutex);
        if (m_stopping || !m_multi) return false;
        m_incoming.push_back(task);
        // The wakeup is sent under the lock, since close clears m_multi under the same lock before
        // cleaning it up.
        curl_multi_wakeup(m_multi);
    }
    return true;
}

void HttpTransport::Core::wake() {
    std::lock_guard guard(m_mutex);
    if (m_multi && !m_closed) curl_multi_wakeup(m_multi);
}

// The worker learns of the stop from takeIncoming on its next turn.
void HttpTransport::Core::requestStop() {
    std::lock_guard guard(m_mutex);
    m_stopping = true;
    if (m_multi && !m_closed) curl_multi_wakeup(m_multi);
}

bool HttpTransport::Core::takeIncoming(std::vector<Ref<HttpTask>>& into) {
    std::lock_guard guard(m_mutex);
    for (auto& task : m_incoming)
        into.push_back(std::move(task));
    m_incoming.clear();
    // Returns the stop flag together with the tasks, so a task taken in the same turn as a stop is
    // cancelled rather than begun.
    return m_stopping;
}

// Refuses once stopping, so a perform that starts during shutdown is cancelled at once rather than
// missed by takeTracked.
bool HttpTransport::Core::track(const Ref<HttpTask>& task) {
    std::lock_guard guard(m_mutex);
    if (m_stopping) return false;
    m_performing.emplace_back(task, std::this_thread::get_id());
    return true;
}

void HttpTransport::Core::untrack(const HttpTask& task) {
    std::lock_guard guard(m_mutex);
    std::erase_if(m_performing, [&](const auto& entry) { return entry.first.ptr() == &task; });
}

std::vector<std::pair<Ref<HttpTask>, std::thread::id>> HttpTransport::Core::takeTracked() {
    std::lock_guard guard(m_mutex);
    // Empties the list, so each performing task is handed to one shutdown only.
    return std::exchange(m_performing, {});
}

CURL* EasyPool::take() {
    if (m_handles.empty()) return curl_easy_init();
    CURL* easy = m_handles.back();
    m_handles.pop_back();
    // curl_easy_reset clears the previous request's options; the Transfer destructor has already
    // detached any cookie store first.
    curl_easy_reset(easy);
    return easy;
}

void EasyPool::give(CURL* easy) {
    // After clear, every returned handle is cleaned up instead of kept.
    if (m_handles.size() < 8 && !m_closed) {
        m_handles.push_back(easy);
        return;
    }
    curl_easy_cleanup(easy);
}

void EasyPool::clear() {
    m_closed = true;
    for (CURL* easy : m_handles)
        curl_easy_cleanup(easy);
    m_handles.clear();
}

// Takes the multi handle out under the lock, so later enqueue and wake calls see null and m_closed
// instead of a cleaned-up handle.
void HttpTransport::Core::close() {
    CURLM* multi;
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        m_closed = true;
        multi = m_multi;
        m_multi = nullptr;
    }
    if (multi) curl_multi_cleanup(multi);
    m_easyPool.clear();
}

// ---- Worker

class HttpTransport::Worker {
public:
    explicit Worker(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
    void run();
    // Drives one task on the calling thread until it has ended.
    void runOne(const Ref<HttpTask>& task);

private:
    void begin(const Ref<HttpTask>& task);
    void finish(Transfer* t, HttpResult result);
    void endCancelled();
    void collectDone();
    void reportArrivals();
    std::optional<HttpError> followElsewhere(Transfer& t);
    void endSilent(SteadyClock::time_point now);
    int waitMilliseconds(SteadyClock::time_point now) const;

    std::shared_ptr<Core> m_core;
    // Keyed by the raw pointer that the callbacks and CURLINFO_PRIVATE carry, so a callback's
    // Transfer can be found and owned in one place.
    std::unordered_map<Transfer*, std::unique_ptr<Transfer>> m_active;
};

// Each turn does the following in order: take new tasks, end cancelled ones, let curl work, report
// arrivals, collect finished transfers, end silent ones, then poll until the next deadline or a
// wakeup.
void HttpTransport::Worker::run() {
    pthread_setname_np(pthread_self(), "zy-http");
    m_core->setWorker(std::this_thread::get_id());
    CURLM* multi = m_core->multi();
    std::vector<Ref<HttpTask>> incoming;
    for (;;) {
        bool stop = m_core->takeIncoming(incoming);
        for (auto& task : incoming) {
            if (stop)
                task->end(cancelledError());
            else
                begin(task);
        }
        incoming.clear();
        // On stop, new tasks have already been ended as cancelled; the active ones are finished
        // below.
        if (stop) break;
        endCancelled();
        int running = 0;
        curl_multi_perform(multi, &running);
        reportArrivals();
        collectDone();
        auto now = SteadyClock::now();
        endSilent(now);
        curl_multi_poll(multi, nullptr, 0, waitMilliseconds(now), nullptr);
    }
    // Pointers are gathered first because finish erases from m_active.
    std::vector<Transfer*> all;
    for (auto& [t, owned] : m_active)
        all.push_back(t);
    for (Transfer* t : all)
        finish(t, cancelledError());
    // Closing here clears the multi handle and the pool, so enqueue refuses from now on.
    m_core->close();
}

// Uses the same turn as run, without taking incoming tasks, and stops as soon as this task has
// ended.
void HttpTransport::Worker::runOne(const Ref<HttpTask>& task) {
    CURLM* multi = m_core->multi();
    begin(task);
    while (!task->hasEnded()) {
        endCancelled();
        int running = 0;
        curl_multi_perform(multi, &running);
        reportArrivals();
        collectDone();
        auto now = SteadyClock::now();
        endSilent(now);
        // Checked before polling so the caller does not wait out a full timeout after its task has
        // ended.
        if (task->hasEnded()) break;
        curl_multi_poll(multi, nullptr, 0, waitMilliseconds(now), nullptr);
    }
}

// Every failure ends the task directly; the unowned Transfer is destroyed on return and gives its
// handle back to the pool.
void HttpTransport::Worker::begin(const Ref<HttpTask>& task) {
    if (task->isCancelled()) return task->end(cancelledError());
    if (auto refused = refusal(task->request())) return task->end(std::move(*refused));
    auto owned = std::make_unique<Transfer>(task, m_core->easyPool());
    Transfer* t = owned.get();
    t->easy = m_core->easyPool().take();
    if (!t->easy) return task->end(HttpError{HttpErrorKind::Transport, "Out of memory"});
    if (auto error = configure(*t)) return task->end(std::move(*error));
    t->lastActivity = SteadyClock::now();
    if (CURLMcode code = curl_multi_add_handle(m_core->multi(), t->easy); code != CURLM_OK)
        return task->end(HttpError{HttpErrorKind::Transport, curl_multi_strerror(code)});
    // Added to m_active only once the multi handle holds the easy handle, so finish never removes
    // a handle that was never added.
    m_active.emplace(t, std::move(owned));
}

void HttpTransport::Worker::finish(Transfer* t, HttpResult result) {
    auto it = m_active.find(t);
    // A Transfer already finished is not found, so a second finish for it does nothing.
    if (it == m_active.end()) return;
    std::unique_ptr<Transfer> owned = std::move(it->second);
    m_active.erase(it);
    // The handle leaves the multi handle before the Transfer is destroyed, since the destructor
    // returns it to the pool.
    curl_multi_remove_handle(m_core->multi(), owned->easy);
    Ref<HttpTask> task = owned->task;
    owned.reset();
    // The end runs after the Transfer's handle, files and buffers have been released; the local
    // reference keeps the task alive until then.
    task->end(std::move(result));
}

void HttpTransport::Worker::endCancelled() {
    std::vector<Transfer*> cancelled;
    for (auto& [t, owned] : m_active)
        if (t->task->isCancelled()) cancelled.push_back(t);
    for (Transfer* t : cancelled)
        finish(t, cancelledError());
}

void HttpTransport::Worker::reportArrivals() {
    for (auto& [t, owned] : m_active) {
        if (!t->unreported) continue;
        t->unreported = false;
        reportReceived(t);
    }
}

void HttpTransport::Worker::collectDone() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_core->multi(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        CURLcode code = msg->data.result;
        // Skips handles that have no Transfer or whose Transfer was already finished in this turn.
        if (!t || !m_active.count(t)) continue;
        // The write error here is the abort from onHeader; if the hop cannot be started, the task
        // ends with the reason.
        if (code == CURLE_WRITE_ERROR && !t->otherHostRedirect.empty()) {
            if (auto error = followElsewhere(*t)) finish(t, std::move(*error));
            continue;
        }
        finish(t, outcome(*t, code));
    }
}

// The hop to another host, as curl would have made it, without the request's own cookies.
std::optional<HttpError> HttpTransport::Worker::followElsewhere(Transfer& t) {
    const HttpRequest& r = t.task->request();
    std::string target = std::move(t.otherHostRedirect);
    t.otherHostRedirect.clear();
    long followed = 0;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &followed);
    t.hopsBefore += followed + 1;
    long left = std::max(0, r.maxRedirects) - t.hopsBefore;
    if (left < 0)
        return HttpError{HttpErrorKind::TooManyRedirects,
                         "Maximum (" + std::to_string(std::max(0, r.maxRedirects)) + ") redirects followed"};
    RefPtr<URL> url = URL::create(target);
    if (!url || (url->scheme() != "http" && url->scheme() != "https"))
        return HttpError{HttpErrorKind::RefusedURL, "Refused URL: " + target};
    CURL* e = t.easy;
    // The handle must leave the multi handle so that adding it again below starts a new transfer
    // with the changed options.
    curl_multi_remove_handle(m_core->multi(), e);
    curl_easy_setopt(e, CURLOPT_URL, target.c_str());
    // Clears only the request's own cookies; an attached cookie store stays on the handle.
    curl_easy_setopt(e, CURLOPT_COOKIE, nullptr);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, left);
    // A 303 turns the next hop into a GET, except for HEAD.
    if (t.status == 303 && r.method != "HEAD") curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    // The body cursor is rewound so a body that is sent again starts from its first byte.
    t.segment = 0;
    t.segmentOffset = 0;
    // Cleared so the next status line sets it and the old 3xx status cannot trigger another cut.
    t.status = 0;
    t.errorBuffer[0] = 0;
    t.lastActivity = SteadyClock::now();
    if (CURLMcode code = curl_multi_add_handle(m_core->multi(), e); code != CURLM_OK)
        return HttpError{HttpErrorKind::Transport, curl_multi_strerror(code)};
    return std::nullopt;
}

// The timeout measures time without activity, not total duration. With a 30 s timeout, a transfer
// silent for 31 s ends; one still receiving after ten minutes does not.
void HttpTransport::Worker::endSilent(SteadyClock::time_point now) {
    std::vector<Transfer*> silent;
    for (auto& [t, owned] : m_active) {
        auto timeout = t->task->request().timeout;
        if (timeout.count() > 0 && now - t->lastActivity >= timeout) silent.push_back(t);
    }
    for (Transfer* t : silent)
        finish(t, HttpError{HttpErrorKind::TimedOut, "The request timed out"});
}

// Example: curl asks for 200 ms, and a task with a 30 s timeout was last active 29.5 s ago,
// leaving 500 ms. The wait is min(60000, 200, 500) = 200. A deadline already past gives 0.
int HttpTransport::Worker::waitMilliseconds(SteadyClock::time_point now) const {
    // Nothing to do but wait for a wake-up; the bound only keeps the value in range.
    long wait = 60000;
    long curlWait = -1;
    curl_multi_timeout(m_core->multi(), &curlWait);
    if (curlWait >= 0) wait = std::min(wait, curlWait);
    for (auto& [t, owned] : m_active) {
        auto timeout = t->task->request().timeout;
        if (timeout.count() <= 0) continue;
        std::chrono::duration<double, std::milli> left = t->lastActivity + timeout - now;
        // Rounded up so the poll does not wake just short of the deadline and spin without timing
        // out.
        wait = std::min(wait, std::max(0L, static_cast<long>(std::ceil(left.count()))));
    }
    return static_cast<int>(wait);
}

// ---- HttpTransport

HttpTransport& HttpTransport::shared() {
    static HttpTransport transport;
    return transport;
}

HttpTransport::HttpTransport() : m_core(std::make_shared<Core>()) {
    // The thread holds its own reference to the Core, so the Core outlives the HttpTransport when
    // the thread is detached.
    m_thread = std::thread([core = m_core] { Worker(core).run(); });
}

HttpTransport::~HttpTransport() {
    shutdown();
}

Ref<HttpTask> HttpTransport::start(HttpRequest request, HttpEndHandler handler) {
    Ref<HttpTask> task =
        HttpTask::create(std::move(request), [handler = std::move(handler)](HttpTask&, HttpResult r) {
            if (handler) handler(std::move(r));
        });
    // When the Core refuses, the task ends at once, on the calling thread.
    if (!m_core->enqueue(task)) task->end(cancelledError());
    return task;
}

HttpResult HttpTransport::perform(HttpRequest request) {
    if (isWorkerThread())
        return HttpError{HttpErrorKind::InvalidRequest,
                         "A synchronous request cannot run on the HTTP thread"};
    // Run here rather than handed to the worker and waited for: the caller waits either way,
    // and two thread hops cost more than a small request itself.
    std::optional<HttpResult> result;
    RefPtr<HttpTask> performing;
    performHere(
        std::move(request), [&result](HttpResult r) { result = std::move(r); },
        [&](const Ref<HttpTask>& task) {
            performing = task.ptr();
            // When shutdown has begun, the task is cancelled before it runs, and begin ends it
            // with a cancelled error.
            if (!m_core->track(task)) task->cancel();
        });
    if (performing) m_core->untrack(*performing);
    // runOne returns only after the task has ended, and its end function set result.
    return std::move(*result);
}

void HttpTransport::performHere(HttpRequest request, HttpEndHandler handler,
                                const std::function<void(const Ref<HttpTask>&)>& started) {
    // Each thread keeps its own multi handle, so its connections stay open between requests.
    thread_local std::shared_ptr<Core> local;
    // A Core whose multi handle was closed, or never created, is replaced with a fresh one.
    if (!local || !local->multi()) local = std::make_shared<Core>();
    Ref<HttpTask> task =
        HttpTask::create(std::move(request), [handler = std::move(handler)](HttpTask&, HttpResult r) {
            if (handler) handler(std::move(r));
        });
    // The thread-local Core is the owner, so a cancel wakes this thread's poll.
    task->setOwner(local);
    if (started) started(task);
    Worker(local).runOne(task);
}

void HttpTransport::shutdown() {
    m_core->requestStop();
    auto performing = m_core->takeTracked();
    for (auto& [task, thread] : performing)
        task->cancel();
    for (auto& [task, thread] : performing)
        if (thread != std::this_thread::get_id()) task->wait();
    if (!m_thread.joinable()) return;
    // Joining from the worker thread itself, for example from an end handler, would fail, so the
    // thread is detached instead.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

bool HttpTransport::isWorkerThread() const {
    return m_core->isWorker();
}

// ---- HttpCookieStore

struct HttpCookieStore::Locks {
    // One mutex per curl lock kind, indexed by the curl_lock_data value that curl passes to the
    // lock functions.
    std::mutex mutexes[CURL_LOCK_DATA_LAST];
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Locks*>(user)->mutexes[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Locks*>(user)->mutexes[data].unlock();
    }
};

HttpCookieStore::HttpCookieStore() : m_locks(std::make_unique<Locks>()) {
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Locks::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Locks::unlock);
    // The Locks object is owned by the store and outlives the share handle, which is cleaned up in
    // the destructor.
    curl_share_setopt(share, CURLSHOPT_USERDATA, m_locks.get());
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    m_share = share;
}

HttpCookieStore::~HttpCookieStore() {
    curl_share_cleanup(static_cast<CURLSH*>(m_share));
}

} // namespace zy::net
