// The constants and the colours that the scripts of PDF forms expect. The prelude is ECMAScript 5.1.

// The tables and helpers behind util and the AF functions.
var Kelvo = {
    monthPattern: /Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec/,
    monthName: [
        "January", "February", "March", "April", "May", "June",
        "July", "August", "September", "October", "November", "December"
    ],
    shortMonthName: ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
    dayName: ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"],
    dateFormats: [
        "m/d", "m/d/yy", "mm/dd/yy", "mm/yy", "d-mmm", "d-mmm-yy", "dd-mm-yy", "yy-mm-dd",
        "mmm-yy", "mmmm-yy", "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"
    ],
    timeFormats: ["HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"]
};

Kelvo.digitRuns = function (text) {
    return String(text).match(/\d+/g) || [];
};

// Refuses the event's value and tells the user.
Kelvo.refuseValue = function (advice) {
    event.rc = false;
    app.alert("The value entered (" + event.value + ") does not match the format of the field [ " +
        event.target.name + " ]" + (advice || ""));
};

Error.prototype.toString = function () {
    return this.name + ": " + this.message + (this.stackTrace || "");
};

app.plugIns = [];
app.viewerType = "Reader";
app.language = "ENU";
app.viewerVersion = NaN;

var display = { visible: 0, hidden: 1, noPrint: 2, noView: 3 };
var border = { b: "beveled", d: "dashed", i: "inset", s: "solid", u: "underline" };
var highlight = { i: "invert", n: "none", o: "outline", p: "push" };
var position = { textOnly: 0, iconOnly: 1, iconTextV: 2, textIconV: 3, iconTextH: 4, textIconH: 5, overlay: 6 };
var scaleHow = { proportional: 0, anamorphic: 1 };
var scaleWhen = { always: 0, never: 1, tooBig: 2, tooSmall: 3 };
var style = { ch: "check", ci: "circle", cr: "cross", di: "diamond", sq: "square", st: "star" };

var zoomtype = {
    fitH: "FitHeight", fitP: "FitPage", fitV: "FitVisibleWidth", fitW: "FitWidth",
    none: "NoVary", pref: "Preferred", refW: "ReflowWidth"
};

var font = {
    Cour: "Courier", CourB: "Courier-Bold", CourBI: "Courier-BoldOblique", CourI: "Courier-Oblique",
    Helv: "Helvetica", HelvB: "Helvetica-Bold", HelvBI: "Helvetica-BoldOblique", HelvI: "Helvetica-Oblique",
    Times: "Times-Roman", TimesB: "Times-Bold", TimesBI: "Times-BoldItalic", TimesI: "Times-Italic",
    Symbol: "Symbol", ZapfD: "ZapfDingbats"
};

var color = {
    transparent: ["T"],
    black: ["G", 0],
    white: ["G", 1],
    gray: ["G", 0.5],
    ltGray: ["G", 0.75],
    dkGray: ["G", 0.25],
    red: ["RGB", 1, 0, 0],
    green: ["RGB", 0, 1, 0],
    blue: ["RGB", 0, 0, 1],
    cyan: ["CMYK", 1, 0, 0, 0],
    magenta: ["CMYK", 0, 1, 0, 0],
    yellow: ["CMYK", 0, 0, 1, 0]
};

color.convert = function (c, space) {
    function luminance() {
        return 0.3 * c[1] + 0.59 * c[2] + 0.11 * c[3];
    }

    function lightUnder(ink) {
        return 1 - Math.min(1, ink + c[4]);
    }

    switch (c[0] + " to " + space) {
    case "RGB to G": return ["G", luminance()];
    case "CMYK to G": return ["G", lightUnder(luminance())];
    case "G to RGB": return ["RGB", c[1], c[1], c[1]];
    case "CMYK to RGB": return ["RGB", lightUnder(c[1]), lightUnder(c[2]), lightUnder(c[3])];
    case "G to CMYK": return ["CMYK", 0, 0, 0, 1 - c[1]];
    case "RGB to CMYK": return ["CMYK", 1 - c[1], 1 - c[2], 1 - c[3], 0];
    default: return c;
    }
};

color.equal = function (a, b) {
    if (a[0] === "G")
        a = color.convert(a, b[0]);
    else
        b = color.convert(b, a[0]);

    var componentCount = { G: 1, RGB: 3, CMYK: 4 }[a[0]];
    for (var i = 1; i <= componentCount; ++i) {
        if (a[i] !== b[i])
            return false;
    }
    return a[0] === b[0];
};
