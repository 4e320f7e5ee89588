// A sectioned table of 1,000 rows in a window. The first "scroll", each "scrollEnd" and each
// click are announced by an uncaught error, whose message is logged; a clicked row is deleted
// with a fade from the phone namespace.
function announce(text) {
    setTimeout(function() { throw new Error('table: ' + text); }, 0);
}

var win = Zy.UI.createWindow({backgroundColor: '#fff'});
var rows = [];
for (var i = 0; i < 1000; i++)
    rows.push({title: 'Row ' + i, header: i % 100 == 0 ? 'Hundred ' + i / 100 : null});
var table = Zy.UI.createTableView({data: rows});
var scrolled = false;
table.addEventListener('scroll', function() {
    if (!scrolled) announce('scroll');
    scrolled = true;
});
table.addEventListener('scrollEnd', function() { announce('scrollEnd'); });
table.addEventListener('click', function(e) {
    announce('click ' + e.index + ' ' + e.rowData.title + ' ' + e.section.headerTitle);
    table.deleteRow(e.index, {animationStyle: Zy.UI.iPhone.RowAnimationStyle.FADE});
    setTimeout(function() {
        announce('deleted ' + table.data[0].rowCount + ' ' + table.data[0].rows[e.index].title);
    }, 600);
});
win.add(table);
win.addEventListener('open', function() { announce('open'); });
win.open();
