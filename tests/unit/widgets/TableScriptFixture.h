#pragma once

#include "HolderScriptFixture.h"
#include "TableTestSupport.h"

namespace zy::test {

// Scripts on a real bridge build tables and hand them to the holder view.
class TableScripts : public HolderScripts {
protected:
    Ref<QuorlBridge> run(const std::string& source) { return runWith("tables.js", source, {}); }
    // Opens the holder in its window; the table the script handed over fills it.
    ZyUITableViewProxy& open() {
        openHolder();
        drain();
        auto* table = m_holder->children().array().get(0).objectAs<ZyUITableViewProxy>();
        EXPECT_TRUE(table) << "the script handed over no table";
        return *table;
    }
    void drag(Point from, Point to, int steps, double lastPause = 0) {
        ASSERT_TRUE(router().touchDown(0, from));
        for (int i = 1; i <= steps; ++i) {
            advance(0.016);
            router().touchMove(0,
                               {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        }
        if (lastPause > 0) advance(lastPause);
        router().touchUp(0, to);
    }
};

} // namespace zy::test
