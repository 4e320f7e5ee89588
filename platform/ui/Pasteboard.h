#pragma once

#include "platform/base/Value.h"
#include "platform/render/Image.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zy::ui {

// The general pasteboard: one item of typed contents, as the platform's pasteboard holds
// text, URLs, images and bytes under uniform type identifiers. Every change counts up the
// change count and posts ChangedNotification. Main thread only.
class Pasteboard {
public:
    static Pasteboard& general();

    static constexpr const char* TextType = "public.utf8-plain-text";
    static constexpr const char* URLType = "public.url";
    static constexpr const char* PNGType = "public.png";
    static constexpr const char* JPEGType = "public.jpeg";
    static constexpr const char* GIFType = "com.compuserve.gif";
    static constexpr const char* ChangedNotification = "PasteboardChanged";

    // The uniform type identifier of a MIME type (case and parameters ignored) from a small
    // table of common types; the MIME text itself when the table has none.
    static std::string UTIForMimeType(const std::string& mimeType);

    void setString(const std::string& text);
    std::optional<std::string> string() const;
    void setURL(const std::string& url);
    std::optional<std::string> url() const;
    void setImage(Ref<Image> image);
    // The image put there, else one decoded from PNG, JPEG or GIF bytes another writer left.
    RefPtr<Image> image() const;
    // Bytes under any other type identifier.
    void setData(const std::string& type, std::string bytes);
    std::optional<std::string> data(const std::string& type) const;

    bool containsType(const std::string& type) const;
    bool hasStrings() const { return containsType(TextType); }
    bool hasURLs() const { return containsType(URLType); }
    bool hasImages() const;
    void removeType(const std::string& type);
    std::vector<std::string> types() const;
    // Counts changes, so that a reader can tell the contents moved on.
    int changeCount() const { return m_changeCount; }
    void clear();

private:
    Pasteboard() = default;
    void set(const std::string& type, Value value);
    void changed();
    std::map<std::string, Value> m_item;
    int m_changeCount = 0;
};

} // namespace zy::ui
