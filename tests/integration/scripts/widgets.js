// The widgets through the real program: a window with a button and a spinning indicator with its
// message; the button opens an option dialog whose "Clipboard" copies a canvas URL, then an alert. Scripts have no log of their own yet: an uncaught error's message is logged.
var UI = Zy.UI;
var clipboard = UI.Clipboard || UI.createClipboard();

function report(text) {
    setTimeout(function() { throw new Error(text); }, 0);
}

var done = UI.createAlertDialog({title: 'Velmora Viewer', message: 'Copied'});
done.addEventListener('click', function(e) { report('alert: ' + e.index + ' cancel ' + e.cancel); });

var dialog = UI.createOptionDialog({title: 'Open With...', options: ['Velmora', 'Clipboard', 'Cancel'], cancel: 2});
dialog.addEventListener('click', function(e) {
    if (e.index == 1) clipboard.setText(' http://example.com/canvas/1 ');
    report('chosen: ' + e.index + ' cancel ' + e.cancel + ' copied ' + clipboard.getText());
    done.show();
});

var win = UI.createWindow({backgroundColor: '#fff'});
var open = UI.createButton({title: 'Open...', top: 40, left: 60, width: 200, height: 40});
open.addEventListener('click', function() { dialog.show(); });
var busy = UI.createActivityIndicator({style: UI.iPhone.ActivityIndicatorStyle.DARK, message: 'Loading canvas',
                                       top: 200, height: 40, width: 240, left: 40});
win.add(open);
win.add(busy);
busy.show();
win.open();
