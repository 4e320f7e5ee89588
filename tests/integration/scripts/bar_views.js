// A modal window with a view in its navigation bar and another among its toolbar items, each
// sized by the coloured view it holds. A tap on the modal moves both views into another window,
// which opens and closes, and then puts them back in the modal's bars. Each step is announced
// by an uncaught error, whose message is logged.
function announce(text) {
    setTimeout(function() { throw new Error('barviews: ' + text); }, 0);
}

function holding(color) {
    var holder = Zy.UI.createView();
    holder.add(Zy.UI.createView({width: 90, height: 30, backgroundColor: color}));
    return holder;
}

var base = Zy.UI.createWindow({backgroundColor: '#fff'});
var modal = Zy.UI.createWindow({backgroundColor: '#fff'});
var navView = holding('#0c0');
var toolView = holding('#c00');
modal.rightNavButton = navView;
modal.setToolbar([toolView]);

var other = Zy.UI.createWindow({backgroundColor: '#00c'});
other.addEventListener('open', function() { other.close(); });
other.addEventListener('close', function() {
    modal.rightNavButton = navView;
    modal.setToolbar([toolView]);
    announce('again');
});
modal.addEventListener('click', function() {
    other.add(navView);
    other.add(toolView);
    other.open();
});

modal.addEventListener('open', function() { announce('open'); });
base.addEventListener('open', function() { modal.open({modal: true, animated: false}); });
base.open();
