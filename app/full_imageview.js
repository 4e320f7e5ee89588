// One canvas full size, with "Close" and "Open..." (the companion application, the clipboard
// or a Twitter client). Runs in the context of the window that main script opened for it.

var isJapanese = String(Zy.Platform.locale).indexOf("ja") == 0;
var VelmoraMissingText = isJapanese ? "Velmoraが見つかりません。インストール済みか確認して下さい。"
                                    : "Cannot launch Velmora App. Please confirm it has been installed.";
var TwitterMissingText = isJapanese ? "Twitterアプリが見つかりません。インストール済みか確認して下さい。"
                                    : "Cannot launch Twitter App.  Please confirm it has been installed.";
var VelmoraInstalledCheckURL = "velmora://" + "vuag@73377327674279477";

var win = Zy.UI.currentWindow;
var canvas = win.image_source;

var WWidth = win.width;
var WHeight = win.height;
if (WWidth * WHeight == 0) {
    WWidth = Zy.Platform.displayCaps.platformWidth;
    WHeight = Zy.Platform.displayCaps.platformHeight;
}
if (WWidth * WHeight == 0) {
    WWidth = 320;
    WHeight = 480;
}
WWidth -= 40;
WHeight -= 40;

var panel = Zy.UI.createView({
    top: 20,
    left: 20,
    width: WWidth,
    height: WHeight,
    backgroundColor: "#88c",
    opacity: 0.0
});

var imageHeight = WHeight - 30 - 20;
var imageWidth = imageHeight * WWidth / WHeight;
var image = Zy.UI.createImageView({
    top: 10,
    image: canvas.imageurl,
    width: imageWidth,
    height: imageHeight
});

var buttonRow = Zy.UI.createView({
    height: 30,
    top: imageHeight + 15
});
var closeButton = Zy.UI.createButton({
    title: "Close",
    width: 100,
    left: WWidth / 4 - 50
});
var openButton = Zy.UI.createButton({
    title: "Open...",
    width: 100,
    left: WWidth * 3 / 4 - 50
});

function close() {
    var fadeOut = Zy.UI.createAnimation({ opacity: 0.0, duration: 500 });
    fadeOut.addEventListener("complete", function () {
        win.close();
    });
    panel.animate(fadeOut);
}

function showAlert(title, message) {
    Zy.UI.createAlertDialog({ title: title, message: message }).show();
}

// The text shared: the canvas URL with one blank before and one after it.
function sharedText() {
    return " " + canvas.canvasurl + " ";
}

function openInVelmora() {
    if (Zy.Platform.canOpenURL(VelmoraInstalledCheckURL)) {
        Zy.Platform.openURL("velmora://" + encodeURIComponent(canvas.id));
    } else {
        showAlert("Velmora missing", VelmoraMissingText);
    }
}

function openInTwitter() {
    var url = "tweetie:///post?message=" + encodeURIComponent(sharedText());
    if (Zy.Platform.canOpenURL(url)) {
        Zy.Platform.openURL(url);
    } else {
        showAlert("Twitter App missing", TwitterMissingText);
    }
}

function openWith() {
    var isPhone = Zy.Platform.osname == "iphone";
    var options = isPhone ? ["Velmora", "Clipboard", "Twitter", "Cancel"] : ["Velmora", "Clipboard", "Cancel"];
    var dialog = Zy.UI.createOptionDialog({
        title: "Open With...",
        options: options,
        cancel: 3
    });
    dialog.addEventListener("click", function (e) {
        if (e.index == 0) {
            openInVelmora();
        } else if (e.index == 1) {
            Zy.UI.Clipboard.setText(sharedText());
        } else if (e.index == 2 && isPhone) {
            openInTwitter();
        }
    });
    dialog.show();
}

closeButton.addEventListener("click", close);
image.addEventListener("click", close);
openButton.addEventListener("click", openWith);

panel.add(image);
buttonRow.add(closeButton);
buttonRow.add(openButton);
panel.add(buttonRow);
panel.animate(Zy.UI.createAnimation({ opacity: 1.0, duration: 700 }));
win.add(panel);
