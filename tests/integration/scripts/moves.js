// A button that the test moves from this script's thread, under a grey cover that the test
// moves on and off it. Each click is recorded under the name of the step the test is in; the
// window's opening is announced by an uncaught error, whose message is logged.
var step = '';
var clicked = [];
var win = Zy.UI.createWindow({backgroundColor: '#fff'});
var b = Zy.UI.createButton({title: 'Move me', left: 20, top: 100, width: 120, height: 40});
b.addEventListener('click', function() { clicked.push(step); });
var cover = Zy.UI.createView({left: 400, top: 80, width: 320, height: 80, backgroundColor: '#888'});
win.add(b);
win.add(cover);
win.addEventListener('open', function() { setTimeout(function() { throw new Error('moves: open'); }, 0); });
win.open();
