// A table of 10,000 rows with a search bar in a window. Its opening and each click are
// announced by an uncaught error, whose message is logged.
function announce(text) {
    setTimeout(function() { throw new Error('search: ' + text); }, 0);
}

var win = Zy.UI.createWindow({backgroundColor: '#fff'});
var rows = [];
for (var i = 0; i < 10000; i++)
    rows.push({title: 'Row ' + i});
var bar = Zy.UI.createSearchBar({hintText: 'Find a row'});
var table = Zy.UI.createTableView({data: rows, search: bar});
table.addEventListener('click', function(e) {
    announce('click ' + e.index + ' ' + e.rowData.title + ' searchMode ' + e.searchMode);
});
win.add(table);
win.addEventListener('open', function() { announce('open'); });
win.open();
