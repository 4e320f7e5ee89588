/*
 * Keeps one pasteboard item as a map from type identifier to Value, behind a single process-wide
 * instance. Each setter goes through set(), which drops every other type before storing the new
 * one and counts up the change count. removeType() and clear() count up only when something was
 * really removed. String readers return nothing when the type is absent or its Value is not a
 * string.
 */
#include "platform/ui/Pasteboard.h"

#include "platform/base/Value.h"

namespace zy::ui {

Pasteboard& Pasteboard::general() {
    // Created on the first call and never deleted.
    static Pasteboard* board = new Pasteboard;
    return *board;
}

void Pasteboard::set(const std::string& type, Value value) {
    // Writing one kind replaces the whole item, as a copy does on the platform.
    m_item.clear();
    m_item.emplace(type, std::move(value));
    ++m_changeCount;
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
    auto it = m_item.find(PNGType);
    if (it == m_item.end()) return nullptr;
    return RefPtr<Image>(it->second.objectAs<Image>());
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
    // erase on a map returns 0 or 1, so removing an absent type leaves the change count as it was.
    if (m_item.erase(type)) ++m_changeCount;
}

std::vector<std::string> Pasteboard::types() const {
    std::vector<std::string> out;
    // The map keeps its keys sorted, so the types come out in identifier order, not the order they
    // were set.
    for (const auto& [type, value] : m_item)
        out.push_back(type);
    return out;
}

void Pasteboard::clear() {
    if (m_item.empty()) return;
    m_item.clear();
    ++m_changeCount;
}

} // namespace zy::ui
