// A modal window with a view in its navigation bar and another among its toolbar items, each
// sized by the coloured view it holds; the modal's opening is announced by an uncaught error,
// whose message is logged.
function holding(color) {
    var holder = Zy.UI.createView();
    holder.add(Zy.UI.createView({width: 90, height: 30, backgroundColor: color}));
    return holder;
}

var base = Zy.UI.createWindow({backgroundColor: '#fff'});
var modal = Zy.UI.createWindow({backgroundColor: '#fff'});
modal.rightNavButton = holding('#0c0');
modal.setToolbar([holding('#c00')]);
modal.addEventListener('open', function() { setTimeout(function() { throw new Error('barviews: open'); }, 0); });
base.addEventListener('open', function() { modal.open({modal: true, animated: false}); });
base.open();
