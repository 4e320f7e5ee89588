// A touch area whose listeners announce each event with the fields scripts read (by an uncaught
// error, whose message is logged), above a linear and a radial gradient.
function announce(text) {
    setTimeout(function() { throw new Error('touches: ' + text); }, 0);
}

var win = Zy.UI.createWindow({backgroundColor: '#888'});
var v = Zy.UI.createView({id: 'v', left: 0, top: 0, width: 320, height: 200});
['click', 'singletap', 'twofingertap', 'swipe'].forEach(function(type) {
    v.addEventListener(type, function(e) {
        announce(e.type + ' ' + e.source.id + ' ' + e.x + ',' + e.y + ' ' + e.globalPoint.x + ',' + e.globalPoint.y +
                 (e.direction ? ' ' + e.direction : ''));
    });
});
win.add(v);
win.add(Zy.UI.createView({left: 0, top: 220, width: 150, height: 200,
                          backgroundGradient: {type: 'linear', colors: ['red', 'blue']}}));
win.add(Zy.UI.createView({left: 170, top: 220, width: 150, height: 200,
                          backgroundGradient: {type: 'radial', colors: ['white', 'black']}}));
win.addEventListener('open', function() { announce('open'); });
win.open();
