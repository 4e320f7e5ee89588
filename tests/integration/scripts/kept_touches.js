// Two cards: A moves to the window and B leaves it on their touchstart. How each touch ends,
// with the moves it had, is announced by an uncaught error, whose message is logged.
function announce(text) {
    setTimeout(function() { throw new Error('touch: ' + text); }, 0);
}

var win = Zy.UI.createWindow({backgroundColor: '#fff'});
var box = Zy.UI.createView({top: 0, height: 440});
function card(name, left, onStart) {
    var view = Zy.UI.createView({backgroundColor: 'red', left: left, top: 40, width: 100, height: 100});
    var moves = 0;
    view.addEventListener('touchstart', function() { onStart(view); });
    view.addEventListener('touchmove', function() { moves++; });
    ['touchend', 'touchcancel'].forEach(function(type) {
        view.addEventListener(type, function() { announce(name + ' ' + type + ' moves ' + moves); });
    });
    box.add(view);
}
card('A', 20, function(view) { win.add(view); });
card('B', 180, function(view) { box.remove(view); });
win.add(box);
win.addEventListener('open', function() { announce('open'); });
win.open();
