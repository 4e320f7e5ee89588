// A tabbed bar A, B above a searchable table of 10,000 rows. The window's opening, each click
// of the bar and each click of a row are announced by an uncaught error, whose message is
// logged.
function announce(text) {
    setTimeout(function() { throw new Error(text); }, 0);
}

var win = Zy.UI.createWindow({backgroundColor: '#fff'});
var bar = Zy.UI.createTabbedBar({labels: ['A', 'B'], index: 0, left: 60, top: 0, width: 200, height: 44});
bar.addEventListener('click', function(e) { announce('bars: index ' + e.index); });
var rows = [];
for (var i = 0; i < 10000; i++)
    rows.push({title: 'Row ' + i});
var table = Zy.UI.createTableView({top: 44, data: rows, search: Zy.UI.createSearchBar()});
table.addEventListener('click', function(e) {
    announce('bars: click ' + e.rowData.title + ' searchMode ' + e.searchMode);
});
win.add(bar);
win.add(table);
win.addEventListener('open', function() { announce('bars: open'); });
win.open();
