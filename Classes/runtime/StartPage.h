#pragma once

#include <string>

namespace zy {

// The path of the script that the main bridge runs first: "ZY_STARTPAGE" or "app.js". A
// relative path names a file inside the application bundle (it need not exist there: the
// embedded scripts are asked first); an absolute one is used as it stands. Empty, with an
// error logged, when a relative path climbs out of the bundle.
std::string startPagePath();
// The start page as given: "ZY_STARTPAGE" or "app.js".
std::string startPage();

} // namespace zy
