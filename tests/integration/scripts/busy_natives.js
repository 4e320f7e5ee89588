// Says it has begun (an argument error is logged), then calls natives without end.
try {
    setTimeout('begin', 1);
} catch (e) {}
for (;;) {
    Zy.version;
    String.format('%d', 1);
}
