#pragma once

#include <string>

namespace zybench {

// An Atom feed of n entries, each about 170 bytes: the XML the parsing benchmarks read.
inline std::string makeFeed(int n) {
    std::string pad(96, 'p');
    std::string feed = "<feed xmlns=\"http://www.w3.org/2005/Atom\">";
    for (int i = 0; i < n; ++i)
        feed += "<entry id=\"e" + std::to_string(i) + "\"><title>Entry " + std::to_string(i) +
                "</title><summary>" + pad + "</summary></entry>\n";
    return feed + "</feed>";
}

} // namespace zybench
