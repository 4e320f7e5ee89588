// A vertical view of two children reports the size of its snapshot (scripts have no log of
// their own yet: the message of an uncaught error is logged).
var column = Zy.UI.createView({layout: 'vertical'});
column.add(Zy.UI.createView({width: 100, height: 40}));
column.add(Zy.UI.createView({width: 100, height: 30}));
var blob = column.toImage();
throw new Error('toImage: ' + blob.mimeType + ' ' + blob.width + ' x ' + blob.height);
