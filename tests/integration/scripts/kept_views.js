// A table scrolled down and a view whose animation has ended, side by side, taken out and put
// back, their box taken out and put back, moved to an open view, or brought to the front. After
// each case "ready" is announced with the table's row count; a click on a row is announced with
// its index and data, and the next case starts after it (or, with no click, after a while).
// Announcements are uncaught errors, whose messages are logged.
function announce(text) {
    setTimeout(function() { throw new Error('kept: ' + text); }, 0);
}

var win = Zy.UI.createWindow({backgroundColor: '#fff'});
var box = Zy.UI.createView({top: 0, height: 220});
var other = Zy.UI.createView({top: 230, height: 220});
win.add(box);
win.add(other);

var ops = {
    remove: function(subjects, done) {
        subjects.forEach(function(s) { box.remove(s); });
        setTimeout(function() {
            subjects.forEach(function(s) { box.add(s); });
            done();
        }, 50);
    },
    parent: function(subjects, done) {
        win.remove(box);
        setTimeout(function() {
            win.add(box);
            done();
        }, 50);
    },
    move: function(subjects, done) {
        subjects.forEach(function(s) { other.add(s); });
        done();
    },
    front: function(subjects, done) {
        subjects.forEach(function(s) { box.add(s); });
        done();
    },
};
var cases = ['remove', 'parent', 'move', 'front'];

var at = -1;
var current = null;
function next() {
    if (current) {
        current.subjects.forEach(function(s) { s.parent.remove(s); });
        current = null;
    }
    if (++at == cases.length) {
        announce('end');
        return;
    }
    var c = {op: cases[at]};
    current = c;
    var rows = [];
    for (var i = 0; i < 40; i++)
        rows.push({title: 'Row ' + i, canvasId: 100 + i});
    var table = Zy.UI.createTableView({data: rows, top: 0, height: 150});
    table.addEventListener('click', function(e) {
        if (current !== c) return;
        announce('click ' + c.op + ' ' + e.index + ' ' + (e.rowData ? e.rowData.canvasId : 'none'));
        setTimeout(next, 50);
    });
    var view = Zy.UI.createView({backgroundColor: 'red', left: 20, top: 160, width: 100, height: 60});
    view.add(Zy.UI.createButton({title: 'Anim', left: 0, top: 0, width: 100, height: 60}));
    c.subjects = [table, view];
    box.add(table);
    box.add(view);
    setTimeout(function() {
        table.scrollToIndex(25, {animated: false});
        var animation = {opacity: 0.3, backgroundColor: 'blue', transform: Zy.UI.create2DMatrix().scale(0.5),
                         duration: 50};
        view.animate(animation, function() {
            ops[c.op](c.subjects, function() {
                setTimeout(function() {
                    var data = table.data;
                    announce('ready ' + c.op + ' rows ' + (data.length ? data[0].rowCount : 0));
                    setTimeout(function() {
                        if (current === c) next();
                    }, 1500);
                }, 100);
            });
        });
    }, 100);
}

win.addEventListener('open', function() { setTimeout(next, 50); });
win.open();
