#pragma once

#include "platform/render/Image.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zy::test {

// A picture of one colour as PNG bytes.
inline std::string solidPng(int width, int height, uint32_t argb) {
    Ref<Image> image = Image::create(width, height).releaseNonNull();
    std::fill(image->mutablePixels(), image->mutablePixels() + width * height, argb);
    return image->encodePng();
}

// A node of a driver's "dump" and everything under it, depth first.
inline void collectNodes(const nlohmann::json& node, std::vector<nlohmann::json>& out) {
    out.push_back(node);
    for (const nlohmann::json& child : node["subviews"])
        collectNodes(child, out);
}

// The nodes of a dumped tree (a list of windows) of one class, depth first.
inline std::vector<nlohmann::json> nodesOf(const nlohmann::json& tree, const std::string& cls) {
    std::vector<nlohmann::json> all;
    for (const nlohmann::json& window : tree)
        collectNodes(window, all);
    std::vector<nlohmann::json> matching;
    std::copy_if(all.begin(), all.end(), std::back_inserter(matching),
                 [&](const nlohmann::json& node) { return node["class"] == cls; });
    return matching;
}

} // namespace zy::test
