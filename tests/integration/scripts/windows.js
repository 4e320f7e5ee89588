// Windows over the splash: the first opens with a transition and a modal opens on it, a plain
// view and an activity indicator in its navigation bar; closing
// the modal gives the first window the focus, whose listener dims its marker; a button of
// the first window opens a window that only allows landscape left, and a tap anywhere on
// that one closes it. Each step is announced by an uncaught error, whose message is logged.
function announce(text) {
    setTimeout(function() { throw new Error('windows: ' + text); }, 0);
}

var first = Zy.UI.createWindow({backgroundColor: '#336'});
var marker = Zy.UI.createView({top: 0, left: 0, width: 100, height: 40, backgroundColor: '#c00'});
var openWide = Zy.UI.createView({top: 200, left: 110, width: 100, height: 100, backgroundColor: '#0c0'});
first.add(marker);
first.add(openWide);

var modal = Zy.UI.createWindow({backgroundColor: '#fff'});
var closeModal = Zy.UI.createView({top: 100, left: 110, width: 100, height: 100, backgroundColor: '#00c'});
modal.add(closeModal);
// Views of no bar kind stand in the modal's navigation bar as they are.
modal.rightNavButton = Zy.UI.createView({width: 40, height: 30, backgroundColor: '#c0c'});
modal.leftNavButton = Zy.UI.createActivityIndicator();
closeModal.addEventListener('click', function() { modal.close({animated: false}); });

var wide = Zy.UI.createWindow({backgroundColor: '#cc0', orientationModes: [4]});
var closeWide = Zy.UI.createView({backgroundColor: '#888'});
var corner = Zy.UI.createView({top: 0, left: 0, width: 50, height: 30, backgroundColor: '#000'});
wide.add(closeWide);
wide.add(corner);
closeWide.addEventListener('click', function() { wide.close(); });
wide.addEventListener('open', function() { announce('wide open'); });
wide.addEventListener('close', function() { announce('wide closed'); });

openWide.addEventListener('click', function() { wide.open(); });

var opens = 0;
first.addEventListener('open', function() {
    announce('first open');
    modal.open({modal: true, animated: false});
});
modal.addEventListener('open', function() { announce('modal open'); });
first.addEventListener('focus', function() {
    if (++opens > 1) {
        marker.opacity = 0.5;
        announce('first focused again');
    }
});
first.open({animated: true, animationStyle: 1, animationDuration: 300});
