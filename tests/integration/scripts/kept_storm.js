// Buttons and tabbed bars, each in turn taken out of its box, given a new title (bars: labels
// and index) and put back, on many timer passes while the main thread lays them out. The end
// is announced by an uncaught error, whose message is logged.
function announce(text) {
    setTimeout(function() { throw new Error('storm: ' + text); }, 0);
}

var win = Zy.UI.createWindow({backgroundColor: '#fff'});
var box = Zy.UI.createView({layout: 'vertical'});
var widgets = [];
for (var i = 0; i < 3; i++) {
    widgets.push(Zy.UI.createButton({title: 'B' + i, top: 2, width: 120, height: 30}));
    widgets.push(Zy.UI.createTabbedBar({labels: ['A', 'B'], index: 0, top: 2, width: 200, height: 30}));
}
widgets.forEach(function(w) { box.add(w); });
win.add(box);

var pass = 0;
function step() {
    widgets.forEach(function(w, i) {
        box.remove(w);
        if (i % 2 == 0) {
            w.title = 'B' + i + ' ' + pass;
        } else {
            w.labels = ['A' + pass, 'B' + pass];
            w.index = pass % 2;
        }
        box.add(w);
    });
    if (++pass < 200)
        setTimeout(step, 1);
    else
        announce('done');
}
win.addEventListener('open', function() { setTimeout(step, 1); });
win.open();
