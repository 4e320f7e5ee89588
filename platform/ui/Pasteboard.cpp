#include "platform/ui/Pasteboard.h"

#include "platform/base/Value.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <cctype>
#include <utility>

namespace zy::ui {

std::string Pasteboard::UTIForMimeType(const std::string& mimeType) {
    static const std::pair<const char*, const char*> table[] = {
        {"text/plain", "public.plain-text"},
        {"text/html", "public.html"},
        {"text/xml", "public.xml"},
        {"application/xml", "public.xml"},
        {"text/rtf", "public.rtf"},
        {"text/csv", "public.comma-separated-values-text"},
        {"application/json", "public.json"},
        {"application/pdf", "com.adobe.pdf"},
        {"application/zip", "com.pkware.zip-archive"},
        {"image/png", PNGType},
        {"image/jpeg", JPEGType},
        {"image/jpg", JPEGType},
        {"image/gif", GIFType},
        {"image/tiff", "public.tiff"},
        {"audio/mpeg", "public.mp3"},
        {"video/mp4", "public.mpeg-4"},
        {"video/quicktime", "com.apple.quicktime-movie"},
    };
    std::string key = mimeType.substr(0, mimeType.find(';'));
    std::string lowered;
    for (char c : key)
        if (!std::isspace(static_cast<unsigned char>(c)))
            lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [mime, uti] : table)
        if (lowered == mime) return uti;
    return mimeType;
}

Pasteboard& Pasteboard::general() {
    static Pasteboard* board = new Pasteboard;
    return *board;
}

void Pasteboard::set(const std::string& type, Value value) {
    ZY_ASSERT_MAIN_THREAD();
    // Writing one kind replaces the whole item, as a copy does on the platform.
    m_item.clear();
    m_item.emplace(type, std::move(value));
    changed();
}

void Pasteboard::changed() {
    ++m_changeCount;
    NotificationCenter::defaultCenter().post(ChangedNotification);
}

void Pasteboard::setString(const std::string& text) {
    set(TextType, Value(text));
}

std::optional<std::string> Pasteboard::string() const {
    return data(TextType);
}

void Pasteboard::setURL(const std::string& url) {
    set(URLType, Value(url));
}

std::optional<std::string> Pasteboard::url() const {
    return data(URLType);
}

void Pasteboard::setImage(Ref<Image> image) {
    set(PNGType, Value(image));
}

RefPtr<Image> Pasteboard::image() const {
    for (const char* type : {PNGType, JPEGType, GIFType}) {
        auto it = m_item.find(type);
        if (it == m_item.end()) continue;
        if (it->second.isString()) return Image::decode(it->second.string());
        return RefPtr<Image>(it->second.objectAs<Image>());
    }
    return nullptr;
}

bool Pasteboard::hasImages() const {
    return containsType(PNGType) || containsType(JPEGType) || containsType(GIFType);
}

void Pasteboard::setData(const std::string& type, std::string bytes) {
    set(type, Value(std::move(bytes)));
}

std::optional<std::string> Pasteboard::data(const std::string& type) const {
    auto it = m_item.find(type);
    if (it == m_item.end() || !it->second.isString()) return std::nullopt;
    return it->second.string();
}

bool Pasteboard::containsType(const std::string& type) const {
    return m_item.count(type) != 0;
}

void Pasteboard::removeType(const std::string& type) {
    ZY_ASSERT_MAIN_THREAD();
    if (m_item.erase(type)) changed();
}

std::vector<std::string> Pasteboard::types() const {
    std::vector<std::string> out;
    for (const auto& [type, value] : m_item)
        out.push_back(type);
    return out;
}

void Pasteboard::clear() {
    ZY_ASSERT_MAIN_THREAD();
    if (m_item.empty()) return;
    m_item.clear();
    changed();
}

} // namespace zy::ui
