// Opens the companion application and reports what the device says it is (scripts have no
// log of their own yet: the message of an uncaught error is logged).
var P = Zy.Platform;
var opened = P.openURL('velmora://x');
throw new Error('platform: ' + opened + ' ' + P.model + ' ' + P.username);
