// A tabbed bar A, B in the first window; each click is reported (scripts have no log of their
// own: an uncaught error's message is logged).
var UI = Zy.UI;

function report(text) {
    setTimeout(function() { throw new Error(text); }, 0);
}

var win = UI.createWindow({backgroundColor: '#fff'});
var bar = UI.createTabbedBar({labels: ['A', 'B'], index: 0, left: 20, top: 40, width: 200, height: 44});
bar.addEventListener('click', function(e) { report('bars: index ' + e.index); });
win.add(bar);
win.addEventListener('open', function() { report('bars: open'); });
win.open();
