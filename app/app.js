// Velmora Viewer: lists the canvases of the canvas server as a grid of thumbnails; a tap on
// one opens it full size in a window of its own (full_imageview.js).

var ListRequestBody = "test recent_canvas_list: before_time:30110411235900000";

var isJapanese = String(Zy.Platform.locale).indexOf("ja") == 0;
var RequestFailedText = isJapanese ? "Velmoraサーバに接続できません。" : "Velmora server cannot to be connected.";

function CanvasInfo(line) {
    var parts = line.split(" ");
    this.id = parts[0];
    this.canvasurl = parts[1];
    this.imageurl = parts[2];
    this.time = parts[3];
}

CanvasInfo.prototype.isValid = function () {
    return !!(this.id && this.canvasurl && this.imageurl && this.time);
};

Zy.UI.setBackgroundColor("#000");

var mainWindow = Zy.UI.createWindow({
    title: "Velmora Viewer",
    backgroundColor: "#eee",
    layout: "vertical"
});

var WWidth = Zy.Platform.displayCaps.platformWidth;
var WHeight = Zy.Platform.displayCaps.platformHeight;
if (WWidth == 0) WWidth = 320;
if (WHeight == 0) WHeight = 480;
var ColNum = 3;
var ImgMargin = 10;
var ButtonHeight = 30;
var RowHeight = WHeight / 3;

var reloadBar = Zy.UI.createView({
    height: ButtonHeight + 10,
    backgroundColor: "#eef"
});
var reloadButton = Zy.UI.createButton({
    title: "reload",
    height: 30,
    width: 200
});
reloadBar.add(reloadButton);
mainWindow.add(reloadBar);

var thumbnailAreaHeight = mainWindow.height == 0 ? "auto" : mainWindow.height - 30 - 10;

// Centred on the display as the window sees it; it sits in the thumbnail area, below the bar,
// so its top there is the bar's height less.
var loadingIndicator = Zy.UI.createActivityIndicator({
    width: 60,
    height: 60,
    left: WWidth / 2 - 30,
    top: WHeight / 2 - 30 - (ButtonHeight + 10),
    message: "loading canvas datas...",
    style: Zy.UI.iPhone.ActivityIndicatorStyle.BIG
});
loadingIndicator.hide();

var thumbnailArea = Zy.UI.createView({
    height: thumbnailAreaHeight
});
var tableView = Zy.UI.createTableView({
    backgroundColor: "transparent",
    separatorColor: "transparent",
    selectedColor: "transparent",
    selectedBackgroundColor: "transparent",
    layout: "vertical",
    rowHeight: RowHeight
});

thumbnailArea.add(tableView);
mainWindow.add(thumbnailArea);
thumbnailArea.add(loadingIndicator);

function openCanvas(canvas) {
    var window = Zy.UI.createWindow({
        image_source: canvas,
        url: "full_imageview.js"
    });
    window.open();
}

function setDataByCanvas(canvases) {
    var thumbHeight = RowHeight - ImgMargin;
    var thumbWidth = thumbHeight * WWidth / WHeight;
    var rows = [];
    var row = null;
    for (var i = 0; i < canvases.length; i++) {
        var column = i % ColNum;
        if (column == 0) {
            row = Zy.UI.createTableViewRow({ selectedColor: "transparent" });
            rows.push(row);
        }
        var thumbnail = Zy.UI.createImageView({
            image: canvases[i].imageurl,
            width: thumbWidth,
            height: thumbHeight,
            left: WWidth * column / ColNum + 5,
            top: 5,
            canvas: canvases[i]
        });
        thumbnail.addEventListener("click", function (e) {
            openCanvas(e.source.canvas);
        });
        row.add(thumbnail);
    }
    tableView.setData(rows, { animationStyle: Zy.UI.iPhone.RowAnimationStyle.UP });
}

function requestFailed() {
    alert(RequestFailedText);
    loadingIndicator.hide();
}

function reload() {
    var client = Zy.Network.createHTTPClient();
    loadingIndicator.show();
    client.onload = function () {
        // The client reports any status as a load; an error page is no canvas list.
        if (this.status < 200 || this.status > 299) {
            requestFailed();
            return;
        }
        var lines = String(this.responseText).split("\n");
        var canvases = [];
        for (var i = 0; i < lines.length; i++) {
            var canvas = new CanvasInfo(lines[i]);
            if (canvas.isValid()) canvases.push(canvas);
        }
        setDataByCanvas(canvases);
        loadingIndicator.hide();
    };
    client.onerror = requestFailed;
    client.open("POST", Zy.canvasServerURL);
    client.send(ListRequestBody);
}

reloadButton.addEventListener("click", reload);

reload();
mainWindow.open();
